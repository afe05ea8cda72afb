// Loudness matching of the dubbed lines and the ducking of what they play over.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>

#include "audio_chunks.h"
#include "core/text.h"
#include "dubbing_mix.h"

namespace quillora {

namespace {

// Compares the loudness of each dubbed line with the speech it replaces, and writes the volume
// filter that lowers a signal while lines play. Both sides of a comparison go through
// active_level, so pauses do not drag either one down. For ducking, duck_intervals must come
// first: gain_steps_expression needs intervals in time order and more than two ramps apart, so
// that their ramps never add up.
constexpr double kActiveWindowPower = 0.00001;  // mean square of a 20 ms window
constexpr std::size_t kMinActiveWindows = 5;
constexpr double kMaxCorrectionDb = 12;
constexpr std::size_t kTermsPerChunk = 32;
constexpr int kGainFrameSamples = 256;

// The level in dB of the active 20 ms windows of a stretch; none when fewer than five are
// active.
Result<std::optional<double>> active_level(const std::filesystem::path& path, const WavInfo& info, double from,
                                           double to) {
  auto windows = window_power_levels(path, info, from, to);
  if (!windows) return fail(windows.error());
  double sum = 0;
  std::size_t kept = 0;
  for (double power : *windows) {
    if (power > kActiveWindowPower) {
      sum += power;
      ++kept;
    }
  }
  // Too little sound is not a failure: the empty optional lets line_gain_corrections fill in a
  // value, while a read error ends the whole measurement.
  if (kept < kMinActiveWindows) return std::optional<double>{};
  return std::optional<double>{10 * std::log10(sum / static_cast<double>(kept))};
}

double median_of(std::vector<double> values) {
  // With no measurable line at all the fill is 0, which leaves the lines uncorrected.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

std::string stem_failure(std::string_view error) {
  return fmt::format("The separated dialogue could not be read ({}). Separate the soundtrack again.", error);
}

std::string line_failure(std::size_t number, std::string_view error) {
  return fmt::format("The audio for line {} could not be read ({}). Generate it again.", number, error);
}

// Climbs from 0 at start - ramp to 1 at start, and falls from 1 at end to 0 at end + ramp. The
// first time sits in parentheses because it can be negative: a line at 0 s with a 0.1 s lead and a
// 0.15 s ramp gives t-(-0.250).
std::string ramp_term(const DuckInterval& interval, std::string_view ramp_text, double ramp) {
  return fmt::format("clip(min((t-({}))/{},({}-t)/{}),0,1)", fixed_decimals(interval.start - ramp, 3), ramp_text,
                     fixed_decimals(interval.end + ramp, 3), ramp_text);
}

}  // namespace

Result<std::vector<double>> line_gain_corrections(const MixPlan& plan, const std::filesystem::path& dialogue_stem) {
  auto stem = read_wav(dialogue_stem);
  if (!stem) return fail(stem_failure(stem.error().text));
  std::vector<std::optional<double>> corrections;
  corrections.reserve(plan.clips.size());
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    const MixClip& clip = plan.clips[i];
    auto header = read_wav(clip.path);
    if (!header) return fail(line_failure(i + 1, header.error().text));
    auto dub = active_level(clip.path, *header, 0, clip.duration);
    if (!dub) return fail(line_failure(i + 1, dub.error()));
    // The stem is measured over the time the line plays, not its spoken length: 2.3 s at tempo
    // 1.15 covers 2 s of the original.
    auto original = active_level(dialogue_stem, *stem, clip.start, clip.start + clip.duration / clip.tempo);
    if (!original) return fail(stem_failure(original.error()));
    std::optional<double> correction;
    if (*dub && *original) correction = std::clamp(**original - **dub, -kMaxCorrectionDb, kMaxCorrectionDb);
    corrections.push_back(correction);
  }
  std::vector<double> measured;
  for (const auto& correction : corrections) {
    if (correction) measured.push_back(*correction);
  }
  double fill = median_of(std::move(measured));
  std::vector<double> filled;
  filled.reserve(corrections.size());
  for (const auto& correction : corrections) filled.push_back(correction.value_or(fill));
  return filled;
}

std::vector<DuckInterval> duck_intervals(std::span<const MixClip> clips, const DuckProfile& profile) {
  std::vector<DuckInterval> padded;
  padded.reserve(clips.size());
  for (const MixClip& clip : clips) {
    double end = clip.start + clip.duration / clip.tempo;
    // The window can only lengthen the ducking; one that ends before the line does is ignored.
    if (clip.window_end && std::isfinite(*clip.window_end) && *clip.window_end > end) end = *clip.window_end;
    padded.push_back({clip.start - profile.lead, end + profile.tail});
  }
  std::stable_sort(padded.begin(), padded.end(), [](const DuckInterval& a, const DuckInterval& b) {
    return std::strong_order(a.start, b.start) < 0;
  });
  std::vector<DuckInterval> merged;
  for (const DuckInterval& interval : padded) {
    // With a 0.15 s ramp, an end at 5.0 and a start at 5.25 merge. The max keeps a long line's end
    // when a shorter one lies inside it.
    if (!merged.empty() && 2 * profile.ramp >= interval.start - merged.back().end) {
      merged.back().end = std::max(merged.back().end, interval.end);
    } else {
      merged.push_back(interval);
    }
  }
  return merged;
}

std::string gain_steps_expression(std::span<const DuckInterval> intervals, double depth_db, double ramp) {
  // A depth of 6 dB gives a strength of 0.498813 and so a gain of 0.501187 inside an interval;
  // from 60 dB on the signal is muted.
  double strength = depth_db >= 60 ? 1.0 : 1.0 - std::pow(10.0, -depth_db / 20.0);
  std::string ramp_text = plain_decimal(ramp);
  std::string expression;
  std::size_t open = 0;
  for (std::size_t first = 0; first < intervals.size(); first += kTermsPerChunk) {
    std::size_t last = std::min(first + kTermsPerChunk, intervals.size());
    std::string terms;
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) terms += '+';
      terms += ramp_term(intervals[i], ramp_text, ramp);
    }
    if (last < intervals.size()) {
      // Each group applies until its last interval has faded out, then the next one takes over.
      // 100 intervals make three nested ifs and a final group of four, so three parentheses are
      // appended at the end.
      expression += fmt::format("if(lt(t,{}),{},", fixed_decimals(ramp + intervals[last - 1].end, 3), terms);
      ++open;
    } else {
      expression += terms;
    }
  }
  if (expression.empty()) expression = "0";
  expression.append(open, ')');
  // The volume is evaluated once per frame, so short frames keep the ramps smooth: 256 samples are
  // about 5.3 ms at 48000 Hz. The quotes keep the expression's commas from splitting the filter
  // chain.
  return fmt::format("asetnsamples=n={}:p=0,volume=volume='1-{}*({})':eval=frame", kGainFrameSamples,
                     fixed_decimals(strength, 6), expression);
}

}  // namespace quillora
