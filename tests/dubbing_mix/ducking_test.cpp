// Loudness matching of the dubbed lines, the ducking intervals and the gain expression.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "audio_chunks.h"
#include "core/text.h"
#include "dubbing_mix.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

constexpr int kRate = 16000;  // write_pcm16_wav writes 16 kHz mono

// 16-bit samples of a 440 Hz sine of the given peak amplitude (0 gives silence).
void append_sine(std::string& pcm, double seconds, double amplitude) {
  // A fraction of a frame is cut off; the whole seconds used here give exactly 16000 frames each.
  auto frames = static_cast<std::size_t>(seconds * kRate);
  for (std::size_t i = 0; i < frames; ++i) {
    // The product starts as a double, so dividing by kRate loses no fraction. Amplitude 0.1 peaks
    // near 3277 of 32767.
    auto sample = static_cast<std::int16_t>(std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
    // Low byte first, the byte order of PCM samples in a WAV file.
    pcm.push_back(static_cast<char>(sample & 0xff));
    pcm.push_back(static_cast<char>((sample >> 8) & 0xff));
  }
}

// Relative to the 0.1 that audible lines use: 20 dB gives 1.0, the loudest peak 16 bits can hold,
// and -20 dB gives 0.01.
double amplitude_for_db_change(double db) { return 0.1 * std::pow(10.0, db / 20); }

// Lines of 1 s, each a sine at amplitude 0.1 (or silence), at 0, 2, 4 ... s; the dialogue
// stem holds, under each line, a sine `original_db` louder than the line.
struct LineFixture {
  double original_db;
  // False writes a second of zeros for the line, so its loudness cannot be measured, while the
  // stem still holds its tone.
  bool dub_audible = true;
};

// Writes one WAV per line plus the dialogue stem, all in `dir`, which must outlive the plan's
// paths. The background path is filled in but no such file is written.
MixPlan plan_over(const TempDir& dir, const std::vector<LineFixture>& lines) {
  MixPlan plan;
  plan.duration = 2.0 * static_cast<double>(lines.size());
  plan.stems = StemSource{(dir / "dialogue.wav").string(), (dir / "background.wav").string()};
  std::string stem;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string clip;
    append_sine(clip, 1.0, lines[i].dub_audible ? 0.1 : 0.0);
    auto path = dir / ("line" + std::to_string(i) + ".wav");
    EXPECT_TRUE(write_pcm16_wav(path, clip));
    plan.clips.push_back(MixClip{path.string(), 2.0 * static_cast<double>(i), 1.0});
    append_sine(stem, 1.0, amplitude_for_db_change(lines[i].original_db));
    // The silent second keeps the stem in step with the clips: line i starts at 2 * i seconds in
    // both.
    append_sine(stem, 1.0, 0.0);
  }
  EXPECT_TRUE(write_pcm16_wav(dir / "dialogue.wav", stem));
  return plan;
}

struct CorrectionCase {
  const char* name;
  std::vector<LineFixture> lines;
  // One gain in dB per line, in the order of the lines.
  std::vector<double> expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }

class Corrections : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(Corrections, MatchTheOriginalSpeech) {
  TempDir dir;
  MixPlan plan = plan_over(dir, GetParam().lines);
  auto corrections = line_gain_corrections(plan, dir / "dialogue.wav");
  ASSERT_TRUE(corrections.has_value()) << corrections.error();
  ASSERT_EQ(corrections->size(), GetParam().expected.size());
  for (std::size_t i = 0; i < corrections->size(); ++i) {
    // The 0.05 dB leaves room for the rounding of samples to 16 bits.
    EXPECT_NEAR((*corrections)[i], GetParam().expected[i], 0.05) << "line " << i + 1;
  }
}

