// The waveform of a long file in time slices, one FFmpeg run each on its own core: where the
// slices lie, the arguments of a run, and how the runs' peaks join into the peaks one run over
// the whole file gives. Each run starts a little before its slice (its decoder and resampler
// settle there) and goes on a little after it, and only the slice's own buckets are kept, so
// the joined peaks are those of a single decode.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "playback.h"

namespace quillora {
namespace {

// Shorter slices than this cost more in starting FFmpeg and settling than they save.
constexpr std::uint64_t kMinSliceSeconds = 60;

// What ffprobe says when a file has no index or time stamps to seek by: its duration is a guess
// from the bit rate, and a seek would land wherever the guess puts it.
constexpr std::string_view kDurationGuessed = "Estimating duration from bitrate";

std::vector<std::string> decode_args(const std::string& video_path, std::optional<std::uint64_t> from,
                                     std::optional<std::uint64_t> seconds) {
  std::vector<std::string> args;
  if (from && *from > 0) args.insert(args.end(), {"-ss", std::to_string(*from)});
  args.insert(args.end(), {"-i", video_path, "-map", "0:a:0", "-vn", "-sn", "-dn"});
  if (seconds) args.insert(args.end(), {"-t", std::to_string(*seconds)});
  // The samples are placed on the file's time line: a stream that starts late (a delayed
  // track) is preceded by silence from the file's start (or the run's start), and gaps inside
  // it are filled, so each peak lies under the picture and subtitles of its time.
  args.insert(args.end(), {"-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "4000", "-f", "s16le",
                           "-acodec", "pcm_s16le", "pipe:1"});
  return args;
}

}  // namespace

std::optional<double> seekable_duration_from_probe(std::string_view output, std::string_view messages) {
  if (messages.find(kDurationGuessed) != std::string_view::npos) return std::nullopt;
  std::optional<double> duration;
  std::vector<std::int64_t> starts;
  for (std::string_view rest = output; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.starts_with("duration=")) {
      duration = parse_real(line.substr(9), true);
    } else if (line.starts_with("pts=")) {
      auto pts = parse_real(line.substr(4));
      if (!pts || *pts != std::floor(*pts)) return std::nullopt;  // "N/A": a packet without a time
      starts.push_back(static_cast<std::int64_t>(*pts));
    }
  }
  if (!duration || !std::isfinite(*duration) || *duration <= 0 || starts.size() < 3) return std::nullopt;
  // Packets a whole number of time-stamp ticks long, all alike: each packet's time is exact, so a
  // run that starts at a packet places its samples where one run over the whole file does.
  // Rounded times (milliseconds for frames of 21⅓ ms) step unevenly, and a run would start up to
  // half a tick off.
  const std::int64_t step = starts[1] - starts[0];
  if (step <= 0) return std::nullopt;
  for (std::size_t i = 2; i < starts.size(); ++i) {
    if (starts[i] - starts[i - 1] != step) return std::nullopt;
  }
  return duration;
}

std::vector<WaveformSlice> waveform_slices(std::optional<double> seekable_seconds, std::uint32_t cores) {
  if (!seekable_seconds || cores < 2) return {WaveformSlice{}};
  const auto whole = static_cast<std::uint64_t>(std::ceil(*seekable_seconds));
  const std::uint64_t count = std::min<std::uint64_t>(cores, whole / kMinSliceSeconds);
  if (count < 2) return {WaveformSlice{}};
  std::vector<WaveformSlice> slices;
  slices.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    WaveformSlice slice;
    slice.first_second = whole * i / count;
    // The last slice reads to the end of the audio, wherever that is.
    if (i + 1 < count) slice.end_second = whole * (i + 1) / count;
    slices.push_back(slice);
  }
  return slices;
}

std::vector<std::string> waveform_slice_args(const std::string& video_path, const WaveformSlice& slice) {
  const std::uint64_t lead = std::min(slice.first_second, kWaveformSliceLeadSeconds);
  std::optional<std::uint64_t> seconds;
  if (slice.end_second) seconds = lead + (*slice.end_second - slice.first_second) + kWaveformSliceTailSeconds;
  return decode_args(video_path, slice.first_second - lead, seconds);
}

std::vector<std::uint8_t> join_waveform_slices(std::span<const WaveformSlice> slices,
                                               std::vector<std::vector<std::uint8_t>> peaks) {
  std::vector<std::uint8_t> joined;
  // Past the end of the audio the runs find nothing; a slice that ends short before a later
  // slice that found sound stood over a gap, which one run fills with silence.
  std::size_t last_with_sound = 0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const std::size_t lead = std::min(slices[i].first_second, kWaveformSliceLeadSeconds) * kPeaksPerSecond;
    if (peaks[i].size() > lead) last_with_sound = i;
  }
  for (std::size_t i = 0; i < slices.size() && i <= last_with_sound; ++i) {
    const std::size_t lead = std::min(slices[i].first_second, kWaveformSliceLeadSeconds) * kPeaksPerSecond;
    const std::vector<std::uint8_t>& own = peaks[i];
    const auto begin = own.begin() + static_cast<std::ptrdiff_t>(std::min(lead, own.size()));
    if (!slices[i].end_second) {
      joined.insert(joined.end(), begin, own.end());
      break;
    }
    const std::size_t span = (*slices[i].end_second - slices[i].first_second) * kPeaksPerSecond;
    const std::size_t kept = std::min<std::size_t>(span, static_cast<std::size_t>(own.end() - begin));
    joined.insert(joined.end(), begin, begin + static_cast<std::ptrdiff_t>(kept));
    if (i < last_with_sound) joined.resize(joined.size() + (span - kept), 0);
  }
  return joined;
}

}  // namespace quillora
