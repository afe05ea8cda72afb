// The mix plan: its conversion from the command's record and the checks before a mix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/records.h"
#include "core/json.h"
#include "dubbing_mix.h"

namespace quillora::testing {
namespace {

// The plan that passes, which each case then changes. No test creates these paths: the validation
// looks at the values and not at the disk.
MixPlan valid_plan() {
  MixPlan plan;
  plan.source = "/films/a.mkv";
  plan.layout = MixLayout::Stereo;
  plan.duration = 100;
  plan.duck_db = 12;
  plan.clips = {MixClip{"/p/l1.wav", 1, 2}, MixClip{"/p/l2.wav", 5, 1.5}};
  return plan;
}

struct ValidationCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(MixPlan&);
  const char* failure;  // nullptr: the plan passes
};

void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// Runs one change on a fresh valid plan and compares the whole sentence, so the wording, the
// numbers and the line count in it are fixed as well.
TEST_P(Validation, FirstFailureOrPass) {
  MixPlan plan = valid_plan();
  GetParam().change(plan);
  auto checked = validate_mix_plan(plan);
  if (GetParam().failure == nullptr) {
    EXPECT_TRUE(checked.has_value()) << checked.error();
  } else {
    // Stops here on a plan that wrongly passed, because error() may be read only when there is no
    // value.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), GetParam().failure);
  }
}

// Each comparison with NaN is false, so a check that merely asks whether a value lies outside its
// range would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives n identical clips at 0 s. They all overlap, which is no failure: 1500 of them pass.
void clips(MixPlan& plan, std::size_t n) { plan.clips.assign(n, MixClip{"/p/l.wav", 0, 1}); }

// The limits themselves pass and the next step beyond fails: 1500 and 1501 clips, 60 and 60.5 dB,
// 12 and 12.5 dB. Minus zero counts as zero and not as a negative start. A path of spaces counts
// as empty, the wide U+3000 included. The tempo 1.151 is refused although the message rounds it to
// 1.15.
INSTANTIATE_TEST_SUITE_P(
    Plans, Validation,
    ::testing::Values(
        ValidationCase{"valid", [](MixPlan&) {}, nullptr},
        ValidationCase{"no_clips", [](MixPlan& p) { p.clips.clear(); }, "There are no dubbed lines to mix yet."},
        ValidationCase{"clips_1500", [](MixPlan& p) { clips(p, 1500); }, nullptr},
        ValidationCase{"clips_1501", [](MixPlan& p) { clips(p, 1501); },
                       "1501 lines is more than one mix can hold (1500). Mix the film in parts."},
        ValidationCase{"duration_zero", [](MixPlan& p) { p.duration = 0; },
                       "The length of the original is unknown, so the dub cannot be placed."},
        ValidationCase{"duration_nan", [](MixPlan& p) { p.duration = kNaN; },
                       "The length of the original is unknown, so the dub cannot be placed."},
        ValidationCase{"duck_60", [](MixPlan& p) { p.duck_db = 60; }, nullptr},
        ValidationCase{"duck_60_5", [](MixPlan& p) { p.duck_db = 60.5; },
                       "The original can be lowered by 0 to 60 dB, not 60.5."},
        ValidationCase{"duck_negative", [](MixPlan& p) { p.duck_db = -12; },
                       "The original can be lowered by 0 to 60 dB, not -12."},
        ValidationCase{"dub_12", [](MixPlan& p) { p.levels.dub_db = 12; }, nullptr},
        ValidationCase{"dub_12_5", [](MixPlan& p) { p.levels.dub_db = 12.5; },
                       "The dub can be set from -60 to 12 dB, not 12.5."},
        ValidationCase{"background_nan", [](MixPlan& p) { p.levels.background_db = kNaN; },
                       "The background can be set from -60 to 12 dB, not NaN."},
        ValidationCase{"dialogue_0_5", [](MixPlan& p) { p.levels.dialogue_db = 0.5; },
                       "The leftover original dialogue can be set from -60 to 0 dB, not 0.5."},
        ValidationCase{"stems_blank_path_without_original",
                       [](MixPlan& p) {
                         // The stems' paths are checked even when the original is not kept and the
                         // mix would not use them.
                         p.keep_original = false;
                         p.stems = StemSource{"/p/d.wav", ""};
                       },
                       "The separated soundtrack is missing its dialogue or background file."},
        ValidationCase{"clip_path_spaces", [](MixPlan& p) { p.clips[1].path = " \u3000 "; },
                       "Line 2 has no audio file."},
        ValidationCase{"clip_start_minus_zero", [](MixPlan& p) { p.clips[0].start = -0.0; }, nullptr},
        ValidationCase{"clip_start_negative", [](MixPlan& p) { p.clips[0].start = -0.001; },
                       "Line 1 starts at a time before the film begins."},
        ValidationCase{"clip_empty", [](MixPlan& p) { p.clips[1].duration = 0; }, "Line 2 has an empty audio file."},
        ValidationCase{"tempo_bounds", [](MixPlan& p) { p.clips[0].tempo = 0.92, p.clips[1].tempo = 1.15; }, nullptr},
        ValidationCase{"tempo_1_151", [](MixPlan& p) { p.clips[1].tempo = 1.151; },
                       "Line 2 would have to play at 1.15x, outside the 0.92x to 1.15x that still sounds natural. "
                       "Shorten its translation or regenerate it."},
        ValidationCase{"levels_before_clips",
                       [](MixPlan& p) {
                         // Two faults in one plan: the level is reported, so levels are checked
                         // before the clips.
                         p.levels.dialogue_db = 3;
                         p.clips[0].path = "";
                       },
                       "The leftover original dialogue can be set from -60 to 0 dB, not 3."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MixPlanRecord, ConvertsEveryFieldOfTheReadRecord) {
  // The clips come in both accepted forms, an object with named fields and an array of path, start
  // and duration. The levels give the dub alone, which brings the defaults of the other two into
  // play.
  auto plan = read_mix_plan(Json::parse(R"({"source":"/v.mkv","audio_stream":2,"layout":"surround51_side",
      "duration":90.5,"clips":[{"path":"/p/a.wav","start":1,"duration":2,"tempo":1.05,"window_end":4},
      ["/p/b.wav",6,1]],"duck_db":9,"keep_original":true,
      "stems":{"dialogue":"/p/d.wav","background":"/p/b.wav"},"levels":{"dub_db":3}})"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->source, "/v.mkv");
  EXPECT_EQ(plan->audio_stream, 2u);
  EXPECT_EQ(plan->layout, MixLayout::Surround51Side);
  // The side layout keeps its own FFmpeg name, apart from the plain 5.1, though both have six
  // channels.
  EXPECT_EQ(ffmpeg_layout_name(plan->layout), "5.1(side)");
  EXPECT_EQ(channel_count(plan->layout), 6);
  EXPECT_EQ(plan->duration, 90.5);
  ASSERT_EQ(plan->clips.size(), 2u);
  EXPECT_EQ(plan->clips[0].tempo, 1.05);
  EXPECT_EQ(plan->clips[0].window_end, 4.0);
  // The array form gave no tempo and no window end: the tempo becomes 1, normal speed, and the
  // window end stays unset.
  EXPECT_EQ(plan->clips[1].tempo, 1.0);
  EXPECT_FALSE(plan->clips[1].window_end.has_value());
  ASSERT_TRUE(plan->stems.has_value());
  EXPECT_EQ(plan->stems->background, "/p/b.wav");
  EXPECT_EQ(plan->levels.dub_db, 3);
  EXPECT_EQ(plan->levels.background_db, 0);
  // Left out of the record, so the leftover dialogue falls to the bottom of its range, while the
  // background stays at 0 dB, unchanged.
  EXPECT_EQ(plan->levels.dialogue_db, -60);
  // FFmpeg's own name for the layout is not a name the record accepts. The other fields are
  // missing too, but the layout is what the error reports.
  EXPECT_EQ(read_mix_plan(Json::parse(R"({"layout":"5.1"})")).error(),
            "unknown variant `5.1`, expected one of `mono`, `stereo`, `surround51`, `surround51_side`");
}

}  // namespace
}  // namespace quillora::testing
