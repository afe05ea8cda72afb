#pragma once
// Building blocks of adding subtitle and audio tracks to a video: the request records as the
// job holds them, where the result goes (the output plan, a free name, the temporary output
// beside it), FFmpeg's argument list, ffprobe's stream summary and the check of the result,
// a failed FFmpeg run in one sentence, and the crash journal with its start-up sweep.
//
// The job writes FFmpeg's output to a temporary file beside the target, checks it, and only
// then renames it into place. While the temporary file exists, an entry in the
// application-data folder "embed_journal" names it, so that the next start removes what a
// crash left behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/temp_file.h"
#include "mkv_cues.h"

namespace quillora {

class AppFolders;
class Host;
struct AppState;

// ===== requests ==============================================================
// The records of the embed commands (read from JSON by the shell's record readers).

// One subtitle track to add.
struct EmbedSubtitle {
  std::string content;                // the whole subtitle file
  std::string format;                 // "srt", "ass", "ssa" or "vtt" (the job refuses others)
  std::string language;               // trimmed; empty: no language tag
  std::optional<std::string> title;   // trimmed; none or empty: no title
};

// One audio track to add.
struct EmbedAudio {
  std::string path;
  std::string language;
  std::optional<std::string> title;
  bool make_default = false;  // this track becomes the default audio track
};

enum class EmbedOutput { NewFile, Replace };

struct EmbedOptions {
  EmbedOutput output = EmbedOutput::NewFile;
  bool make_default = false;     // the first added subtitle track becomes the default one
  bool remove_existing = false;  // the video's own subtitle tracks are left out
};

// ===== output plan ===========================================================

// The container classes that can take extra tracks.
enum class EmbedContainer { Matroska, Webm, Mp4, Mov };

// The class of an extension ("mkv", "mk3d", "webm", "mp4", "m4v", "mov"; ASCII case ignored).
std::optional<EmbedContainer> embed_container_for_extension(std::string_view extension);
// FFmpeg's muxer: "matroska", "webm", "mp4" or "mov".
std::string_view embed_muxer_name(EmbedContainer container);

struct EmbedPlan {
  std::filesystem::path output;
  EmbedContainer container = EmbedContainer::Matroska;
  bool operator==(const EmbedPlan&) const = default;
};

// The tag of a new file's name: "dubbed" when the request adds audio files, else "subs".
inline constexpr std::string_view kEmbedTagSubs = "subs";
inline constexpr std::string_view kEmbedTagDubbed = "dubbed";

// Where the result goes. Replace: the video itself. New file: "{stem}.{tag}.{ext}" beside the
// video (its extension's case kept), the first free name; a video whose container cannot take
// tracks gets "{stem}.{tag}.mkv". A bare file name lies in the working folder.
// Refusals: "The video has no folder." (an empty path or a root), "The video's name cannot be
// read.", and with replace for other containers "{EXT} files cannot hold extra tracks. Choose
// "Save as a new file" to get an MKV copy with them." ("These" when there is no extension).
Result<EmbedPlan> plan_embed_output(const std::filesystem::path& video, bool replace, std::string_view tag);

// The first free "{base}.{extension}", then "{base} (n).{extension}" for n = 2, 3, ... in the
// folder (empty: the working folder). A name is free when the file system has no metadata for it.
std::filesystem::path unique_output_path(const std::filesystem::path& folder, std::string_view base,
                                         std::string_view extension);

// ===== run stamps ============================================================
// The time in milliseconds that names a run's files, made unique within the process: a second
// stamp in the same millisecond carries a counter ("1700000000000-1"), so two jobs started
// together never share a temporary output, a journal entry or a work file.

struct RunStamp {
  std::uint64_t ms = 0;     // milliseconds since the Unix epoch
  std::uint32_t repeat = 0; // 0 for the first stamp of that millisecond
  // "{ms}", or "{ms}-{repeat}" for a repeat.
  std::string text() const;
  bool operator==(const RunStamp&) const = default;
};

// Hands out stamps from a clock. A clock that reads the last millisecond again, or an earlier
// one (it was set back), gives the last millisecond with the next counter.
class RunStampSource {
 public:
  explicit RunStampSource(std::function<std::uint64_t()> clock_ms);
  RunStamp next();

