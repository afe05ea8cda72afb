// The waveform of a long file in time slices, one FFmpeg run each on its own core: what ffprobe
// tells of the audio, where the slices lie, the arguments of a run, and how the runs' peaks join
// into the peaks one run over the whole file gives. Each run starts a little before its slice
// (its decoder and resampler settle there), puts the frames it decodes where the single run
// has them, and goes on a little after its slice; only the slice's own buckets are kept, so
// the joined peaks are those of a single decode.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "core/text.h"
#include "playback.h"

namespace quillora {
namespace {

// Shorter slices than this cost more in starting FFmpeg and settling than they save.
constexpr std::uint64_t kMinSliceSeconds = 60;

// What ffprobe says when a file has no index or time stamps to seek by: its duration is a guess
// from the bit rate, and a seek would land wherever the guess puts it.
constexpr std::string_view kDurationGuessed = "Estimating duration from bitrate";

// The AC-3 decoders fill coarsely coded coefficients with noise from a generator that a seek
// would restart; seeded by each frame's bytes instead, the noise is the same in every run.
constexpr std::string_view kConsistentNoise = "-cons_noisegen";

// The lines of ffprobe's answer that tell where the first audio stream's decoded frames lie.
struct ProbeFields {
  std::string codec;
  std::optional<double> duration;
  std::optional<std::int64_t> start_micros;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> tick_num, tick_den;
  std::vector<std::int64_t> times;
  std::optional<std::int64_t> first_frame_samples;
  bool frame_without_time = false;
};

void read_time_base(ProbeFields& fields, std::string_view value) {
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return;
  fields.tick_num = parse_integer<std::int64_t>(value.substr(0, slash));
  fields.tick_den = parse_integer<std::int64_t>(value.substr(slash + 1));
}

void read_probe_line(ProbeFields& fields, std::string_view key, std::string_view value) {
  if (key == "pts") {
    auto time = parse_integer<std::int64_t>(value, SignRule::PlusOrMinus);
    if (time) {
      fields.times.push_back(*time);
    } else {
      fields.frame_without_time = true;  // "N/A"
    }
  } else if (key == "nb_samples") {
    if (!fields.first_frame_samples) fields.first_frame_samples = parse_integer<std::int64_t>(value);
  } else if (key == "codec_name") {
    fields.codec = std::string(value);
  } else if (key == "duration") {
    fields.duration = parse_real(value, true);
  } else if (key == "start_time") {
    auto start = parse_real(value, true);
    if (start && std::isfinite(*start)) fields.start_micros = std::llround(*start * 1e6);
  } else if (key == "sample_rate") {
    fields.sample_rate = parse_integer<std::int64_t>(value);
  } else if (key == "time_base") {
    read_time_base(fields, value);
  }
}

ProbeFields read_probe(std::string_view output) {
  ProbeFields fields;
  for (std::string_view rest = output; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) read_probe_line(fields, line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

// How far a frame's time may be off its start, in ticks: rounded either way, cut from a sum a
// hair short of the tick, or inside a Matroska lace, whose frames take the block's time plus
// their durations in whole ticks.
constexpr std::int64_t kTicksOff = 2;

using Wide = __int128;

// Whether each time lies within `kTicksOff` ticks of its frame's start, frames of `frame`
// samples from `first` on. In units of 1 / (`den` × the sample rate) of a second, so that
// ticks and samples are both whole: a tick is `tick` of them, a sample `den`.
bool frames_of(std::span<const std::int64_t> times, Wide first, Wide tick, Wide den, Wide frame) {
  for (std::size_t i = 0; i < times.size(); ++i) {
    const Wide off = Wide{times[i]} * tick - (first + Wide(i) * frame * den);
    if (off > kTicksOff * tick || off < -kTicksOff * tick) return false;
  }
  return true;
}

// Where the frames lie, when the decoded frames after the first are of one size. One run over
// the whole file places its samples one after the other from its first frame's time on: the
// later frames start where the first ends (the first may be short: a decoder drops its
// encoder's delay there, Opus's 6.5 ms for one). The later frames' length is their mean step
// or a sample either side of it, the one their times fit. A frame lasts more than twice the
// times' leeway (a time is then nearer its own frame's start than any other's), there are
// enough frames that only one length fits, and the first frame starts on a whole sample after
// the file's start.
std::optional<WaveformSeeking> frame_grid(const ProbeFields& fields, double seconds) {
  if (fields.frame_without_time || fields.times.size() < 3 || !fields.first_frame_samples || !fields.start_micros) {
    return std::nullopt;
  }
  if (!fields.sample_rate || !fields.tick_num || !fields.tick_den) return std::nullopt;
  if (*fields.sample_rate <= 0 || *fields.tick_num <= 0 || *fields.tick_den <= 0) return std::nullopt;
  const Wide rate = *fields.sample_rate, den = *fields.tick_den, tick = *fields.tick_num * rate;
  const std::span<const std::int64_t> later = std::span(fields.times).subspan(1);
  const Wide steps = Wide(later.size() - 1);
  const Wide span = (Wide{later.back()} - later.front()) * tick;
  // A length a sample off drifts further over the frames than the leeway on both sides.
  if (span <= 0 || steps * den <= 2 * kTicksOff * tick) return std::nullopt;
  const Wide first = Wide{fields.times.front()} * tick;
  const Wide second = first + Wide{*fields.first_frame_samples} * den;
  const long long mean = std::llround(static_cast<double>(span) / static_cast<double>(den * steps));
  std::optional<long long> frame;
  for (long long length : {mean, mean - 1, mean + 1}) {
    if (length >= 1 && Wide{length} * den > 2 * kTicksOff * tick && frames_of(later, second, tick, den, length)) {
      frame = length;
      break;
    }
  }
  if (!frame) return std::nullopt;
  const Wide start = Wide{*fields.start_micros} * rate;
  if (first % den != 0 || start % 1'000'000 != 0) return std::nullopt;
  const Wide offset = ((second / den - start / 1'000'000) % *frame + *frame) % *frame;
  return WaveformSeeking{seconds, static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(*frame),
                         static_cast<std::uint32_t>(offset)};
}

// The filter that moves each frame of a run starting `from` seconds after the file's start to
// its frame's start on the single run's grid: T (the frame's time in seconds since the run's
// start) to the nearest frame start in samples, back in the filter's time base.
std::string on_frame_grid(const WaveformSeeking& seeking, std::uint64_t from) {
  const std::uint64_t rate = seeking.sample_rate, frame = seeking.frame_samples, offset = seeking.frame_offset;
  return fmt::format("asetpts=round((round(((T+{0})*{1}-{2})/{3})*{3}+{2}-{4})/{1}/TB)", from, rate, offset, frame,
                     from * rate);
}

std::vector<std::string> decode_args(const std::string& video_path, const WaveformSource& source, std::uint64_t from,
                                     std::optional<std::uint64_t> seconds) {
  std::vector<std::string> args;
  if (source.codec == "ac3" || source.codec == "eac3") args.insert(args.end(), {std::string(kConsistentNoise), "1"});
  // The samples are placed on the file's time line: a stream that starts late (a delayed
  // track) is preceded by silence from the file's start (or the run's start), and gaps inside
  // it are filled, so each peak lies under the picture and subtitles of its time.
  std::string filters = "aresample=async=1:first_pts=0";
  if (from > 0) {
    // The seek lands on a frame at or before `from`, whose time may be rounded: the run keeps
    // every frame, puts it on the grid and cuts what lies before its start.
    if (source.seeking) {
      args.emplace_back("-noaccurate_seek");
      filters = fmt::format("{},atrim=start=0,{}", on_frame_grid(*source.seeking, from), filters);
    }
    args.insert(args.end(), {"-ss", std::to_string(from)});
  }
  args.insert(args.end(), {"-i", video_path, "-map", "0:a:0", "-vn", "-sn", "-dn"});
  if (seconds) args.insert(args.end(), {"-t", std::to_string(*seconds)});
  // The samples leave in the muxer's buffer-fulls, not in a write per decoded frame: the pipe's
  // traffic was a third of a run's CPU time, FFmpeg's and ours.
  args.insert(args.end(), {"-af", filters, "-ac", "1", "-ar", "4000", "-f", "s16le", "-acodec", "pcm_s16le",
                           "-flush_packets", "0", "pipe:1"});
  return args;
}

}  // namespace

WaveformSource waveform_source_from_probe(std::string_view output, std::string_view messages) {
  const ProbeFields fields = read_probe(output);
  WaveformSource source{fields.codec, std::nullopt};
  if (messages.find(kDurationGuessed) != std::string_view::npos) return source;
  if (!fields.duration || !std::isfinite(*fields.duration) || *fields.duration <= 0) return source;
  source.seeking = frame_grid(fields, *fields.duration);
  return source;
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

std::vector<std::string> waveform_slice_args(const std::string& video_path, const WaveformSource& source,
                                             const WaveformSlice& slice) {
  const std::uint64_t lead = std::min(slice.first_second, kWaveformSliceLeadSeconds);
  std::optional<std::uint64_t> seconds;
  if (slice.end_second) seconds = lead + (*slice.end_second - slice.first_second) + kWaveformSliceTailSeconds;
  return decode_args(video_path, source, slice.first_second - lead, seconds);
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
