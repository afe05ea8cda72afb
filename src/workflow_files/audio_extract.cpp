// One audio track of a video written to a WAV, FLAC, MP3 or M4A file by FFmpeg, for the
// workflows' "Extract audio" step.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/host.h"
#include "core/job_registry.h"
#include "core/temp_file.h"
#include "core/text.h"
#include "playback.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"
#include "workflow_files.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Turns a request into one FFmpeg run that writes a partial file beside the output, then renames
// that file into place. The table of formats drives both the checks and the encoder choice.
// Refusals that need no tool come first, then the output folder, the claim on FFmpeg and the job,
// whose cancel token reaches both the length probe and the run. While FFmpeg works, its report
// lines pass through a reader that sends progress events to the host. An early return leaves the
// partial file to its guard, which is released only after the rename.
constexpr AudioFormatRow kAudioFormats[] = {
    {"wav", "wav", "pcm_s16le", true},
    {"flac", "flac", "flac", true},
    {"mp3", "mp3", "libmp3lame", false},
    {"m4a", "m4a", "aac", false},
};

constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 192000;
constexpr std::uint32_t kMaxChannels = 8;
constexpr std::uint32_t kMaxMp3Channels = 2;
constexpr std::uint32_t kMinBitrate = 32;
constexpr std::uint32_t kMaxBitrate = 512;
constexpr double kMaxReportedPercent = 99.0;

constexpr std::string_view kProgressEvent = "workflow-task-progress";

// Options that were not given are not checked and later add no argument. The limits themselves are
// allowed, so 8000 and 192000 Hz both pass.
std::optional<std::string> check_options(const AudioExtractRequest& request, const AudioFormatRow& row) {
  if (auto rate = request.sample_rate; rate && (*rate < kMinSampleRate || *rate > kMaxSampleRate)) {
    return fmt::format("A sample rate of {} Hz is outside {}-{}.", *rate, kMinSampleRate, kMaxSampleRate);
  }
  if (auto channels = request.channels) {
    if (*channels < 1 || *channels > kMaxChannels) {
      return fmt::format("{} channels is outside 1-{}.", *channels, kMaxChannels);
    }
    // This comes after the general range: 6 channels pass that test and are refused only for MP3,
    // while 9 get the general message.
    if (row.format == "mp3" && *channels > kMaxMp3Channels) {
      return "MP3 holds at most two channels. Pick stereo or mono, or use FLAC or WAV.";
    }
  }
  if (auto bitrate = request.bitrate_kbps) {
    // A lossless format refuses any bitrate, even one within the range, so this goes before the
    // range test.
    if (row.lossless) return "WAV and FLAC are lossless and take no bitrate.";
    if (*bitrate < kMinBitrate || *bitrate > kMaxBitrate) {
      return fmt::format("A bitrate of {} kbps is outside {}-{}.", *bitrate, kMinBitrate, kMaxBitrate);
    }
  }
  return std::nullopt;
}

// The output is the video itself, also when reached through a link or another spelling.
bool output_is_video(const AudioExtractRequest& request) {
  // The helper's result is false when it refuses the pair of paths, hence the negation.
  return !refuse_output_onto_input(request.output_path, {request.video_path});
}

// A successful exit alone does not prove there is output, so the file must exist, be regular and
// hold at least one byte. Its content is not examined.
bool wrote_audio(const fs::path& partial) {
  struct stat meta {};
  return stat(partial.c_str(), &meta) == 0 && S_ISREG(meta.st_mode) && meta.st_size > 0;
}

// The workflow reader of FFmpeg's progress report: every position line, when the duration
// is known, as a percentage of it that stops at 99 until the file is in place.
ProgressReader workflow_progress_reader(Host& host, std::string task_id, double duration) {
  // The reader owns its copy of the task id but only refers to the host, which must outlive it.
  return [&host, task_id = std::move(task_id), duration](std::string_view line) {
    // Written this way the test also stops a NaN length, and it keeps the division below from
    // dividing by zero.
    if (!(duration > 0)) return;
    auto seconds = parse_progress_out_time_us(line);
    if (!seconds) return;
    Json payload = Json::object();
    payload["task_id"] = task_id;
    // At 50 s of 200 s this gives 25. At 199.9 s the 99.95 is cut to 99, and a negative position
    // gives 0.
    payload["percentage"] = std::min(kMaxReportedPercent, std::max(0.0, *seconds / duration * 100.0));
    host.emit(kProgressEvent, payload);
  };
}

// The video's length by ffprobe when it is installed; 0 (no progress) otherwise.
double video_duration(const AppFolders& folders, const std::string& video_path, const CancelToken& cancel) {
  auto ffprobe = dependency_binary_path(folders, "ffprobe");
  std::error_code error;
  if (!ffprobe || !fs::exists(*ffprobe, error)) return 0;
  auto seconds = probe_media_duration(*ffprobe, video_path, cancel);
  // A failed probe also counts as an unknown length: it costs the progress events, not the
  // extraction.
  return seconds ? *seconds : 0;
}

}  // namespace

