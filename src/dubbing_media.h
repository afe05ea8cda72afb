#pragma once
// The media work of a dubbing project: the soundtrack written as the WAV the engine separates,
// the cutting of clips out of a WAV, and the measurement of speech windows. The pieces the
// jobs share (their progress event, job key, temporary outputs) are here too.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_chunks.h"
#include "core/json.h"
#include "core/progress_payload.h"
#include "core/result.h"
#include "core/temp_file.h"
#include "paths.h"
#include "subtitles.h"

namespace quillora {

class Host;
class JobHandle;
struct AppState;

// ===== shared by the media jobs ================================================

inline constexpr std::string_view kMediaProgressEvent = "dubbing-media-progress";

// Where a media job reports: kMediaProgressEvent to the invoking window, each payload
// {project_dir, status, percentage (null when none), message} with the caller's `project_dir`
// unchanged.
ProgressEvents media_progress_events(Host* host, std::string window, std::string project_dir);

// "dubbing-media:{folder}": preparation and clip cutting of one folder register under it, so one
// cancel reaches whichever runs.
std::string media_job_key(const std::filesystem::path& project);

// A file written under a temporary name beside its final one, deleted when dropped unless it
// was given its final name.
using TempOutput = TempFile;
// ".{name}.writing-{stamp}.tmp" in the final file's folder (stamps of one millisecond get a
// counter), armed.
TempOutput temp_output_path(const std::filesystem::path& final_path);
// Renames the temporary file over the final one. Fails with "Could not save {final}: {error}",
// and the temporary file is then deleted.
Status finish_temp_output(TempOutput& temp, const std::filesystem::path& final_path);

// ===== soundtrack preparation ==================================================

struct PrepareMediaRequest {
  std::string video_path;
  std::uint32_t audio_track = 0;  // among the video's audio streams, from 0
  std::string project_dir;
};

struct PreparedMedia {
  double duration_s = 0;
  std::uint32_t channels = 0;
  std::string channel_layout;
  bool separates_centre = false;
  std::string separation_input;
};

Json prepared_media_json(const PreparedMedia& prepared);

// What FFprobe tells of one audio track.
struct ProbedTrack {
  std::uint32_t channels = 0;
  double duration = 0;
  std::string layout;
  bool operator==(const ProbedTrack&) const = default;
};

// FFprobe's JSON answer about track `audio_track` (from 0) read into the track's facts.
Result<ProbedTrack> read_track_probe(std::string_view answer, std::uint32_t audio_track);

// Whether FFmpeg's layout name is one of those with a front-centre channel.
bool layout_has_centre(std::string_view layout);

// FFmpeg's arguments that write the track as 44.1 kHz 16-bit WAV, the centre alone when asked.
std::vector<std::string> separation_input_args(const std::filesystem::path& video, std::uint32_t audio_track,
                                               bool separates_centre, const std::filesystem::path& output);

// A "-progress" line handler that sends "working" with the whole percentage of `duration`
// each time it rises; the first line reports even at 0.
ToolLineHandler read_media_progress(ProgressEvents events, double duration, std::string message);

// The check of a written WAV's header: 44.1 kHz, 16-bit, the expected channels, a whole frame.
Status check_separation_input(const WavInfo& written, std::uint32_t expected_channels);

// The whole preparation, its events included ("error" with the answer's sentence last on a failure,
// `cancelled_sentence` for a cancel).
Outcome<PreparedMedia> prepare_dubbing_media(Host& host, AppState& state, const std::string& window,
                                             const PrepareMediaRequest& request, std::string_view cancelled_sentence);

// ===== clip cutting ============================================================

struct ClipPart {
  double start_s = 0;
  double end_s = 0;
};

struct ClipRequest {
  std::string id;
  std::vector<ClipPart> parts;  // joined in this order
  std::string out_path;
};

struct CutClipsRequest {
  std::string project_dir;
  std::string source_wav;
  std::vector<ClipRequest> clips;
};

struct CutClip {
  std::string id;
  double duration_s = 0;  // the written file's whole frames / its rate
};

Json cut_clips_json(const std::vector<CutClip>& clips);

// The seconds of whole frames in a WAV.
double wav_seconds(const WavInfo& info);

// The clips' ids, output names and times against the source's length; the first fault's sentence.
Status check_clip_requests(const std::vector<ClipRequest>& clips, double source_seconds);
// The clip's `out_path` as a WAV inside the project folder.
Result<std::filesystem::path> clip_output_path(const ClipRequest& clip, const std::filesystem::path& project);
// FFmpeg's arguments that join the clip's parts, each faded in and out, into one mono 16-bit WAV
// at the source's rate.
std::vector<std::string> cut_clip_args(const std::filesystem::path& source, const ClipRequest& clip,
                                       const std::filesystem::path& output);

// Every check first, then one FFmpeg run per clip, with its events (a cancel ends with
// `cancelled_sentence`).
Outcome<std::vector<CutClip>> cut_dubbing_clips(Host& host, AppState& state, const std::string& window,
                                                const CutClipsRequest& request, std::string_view cancelled_sentence);

// ===== window measurement ======================================================

struct WindowRequest {
  std::string id;
  double start_s = 0;
  double end_s = 0;
};

struct MeasuredWindow {
  std::string id;
  double speech_db = 0;
  std::optional<double> background_db;  // none without a background stem
  double active_fraction = 0;
  bool operator==(const MeasuredWindow&) const = default;
};

struct MeasureWindowsRequest {
  std::string project_dir;
  std::string dialogue_wav;
  std::optional<std::string> background_wav;
  std::vector<WindowRequest> windows;
};

Json measured_windows_json(const std::vector<MeasuredWindow>& windows);

// Every window's times against the stems' lengths; the first fault's sentence.
Status validate_window(const std::vector<WindowRequest>& windows, double dialogue_seconds,
                       std::optional<double> background_seconds);
// The loudness of the active 20 ms blocks, their share, and the background's loudness.
MeasuredWindow measure_window(std::string id, const std::vector<double>& dialogue_levels,
                              const std::optional<std::vector<double>>& background_levels);
// Reads both headers, checks every window, then measures each from its own frames.
Result<std::vector<MeasuredWindow>> measure_windows(const std::filesystem::path& dialogue,
                                                    const std::optional<std::filesystem::path>& background,
                                                    const std::vector<WindowRequest>& windows);
// The path rules, then measure_windows.
Result<std::vector<MeasuredWindow>> measure_dubbing_windows(const AppFolders& folders,
                                                            const MeasureWindowsRequest& request);

}  // namespace quillora