// A silent line takes the median of the measured ones: of -4, 2 and 6 that is 2, and of -4, 2, 6
// and 8 it is (2 + 6) / 2 = 4. A difference of 20 dB is held at 12 in either direction. The case
// names become test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, Corrections,
    ::testing::Values(
        CorrectionCase{"median_of_three_fills_the_silent_line", {{-4}, {2}, {6}, {0, false}}, {-4, 2, 6, 2}},
        CorrectionCase{"median_of_four_is_the_mean_of_the_middle", {{-4}, {2}, {6}, {8}, {0, false}}, {-4, 2, 6, 8, 4}},
        CorrectionCase{"clamped_to_12_db", {{20}, {-20}}, {12, -12}},
        CorrectionCase{"nothing_measurable_gives_zero", {{0, false}, {0, false}}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorrectionFailures, NameTheFileThatCouldNotBeRead) {
  TempDir dir;
  MixPlan plan = plan_over(dir, {{0}, {0}});
  // The lines themselves are readable here, so the error can come from the stem alone.
  auto missing_stem = line_gain_corrections(plan, dir / "nowhere.wav");
  ASSERT_FALSE(missing_stem.has_value());
  // The reason in the brackets comes from the WAV reader, so just the fixed text around it is
  // compared.
  EXPECT_TRUE(missing_stem.error().starts_with("The separated dialogue could not be read (")) << missing_stem.error();
  EXPECT_TRUE(missing_stem.error().ends_with("). Separate the soundtrack again.")) << missing_stem.error();

  write_file(dir / "line1.wav", "RIFF....WAVEjunk");
  auto bad_line = line_gain_corrections(plan, dir / "dialogue.wav");
  ASSERT_FALSE(bad_line.has_value());
  EXPECT_TRUE(bad_line.error().starts_with("The audio for line 2 could not be read (")) << bad_line.error();
  EXPECT_TRUE(bad_line.error().ends_with("). Generate it again.")) << bad_line.error();
}

struct IntervalCase {
  const char* name;
  std::vector<MixClip> clips;
  std::vector<DuckInterval> expected;
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class Intervals : public ::testing::TestWithParam<IntervalCase> {};

// An interval runs from 0.1 s before the line to 0.2 s after it. The order of the result matters,
// since it is compared index by index.
TEST_P(Intervals, PadSortAndMerge) {
  auto intervals = duck_intervals(GetParam().clips, kOriginalDuck);
  ASSERT_EQ(intervals.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    EXPECT_NEAR(intervals[i].start, GetParam().expected[i].start, 1e-9) << i;
    EXPECT_NEAR(intervals[i].end, GetParam().expected[i].end, 1e-9) << i;
  }
}

// Played length is duration / tempo: 2.1 s at 1.05 from second 1 ends at 3, padded to 3.2. The
// fifth clip value is the window end, and the later of it and the played end counts: 1.5 against 2
// keeps 2, 3.0 against 2 gives 3, each plus 0.2.
INSTANTIATE_TEST_SUITE_P(
    Clips, Intervals,
    ::testing::Values(
        IntervalCase{"one_line_at_zero", {{"a", 0, 2}}, {{-0.1, 2.2}}},
        IntervalCase{"tempo_shortens_the_line", {{"a", 1, 2.1, 1.05}}, {{0.9, 3.2}}},
        // Padded [0.9, 2.2] and [2.5, ...]: a gap of 0.3 s, two ramps, merges.
        IntervalCase{"gap_of_two_ramps_merges", {{"a", 1, 1}, {"b", 2.6, 1}}, {{0.9, 3.8}}},
        IntervalCase{"gap_past_two_ramps_stays_apart", {{"a", 1, 1}, {"b", 2.61, 1}}, {{0.9, 2.2}, {2.51, 3.81}}},
        IntervalCase{"merged_end_is_the_later_end", {{"a", 0, 5}, {"b", 1, 1}}, {{-0.1, 5.2}}},
        IntervalCase{"sorted_by_start", {{"b", 10, 1}, {"a", 0, 1}}, {{-0.1, 1.2}, {9.9, 11.2}}},
        IntervalCase{"earlier_window_end_keeps_the_played_end", {{"a", 0, 2, 1.0, 1.5}}, {{-0.1, 2.2}}},
        IntervalCase{"later_window_end_extends", {{"a", 0, 2, 1.0, 3.0}}, {{-0.1, 3.2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GainExpression, StrengthTermsAndChunks) {
  // The ramps lie outside the interval: the fall starts at -0.1 - 0.15 = -0.25 and the rise ends
  // at 2.2 + 0.15 = 2.35, so full depth holds from -0.1 to 2.2.
  std::vector<DuckInterval> one{{-0.1, 2.2}};
  // The depth is 1 - 10^(-12/20) = 0.748811, the share of the signal taken away at full strength.
  EXPECT_EQ(gain_steps_expression(one, 12, 0.15),
            "asetnsamples=n=256:p=0,volume=volume='1-0.748811*(clip(min((t-(-0.250))/0.15,(2.350-t)/0.15),0,1))'"
            ":eval=frame");
  // By the formula 60 dB would give 0.999000; from 60 dB on the sound is removed completely
  // instead.
  EXPECT_NE(gain_steps_expression(one, 60, 0.15).find("'1-1.000000*("), std::string::npos);
  EXPECT_NE(gain_steps_expression(one, 75, 0.15).find("'1-1.000000*("), std::string::npos);
  EXPECT_NE(gain_steps_expression(one, 0, 0.15).find("'1-0.000000*("), std::string::npos);

  std::vector<DuckInterval> many;
  // Half-second intervals with half-second gaps, too far apart for their 0.06 s ramps to touch.
  for (int i = 0; i < 33; ++i) many.push_back({i * 1.0, i * 1.0 + 0.5});
  std::string text = gain_steps_expression(many, 12, 0.06);
  std::size_t first_if = text.find("if(");
  ASSERT_NE(first_if, std::string::npos);
  EXPECT_EQ(text.find("if(", first_if + 1), std::string::npos) << "33 intervals make one chunk of 32 and one of 1";
  // The bound is the ramp after the end of the 32nd interval; the last term follows it.
  EXPECT_NE(text.find("if(lt(t,31.560),clip("), std::string::npos) << text;
  // The 33rd interval ends at 32.5, so its ramp ends at 32.560.
  EXPECT_TRUE(text.ends_with("(32.560-t)/0.06),0,1)))':eval=frame")) << text;
}

TEST(PlainDecimal, ShortestWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{60, "60"}, Case{-60, "-60"}, Case{12.5, "12.5"}, Case{0.15, "0.15"},
                        Case{1e20, "100000000000000000000"}, Case{1e-7, "0.0000001"}, Case{0.1 + 0.2, "0.30000000000000004"}}) {
    EXPECT_EQ(plain_decimal(c.value), c.text) << c.text;
  }
  // The float has its own shortest form; widened to double first it would print as
  // 0.10000000149011612.
  EXPECT_EQ(plain_decimal(0.1f), "0.1");
  EXPECT_EQ(fixed_decimals(1.151, 2), "1.15");
  EXPECT_EQ(fixed_decimals(-0.25, 3), "-0.250");
}

// RMS in dB of 16-bit mono samples between two times.
double rms_db(const std::string& pcm, int rate, double from, double to) {
  auto first = static_cast<std::size_t>(from * rate);
  auto last = static_cast<std::size_t>(to * rate);
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) {
    // Both bytes go through an unsigned type, since a negative char would spread its sign bits
    // over the other byte.
    auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) | (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
    sum += (sample / 32768.0) * (sample / 32768.0);
  }
  // Ten times the logarithm of the mean square equals twenty times that of its root, so no square
  // root is taken.
  return 10 * std::log10(sum / static_cast<double>(last - first));
}

TEST(GainExpression, FfmpegLowersTheToneInsideTheIntervalOnly) {
  TempDir dir;
  std::vector<DuckInterval> interval{{2.0, 4.0}};
  std::string filter = gain_steps_expression(interval, 12, 0.15);
  // Raw samples without a header, so byte 0 of the output is the first sample that rms_db reads.
  auto made = make_media({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-af", filter,
                          "-f", "s16le", "-ac", "1", (dir / "out.raw").string()});
  ASSERT_TRUE(made.has_value()) << made.error();
  std::string pcm = read_file(dir / "out.raw");
  // Two bytes for each of 288000 samples; rms_db does not check its range, so a short output has
  // to stop the test here.
  ASSERT_GE(pcm.size(), 2u * 48000 * 6);
  // The three windows stay clear of the ramps at 1.85 to 2.0 and 4.0 to 4.15 s. The gain changes
  // once per block of 256 samples, about 5.3 ms, which the margins also cover.
  double before = rms_db(pcm, 48000, 0.2, 1.8);
  double inside = rms_db(pcm, 48000, 2.05, 3.95);
  double after = rms_db(pcm, 48000, 4.2, 5.8);
  EXPECT_NEAR(inside - before, -12, 0.5);
  EXPECT_NEAR(after - before, 0, 0.05);
}

}  // namespace
}  // namespace quillora::testing