// The pointer leads into a table that lives as long as the program, so callers may keep it. The
// match is case-sensitive: "WAV" gives null.
const AudioFormatRow* audio_format(std::string_view format) {
  for (const AudioFormatRow& row : kAudioFormats) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

std::optional<std::string> check_audio_request(const AudioExtractRequest& request) {
  const AudioFormatRow* row = audio_format(request.format);
  if (!row) return fmt::format("'{}' is not an audio format this app can write.", request.format);
  if (auto refused = check_options(request, *row)) return refused;
  // The path's extension includes its dot, so the expected one is built with it. Case counts here
  // too: "song.MP3" is refused for mp3.
  if (fs::path(request.output_path).extension().native() != fmt::format(".{}", row->extension)) {
    return fmt::format("The output file must end in .{}.", row->extension);
  }
  if (output_is_video(request)) return "The audio cannot be written over the video it comes from.";
  return std::nullopt;
}

std::vector<std::string> audio_extract_args(const AudioExtractRequest& request, const AudioFormatRow& row,
                                            const fs::path& partial) {
  // `-nostdin` keeps FFmpeg from waiting for input, and `-y` settles its overwrite question in
  // advance. `0:a:1` is the second audio stream of the input, whatever video streams precede it.
  // The other switches leave out video, subtitles, data streams and global metadata.
  std::vector<std::string> args = {"-nostdin", "-y", "-i", request.video_path,
                                   "-map", fmt::format("0:a:{}", request.audio_track),
                                   "-vn", "-sn", "-dn", "-map_metadata", "-1", "-c:a", std::string(row.encoder)};
  // FFmpeg applies options to the next file named, so these have to stand before the output path,
  // which is added last.
  if (request.sample_rate) args.insert(args.end(), {"-ar", std::to_string(*request.sample_rate)});
  if (request.channels) args.insert(args.end(), {"-ac", std::to_string(*request.channels)});
  if (request.bitrate_kbps) args.insert(args.end(), {"-b:a", fmt::format("{}k", *request.bitrate_kbps)});
  args.push_back(partial.string());
  return args;
}

std::string audio_failure_sentence(std::string_view ffmpeg_text, std::uint32_t audio_track) {
  if (ffmpeg_text.find("matches no streams") != std::string_view::npos) {
    // Users count tracks from 1, so index 0 is shown as track 1. The wider type keeps the largest
    // 32-bit index from wrapping to 0.
    return fmt::format("The file has no audio track {}.", static_cast<std::uint64_t>(audio_track) + 1);
  }
  if (ffmpeg_text.find("Unknown encoder") != std::string_view::npos ||
      ffmpeg_text.find("Encoder not found") != std::string_view::npos) {
    return "The installed FFmpeg cannot write this format. Reinstall FFmpeg from Settings, or pick another format.";
  }
  std::string_view text = trim(ffmpeg_text);
  if (text.empty()) return "FFmpeg could not extract the audio.";
  return fmt::format("FFmpeg could not extract the audio: {}", text);
}

Outcome<std::string> extract_audio_track(Host& host, AppState& state, const AudioExtractRequest& request) {
  if (auto refused = check_audio_request(request)) return fail(*refused);
  // The lookup cannot give null here, since the check above refuses unknown formats.
  const AudioFormatRow& row = *audio_format(request.format);
  fs::path output(request.output_path);
  // The system reads a name only up to a NUL byte, so such a name would reach another file.
  if (request.output_path.find('\0') != std::string::npos) {
    return fail(fmt::format("Could not save {}: {}", request.output_path, system_error_text(EINVAL)));
  }
  // A bare file name has no parent path, so there is no folder to create.
  if (fs::path folder = output.parent_path(); !folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(fmt::format("Could not create {}: {}", lossy_utf8(folder.native()), error.message()));
  }

  // The claim is taken before FFmpeg is looked up and stays in scope until the function returns,
  // so lookup and run happen under it.
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  auto ffmpeg = require_ffmpeg(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  // The job is registered before the length is probed, so a cancellation can reach the probe as
  // well.
  JobHandle job = register_job(state.workflow_jobs, request.task_id);
  double duration = video_duration(state.folders, request.video_path, job.notifier());

  // Deleted however the command ends, unless it was renamed into place.
  TempFile partial(partial_path(output, row.extension));
  OutcomeStatus run = run_ffmpeg_with_progress(*ffmpeg, audio_extract_args(request, row, partial.path()),
                                               job.notifier(),
                                               workflow_progress_reader(host, request.task_id, duration));
  if (!run) {
    // Cancellation is tested first so that it is not reported as an FFmpeg failure.
    if (run.error().cancelled()) return cancelled();
    return fail(audio_failure_sentence(run.error().sentence, request.audio_track));
  }
  if (!wrote_audio(partial.path())) return fail("FFmpeg finished but wrote no audio. The track may be empty.");
  // The partial file is in the output's own folder, so the rename can replace an earlier output in
  // one step. It comes after the size check, so an empty result does not overwrite a good file.
  if (std::rename(partial.path().c_str(), output.c_str()) != 0) {
    return fail(fmt::format("Could not save {}: {}", request.output_path, system_error_text(errno)));
  }
  // The file now has its final name, so the guard must no longer delete anything under the partial
  // one.
  partial.disarm();
  return request.output_path;
}

}  // namespace quillora