 private:
  std::function<std::uint64_t()> clock_ms_;
  std::mutex mutex_;
  std::optional<std::uint64_t> last_ms_;
  std::uint32_t repeat_ = 0;
};

// The process-wide source, on the system clock.
RunStamp next_run_stamp();

// ".{stem}.embedding-{stamp}.tmp" beside the planned output; "video" for a stem that is
// missing or not valid text.
std::filesystem::path embedding_temp_path(const std::filesystem::path& planned_output, const RunStamp& stamp);

// Whether the path's final component has the shape of such a temporary output: a leading
// ".", ".embedding-" inside, a ".tmp" end.
bool is_embedding_temp_name(const std::filesystem::path& path);

// The name of a subtitle's work file in the scratch folder: "embed_{stamp}_{index}.{format}".
std::string embed_work_file_name(const RunStamp& stamp, std::size_t index, std::string_view format);

// ===== stream summary and result check =======================================

struct StreamSummary {
  std::uint32_t video_streams = 0;
  std::uint32_t audio_streams = 0;
  std::uint32_t subtitle_streams = 0;
  double duration = 0;  // seconds: the longest video or audio stream; 0 when none is known
  bool operator==(const StreamSummary&) const = default;
};

// Asks ffprobe for the streams' types and durations (not cancellable). Failures: "Failed to
// run FFprobe: {system text}", "FFprobe could not read {file name}: {error output}", and
// those of stream_summary_from_probe.
Result<StreamSummary> probe_stream_summary(const std::filesystem::path& ffprobe, const std::filesystem::path& media);

// The summary of ffprobe's JSON answer; "Failed to read FFprobe's answer: {reader text}" when
// it is not JSON. Without an array `streams` every count is 0.
Result<StreamSummary> stream_summary_from_probe(std::string_view ffprobe_json);

// A stream's `duration` text in seconds, else its "DURATION" tag (any case) read as
// "h:m:s[.frac]"; none when neither reads.
std::optional<double> probe_duration_seconds(const Json& stream);

// None when the result has the original's video streams, the expected audio and subtitle
// tracks and is not noticeably shorter (by more than 0.2 % or 1 s, whichever is more); else
// the complaint (lower-case start, no full stop).
std::optional<std::string> check_embedded_streams(const StreamSummary& original, const StreamSummary& result,
                                                  std::uint32_t expected_audio, std::uint32_t expected_subtitles);

// ===== FFmpeg ================================================================

// What the job hands to FFmpeg beside the video.
struct EmbedAudioInput {
  EmbedAudio audio;
  std::uint32_t channels = 0;  // of the file's first audio stream
};

struct EmbedInputs {
  std::vector<std::filesystem::path> subtitle_files;  // one work file per subtitle, in request order
  std::vector<EmbedSubtitle> subtitles;
  std::vector<EmbedAudioInput> audio;
  bool keep_original_audio = true;
};

// The bit rate of an added audio track in kbit/s: Opus in WebM 64, 128 or 48 per channel;
// AAC elsewhere 96, 192 or 64 per channel (0 channels count as 1).
std::uint64_t embed_audio_bitrate_kbps(EmbedContainer container, std::uint32_t channels);

// How long (in microseconds) the muxer may hold packets while it waits for a sparse stream
// before it writes: bounds FFmpeg's memory whatever the film's length, while the added
// subtitles still land among the packets of their time.
inline constexpr std::string_view kEmbedInterleaveDeltaUs = "10000000";

// FFmpeg's arguments for one run: progress on standard output, every existing stream copied
// (minus what the options remove; the kept subtitle tracks read from a second opening of the
// video, after the picture and sound), the new subtitle tracks after the existing ones, then the
// new audio tracks, with codecs, language, title and default flags, into `temp_output` with
// the container's muxer. Paths are passed as they are.
std::vector<std::string> build_embed_ffmpeg_args(const std::filesystem::path& video, const EmbedInputs& inputs,
                                                 const EmbedOptions& options, EmbedContainer container,
                                                 const StreamSummary& original,
                                                 const std::filesystem::path& temp_output);

// The action phrases of the embed commands' failure sentences.
inline constexpr std::string_view kEmbedSubtitlesAction = "embed the subtitles";
inline constexpr std::string_view kAddTracksAction = "add the tracks";

// Whether FFmpeg's error output says it ran out of memory (it may still exit with 0 and a
// cut-short file).
bool ffmpeg_ran_out_of_memory(std::string_view error_output);

// One sentence for a failed FFmpeg run: a full disk, a refused write or memory running out
// by their own sentences, else "FFmpeg could not {action}: {last line of the error output}", else the exit
// code, else "FFmpeg stopped before it finished."
std::string describe_ffmpeg_failure(std::string_view error_output, std::optional<std::int32_t> exit_code,
                                    std::string_view action);

// ===== crash journal =========================================================

// The application-data folder of the entries.
inline constexpr std::string_view kEmbedJournalFolder = "embed_journal";

// A written entry: dropping it deletes the entry file (errors ignored). The job keeps it
// while its temporary output exists and drops it after that file is gone or renamed.
using EmbedJournalEntry = TempFile;

// Writes "{stamp}.path" in the folder (created with its parents) holding the temporary
// output's absolute path; none when the folder or the file cannot be written.
std::optional<EmbedJournalEntry> write_embed_journal_entry(const std::filesystem::path& journal_folder,
                                                           const std::filesystem::path& temp_output);

// Deletes one file; answers the system's error.
using RemoveFile = std::function<std::error_code(const std::filesystem::path&)>;

// The start-up sweep: for each entry, the file it names is deleted when its name has the
// shape of a temporary output (then "[embed] removed a leftover from an interrupted run:
// {path}" is logged), and the entry is deleted; an entry whose file could not be deleted
// stays for the next start. Never fails.
void recover_embed_journal(const AppFolders& folders);
void recover_embed_journal(const std::filesystem::path& journal_folder, const RemoveFile& remove_leftover);

// ===== the job ===============================================================
// `embed_subtitles` and `embed_dubbed_audio` run one job: work files for the subtitles, the
// plan, FFmpeg into a temporary output beside the target (named by a journal entry while it
// exists), ffprobe's check of the result, and one rename into place. The video itself is
// never written to. "embed-progress" events go to the calling window.

struct EmbedRequest {
  std::string video_path;  // as given: also the job's key in `media_jobs`
  std::vector<EmbedSubtitle> subtitles;
  std::vector<EmbedAudio> audio;  // empty for `embed_subtitles`
  bool keep_original_audio = true;
  EmbedOptions options;
};

// ===== track languages =======================================================
// FFmpeg writes a Matroska track's language only as the old three-letter code, so a copied
// track loses its IETF tag (pt-BR becomes por) and a regional tag given for a new track is
// not written as one. mkvpropedit sets them on the temporary result before it is checked
// and renamed into place.

// mkvpropedit's edits of the result (empty: nothing to mend): every kept track of the
// original whose IETF tag is known gets its old code and its tag back, and every new track
// whose language is a regional tag (it holds a "-") gets the tag in both forms. The result's
// tracks are the original's kept picture and sound tracks in order, its kept subtitle tracks
// in order, the new subtitles, then the new audio.
// `original` is the original's track languages, none when it is not Matroska.
std::vector<std::string> track_language_edits(const std::optional<std::vector<MatroskaTrackLanguage>>& original,
                                              const StreamSummary& summary, const EmbedRequest& request);

// The two file operations whose failures a test cannot provoke on this system (the tests run
// with every permission, and Linux does not lock open files). Each answers the system's error.
struct EmbedFileOps {
  // Creates the empty temporary output (write access, created or truncated).
  std::function<std::error_code(const std::filesystem::path&)> create_empty;
  // Renames the checked result over the video (replace mode).
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> replace;
};
EmbedFileOps default_embed_file_ops();

// The payload of one "embed-progress" event: {video, status, percentage (null when none), message}.
Json embed_progress_json(std::string_view video, std::string_view status, std::optional<std::int32_t> percentage,
                         std::string_view message);


// The channel count of the file's first audio stream; "Failed to run FFprobe: {}" when
// ffprobe cannot start, "{name} has no audio that FFmpeg can read." when it finds none.
Result<std::uint32_t> probe_audio_channels(const std::filesystem::path& ffprobe, const std::filesystem::path& audio);

// The job without its start and end events: answers the final path (invalid UTF-8 replaced)
// or the failure sentence; a cancellation ends as cancelled.
Outcome<std::string> embed_tracks(Host& host, AppState& state, const std::string& window, const EmbedRequest& request,
                                  const EmbedFileOps& ops = default_embed_file_ops());

// "Preparing…", the job, then the completion ("Saved as {name}") or the error event (the
// failure sentence, `cancelled_sentence` for a cancellation: the command's own, which its
// answer carries too); answers what the job answered.
Outcome<std::string> run_embed_job(Host& host, AppState& state, const std::string& window,
                                   const EmbedRequest& request, std::string_view cancelled_sentence,
                                   const EmbedFileOps& ops = default_embed_file_ops());

}  // namespace quillora
