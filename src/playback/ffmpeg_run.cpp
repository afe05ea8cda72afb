// FFmpeg with its progress report on standard output, and the readers of that report.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/host.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "playback.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::string_view kOutTimePrefix = "out_time_us=";
constexpr std::size_t kErrorTailLines = 8;

}  // namespace

OutcomeStatus run_ffmpeg_with_progress(const fs::path& ffmpeg, const std::vector<std::string>& args,
                                       const CancelToken& cancel, ProgressReader reader,
                                       std::optional<std::chrono::milliseconds> idle_limit) {
  ProcessSpec spec;
  spec.program = ffmpeg;
  // Standard output carries the progress report, so the caller's arguments must send the media
  // elsewhere, as the playback run does with its scratch file.
  spec.args = {"-nostats", "-progress", "pipe:1"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cancel = cancel;
  spec.idle_timeout = idle_limit;
  // Both streams are drained to their end whatever bytes they carry, so FFmpeg never
  // blocks on a full pipe; the reader and the tail decide what the bytes mean.
  spec.on_stdout_line = std::move(reader);
  spec.stderr_tail_lines = kErrorTailLines;
  ProcessResult run = run_process(spec);
  switch (run.outcome) {
    case ProcessOutcome::FailedToStart:
      return fail(fmt::format("Failed to execute FFmpeg: {}", run.start_error));
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Failed to wait for FFmpeg: {}", run.start_error));
    case ProcessOutcome::Cancelled:
      return cancelled();
    case ProcessOutcome::Exited:
      // A non-zero exit code leaves the switch and ends like a signal, with the error lines as the
      // failure's sentence.
      if (run.exit_code == 0) return {};
      break;
    case ProcessOutcome::TimedOut:
      // The error lines travel with the timed-out ending, so a caller that wants its own sentence
      // has to check the ending before it reads the text, as extract_audio_for_playback does.
      return timed_out(lossy_utf8(run.stderr_tail_text()));
    case ProcessOutcome::Signalled:
      break;
  }
  return fail(lossy_utf8(run.stderr_tail_text()));
}

// "out_time_us=1500000" gives 1.5. The integer is parsed whole and only then divided, so text that
// is no number gives none instead of 0.
std::optional<double> parse_progress_out_time_us(std::string_view line) {
  if (!line.starts_with(kOutTimePrefix)) return std::nullopt;
  std::string_view number = trim(line.substr(kOutTimePrefix.size()));
  auto value = parse_integer<std::int64_t>(number, SignRule::PlusOrMinus);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<double>(*value) / 1'000'000.0;
}

// The reader owns its copies of the event name and path but holds the host by reference, so the
// host must outlive the run that calls it.
ProgressReader percent_progress_reader(Host& host, std::string event, std::string media_path, double duration) {
  return [&host, event = std::move(event), media_path = std::move(media_path), duration](std::string_view line) {
    // Written as a negation so that a NaN duration is turned away too, along with zero and
    // negative ones.
    if (!(duration > 0)) return;
    auto seconds = parse_progress_out_time_us(line);
    if (!seconds) return;
    // 30 seconds into a 120-second file gives 25. The upper bound matters when the position runs
    // past the given duration, for example 121 of 120 seconds.
    double percent = std::min(100.0, std::max(0.0, *seconds / duration * 100.0));
    Json payload = Json::object();
    payload["videoPath"] = media_path;
    payload["percent"] = percent;
    host.emit(event, payload);
  };
}

ProgressReader preview_progress_task(Host& host, std::string video_path, double duration) {
  return percent_progress_reader(host, "video-preview-progress", std::move(video_path), duration);
}

ProgressReader playback_progress_task(Host& host, std::string video_path, double duration, bool reencoding) {
  // A callable that ignores its lines, not an empty std::function, which would throw when called.
  if (!reencoding) return [](std::string_view) {};
  return percent_progress_reader(host, "audio-prepare-progress", std::move(video_path), duration);
}

}  // namespace quillora
