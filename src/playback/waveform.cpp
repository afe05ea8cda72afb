// Waveform peaks: the first audio stream decoded by FFmpeg to 4000 Hz mono 16-bit samples on
// the file's time line on a pipe, reduced on the fly to one byte per 10 ms, and kept in the
// cache. A long file is decoded in time slices by several FFmpeg runs at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "core/process.h"
#include "core/processors.h"
#include "paths.h"
#include "playback.h"
#include "tool_lookup.h"
#include "types.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::string_view kCacheFolder = "audio_playback";
constexpr std::string_view kDecodeFailed = "Could not decode the audio for the waveform.";

// ffprobe reads only the container's header; a run this long means it hangs.
constexpr std::chrono::seconds kProbeTimeLimit{60};

void count_sample(WaveformAccumulator& waveform, std::uint8_t low, std::uint8_t high) {
  auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  auto magnitude = static_cast<std::uint16_t>(sample < 0 ? -static_cast<std::int32_t>(sample) : sample);
  if (magnitude > waveform.peak) waveform.peak = magnitude;
  if (++waveform.count == waveform.bucket_size) {
    waveform.peaks.push_back(waveform_peak_byte(waveform.peak));
    waveform.peak = 0;
    waveform.count = 0;
  }
}

// The whole file, or none when it cannot be read (then the waveform is made again).
std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

Status write_whole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      close(fd);
      return fail(system_error_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return fail(system_error_text(errno));
  return ok();
}

// Decodes one slice of the audio through FFmpeg into peak bytes.
Outcome<std::vector<std::uint8_t>> decode_slice(const fs::path& ffmpeg, const std::string& video_path,
                                                const WaveformSource& source, const WaveformSlice& slice,
                                                std::chrono::milliseconds idle_limit) {
  WaveformAccumulator waveform;
  ProcessSpec spec;
  spec.program = ffmpeg;
  spec.args = waveform_slice_args(video_path, source, slice);
  // Samples are bytes, not lines: they reach the accumulator in the chunks they are read in.
  spec.on_stdout_bytes = [&waveform](std::string_view chunk) { push_waveform_samples(waveform, chunk); };
  spec.stderr_tail_lines = 0;  // standard error goes to /dev/null
  spec.idle_timeout = idle_limit;
  // The child is killed with its group and reaped on every way out, a read failure included.
  ProcessResult run = run_process(spec);
  switch (run.outcome) {
    case ProcessOutcome::FailedToStart:
      return fail(fmt::format("Failed to execute FFmpeg: {}", run.start_error));
    case ProcessOutcome::WaitFailed:
      return fail(run.start_error);
    case ProcessOutcome::TimedOut:
      return timed_out(std::string(kDecodeFailed));
    case ProcessOutcome::Cancelled:  // no cancel notifier: cannot happen
    case ProcessOutcome::Signalled:
    case ProcessOutcome::Exited:
      break;
  }
  if (!run.stdout_read_error.empty()) return fail(fmt::format("Could not read the decoded audio: {}", run.stdout_read_error));
  if (!run.succeeded()) return fail(std::string(kDecodeFailed));
  finish_waveform_samples(waveform);
  return std::move(waveform.peaks);
}

}  // namespace

Outcome<std::vector<std::uint8_t>> decode_waveform_slices(const fs::path& ffmpeg, const std::string& video_path,
                                                          const WaveformSource& source,
                                                          std::span<const WaveformSlice> slices,
                                                          std::chrono::milliseconds idle_limit) {
  if (slices.size() == 1) return decode_slice(ffmpeg, video_path, source, slices.front(), idle_limit);
  std::vector<std::optional<Outcome<std::vector<std::uint8_t>>>> runs(slices.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
      threads.emplace_back([&, i] { runs[i] = decode_slice(ffmpeg, video_path, source, slices[i], idle_limit); });
    }
  }
  std::vector<std::vector<std::uint8_t>> peaks;
  peaks.reserve(runs.size());
  for (auto& run : runs) {
    if (!*run) return fail(std::move(run->error()));
    peaks.push_back(std::move(**run));
  }
  return join_waveform_slices(slices, std::move(peaks));
}

