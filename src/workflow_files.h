#pragma once
// The file work of a workflow run, which the page cannot do itself: putting a result at its
// destination without ever leaving a half-written file there, what is at a path, the run's
// scratch folder in the application's "temp" folder, and one audio track of a video written
// to a WAV, FLAC, MP3 or M4A file by FFmpeg.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "paths.h"
#include "utils.h"  // ChunkWriter, write_target

namespace quillora {

class Host;
struct AppState;

// ===== partial names =========================================================
// A file being written is first written beside its destination as
// ".{stem}.partial-{n}.{ext}": {stem} the destination's name without its last extension
// (the whole name for ".hidden"; "audio" when the name is not UTF-8), {n} the next value of
// this module's own process-wide counter (0 at start).

std::uint64_t next_partial_number();
std::filesystem::path partial_path(const std::filesystem::path& destination, std::string_view extension);

// ===== placing a file ========================================================

struct PlaceRequest {
  std::optional<std::string> source;   // a file to copy
  std::optional<std::string> content;  // or text to write (an empty text counts as given)
  std::string destination;
  bool replace = false;
};

struct PlaceOutcome {
  std::string status;     // "placed" or "exists" (nothing written: `replace` was false)
  std::string path;       // the destination as given
  bool replaced = false;  // a file that was there was replaced
};

// {"status", "path", "replaced"} in that order.
Json place_outcome_json(const PlaceOutcome& outcome);

// `place_output_file`. The bytes are always written to a partial file beside the
// destination, flushed to the disk and then renamed into place, so the destination is never
// half written: over what is there with `replace`, else only where nothing is (a rename that
// refuses to replace; with eight writers at once exactly one places). Refusals, in order:
// "Exactly one of a source file or text content is needed.", "The destination has no file
// name.", "{destination} is a folder.", "{destination} is a named pipe, not a file." (any
// device, pipe or socket, named as what it is), "The destination is the source file itself.",
// "{source} does not exist." (missing or a folder), "{source} is a character device, not a
// file." (and the like), "Could not create {parent}: {error}"; failures "Could not create
// {destination}: {error}" and "Could not write {destination}: {error}". No partial file is
// left after a failure. A link at the destination is written through when replacing: the
// file it leads to is replaced and the link stays.
Result<PlaceOutcome> place_output_file(const PlaceRequest& request, const ChunkWriter& writer = write_whole_chunk);

// ===== what is at a path =====================================================

struct PathInfo {
  bool exists = false;
  bool is_file = false;       // a link reads as what it points to
  bool is_directory = false;
  std::uint64_t size = 0;      // 0 for a folder
  std::uint64_t modified = 0;  // milliseconds since the epoch; 0 before it
};

// {"exists", "is_file", "is_directory", "size", "modified"} in that order.
Json path_info_json(const PathInfo& info);

// `path_info`: never fails; a path that cannot be read is all false and zeros.
PathInfo path_info(const std::string& path);

// ===== scratch folders =======================================================
// A run's scratch folder is "{temp}/workflow-{run id}", the run id 1 to 64 ASCII letters,
// digits, "-" or "_".

bool valid_run_id(std::string_view run_id);

// `create_workflow_scratch`: creates the folder (an existing one is taken as it is) and
// answers its path. "Invalid run id." before anything touches the disk; the application
// folder's sentence; "Could not create a scratch folder: {error}".
Result<std::string> create_workflow_scratch(const AppFolders& folders, const std::string& run_id);

// `remove_workflow_scratch`: deletes a scratch folder, or a file or folder inside one, and
// nothing else ("Refusing to delete something that is not in a workflow scratch folder.").
// A missing path succeeds. What is deleted is the resolved path that was checked, reached
// from the temp folder without following links, and links inside are removed as links; a
// failure is "Could not clear {path}: {error}".
Status remove_workflow_scratch(const AppFolders& folders, const std::string& path);

// The same, with a step run between the check and the deletion (tests swap a link in there).
Status remove_workflow_scratch(const AppFolders& folders, const std::string& path,
                               const std::function<void()>& after_check);

// ===== audio extraction ======================================================

struct AudioFormatRow {
  std::string_view format;     // the `format` argument
  std::string_view extension;  // what the output must end in, after the "."
  std::string_view encoder;    // FFmpeg's audio encoder
  bool lossless = false;       // takes no bitrate
};

// "wav", "flac", "mp3", "m4a"; none for any other text (the names are exact).
const AudioFormatRow* audio_format(std::string_view format);

struct AudioExtractRequest {
  std::string task_id;
  std::string video_path;
  std::uint32_t audio_track = 0;  // 0-based among the file's audio streams
  std::string format;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bitrate_kbps;
  std::string output_path;
};

// The checks made before any tool is claimed (format, options, extension, the output not
// being the video): the first refusal, or nothing.
std::optional<std::string> check_audio_request(const AudioExtractRequest& request);

// FFmpeg's arguments after the runner's own, writing to `partial`.
std::vector<std::string> audio_extract_args(const AudioExtractRequest& request, const AudioFormatRow& row,
                                            const std::filesystem::path& partial);

// The sentence for a failed FFmpeg run, given its error text.
std::string audio_failure_sentence(std::string_view ffmpeg_text, std::uint32_t audio_track);

// `extract_audio_track`: checks the request, claims "ffmpeg", registers the job under the
// task id in `workflow_jobs`, runs FFmpeg into a partial file beside the output while sending
// "workflow-task-progress" {"task_id", "percentage" (0 to 99)} for every position FFmpeg
// reports (when ffprobe gave a duration), and renames the finished file to the output.
// Answers the output path as given; a cancellation ends as cancelled. Nothing is left
// beside the output however it ends.
Outcome<std::string> extract_audio_track(Host& host, AppState& state, const AudioExtractRequest& request);

}  // namespace quillora