std::uint8_t waveform_peak_byte(std::uint16_t peak) {
  double value = std::sqrt(static_cast<double>(peak) / 32768.0) * 255.0;
  long rounded = std::lround(value);  // halves away from zero
  if (rounded < 0) return 0;
  if (rounded > 255) return 255;
  return static_cast<std::uint8_t>(rounded);
}

void push_waveform_samples(WaveformAccumulator& waveform, std::string_view bytes) {
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  std::size_t at = 0;
  if (waveform.carried) {
    count_sample(waveform, *waveform.carried, data[0]);
    waveform.carried.reset();
    at = 1;
  }
  for (; at + 1 < size; at += 2) count_sample(waveform, data[at], data[at + 1]);
  if (at < size) waveform.carried = data[at];
}

void finish_waveform_samples(WaveformAccumulator& waveform) {
  if (waveform.count > 0) waveform.peaks.push_back(waveform_peak_byte(waveform.peak));
  waveform.peak = 0;
  waveform.count = 0;
  waveform.carried.reset();
}

Json audio_waveform_json(const AudioWaveform& waveform) {
  Json answer = Json::object();
  answer["peaksPerSecond"] = kPeaksPerSecond;
  answer["peaks"] = waveform.peaks;
  return answer;
}

WaveformSource probe_waveform_source(const AppFolders& folders, const std::string& video_path) {
  auto ffprobe = find_tool_program(folders, "ffprobe");
  if (!ffprobe || !*ffprobe) return {};
  ProcessSpec spec;
  spec.program = (*ffprobe)->path;
  // The first audio stream's codec, sample rate and tick, the times of the frames decoded from
  // its first packets and the first frame's length, and the file's start and duration.
  spec.args = {"-v",
               "warning",
               "-select_streams",
               "a:0",
               "-read_intervals",
               "%+#500",
               "-show_entries",
               "frame=pts,nb_samples:stream=codec_name,sample_rate,time_base:format=start_time,duration",
               "-of",
               "default=noprint_wrappers=1",
               video_path};
  spec.stdin_data = std::string();
  spec.capture_stdout = true;
  spec.stderr_capture_bytes = 64 * 1024;  // its messages, which say whether the duration is a guess
  spec.timeout = kProbeTimeLimit;
  ProcessResult probe = run_process(spec);
  if (!probe.succeeded()) return {};
  return waveform_source_from_probe(probe.stdout_text, probe.stderr_text);
}

Outcome<AudioWaveform> audio_waveform(AppState& state, const std::string& video_path,
                                      std::chrono::milliseconds idle_limit) {
  // Held for the whole command, the cache lookup included.
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  auto entry = media_cache_entry(state.folders, kCacheFolder, video_path);
  if (!entry) return fail(entry.error());
  std::string key = cache_key_text(entry->key);
  fs::path target = entry->folder / fmt::format("waveform_v1_{}.peaks", key);
  if (auto cached = read_whole(target)) return AudioWaveform{std::move(*cached)};

  auto ffmpeg = require_ffmpeg(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  const WaveformSource source = probe_waveform_source(state.folders, video_path);
  std::optional<double> seekable_seconds;
  if (source.seeking) seekable_seconds = source.seeking->seconds;
  auto peaks = decode_waveform_slices(*ffmpeg, video_path, source, waveform_slices(seekable_seconds, available_cores()),
                                      idle_limit);
  if (!peaks) return fail(std::move(peaks.error()));

  // The peaks are answered only once they are in the cache.
  auto scratch = temp_path(state.folders, fmt::format("waveform_{}_{}.peaks", key, next_scratch_number()));
  if (!scratch) return fail(scratch.error());
  if (auto written = write_whole(scratch->path(), *peaks); !written) return fail(written.error());
  if (auto moved = move_into_cache(scratch->path(), target); !moved) return fail(moved.error());
  return AudioWaveform{std::move(*peaks)};
}

}  // namespace quillora
