// The mix plan's layouts and the checks that run before a mix starts.
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "core/text.h"
#include "dubbing_mix.h"

namespace quillora {

namespace {

// Describes the channel layouts in one table and decides whether a plan's values can be mixed.
// validate_mix_plan goes from the plan as a whole to its levels, stems and single lines, and stops
// at the first failure, so the order of the checks decides which sentence the user sees. It looks
// at values only and opens no file. The graph and ducking code divide by the tempo without testing
// it, so they depend on these checks having passed.
struct LayoutRow {
  MixLayout layout;
  std::string_view key;
  std::string_view ffmpeg_name;
  int channels;
};

constexpr std::array<LayoutRow, 4> kLayouts{{
    {MixLayout::Mono, "mono", "mono", 1},
    {MixLayout::Stereo, "stereo", "stereo", 2},
    {MixLayout::Surround51, "surround51", "5.1", 6},
    {MixLayout::Surround51Side, "surround51_side", "5.1(side)", 6},
}};

const LayoutRow& row_of(MixLayout layout) {
  for (const LayoutRow& row : kLayouts) {
    if (row.layout == layout) return row;
  }
  // A layout without a row is treated as stereo, so a new enum value needs its own row in the
  // table.
  return kLayouts[1];
}

bool blank(std::string_view text) { return trim(text).empty(); }

// Both ends are included; NaN and infinities fail.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// The top of the range is full silence, since gain_steps_expression mutes from 60 dB on.
constexpr double kMaxDuckDb = 60;
constexpr double kMinLevelDb = -60;
constexpr double kLowestTempo = 0.92;
constexpr double kHighestTempo = 1.15;

// The member pointer lets one loop check every level. The leftover dialogue stops at 0 because its
// level is negated into a ducking depth, and a negative depth would raise the signal instead.
struct LevelRule {
  double MixLevels::*field;
  std::string_view name;
  double max;
};

constexpr std::array<LevelRule, 3> kLevelRules{{
    {&MixLevels::dub_db, "The dub", 12},
    {&MixLevels::background_db, "The background", 12},
    {&MixLevels::dialogue_db, "The leftover original dialogue", 0},
}};

Status validate_clip(const MixClip& clip, std::size_t number) {
  if (blank(clip.path)) return fail(fmt::format("Line {} has no audio file.", number));
  // -0 passes: it compares equal to 0.
  if (!std::isfinite(clip.start) || clip.start < 0) {
    return fail(fmt::format("Line {} starts at a time before the film begins.", number));
  }
  if (!std::isfinite(clip.duration) || clip.duration <= 0) return fail(fmt::format("Line {} has an empty audio file.", number));
  if (!within(clip.tempo, kLowestTempo, kHighestTempo)) {
    return fail(fmt::format(
        "Line {} would have to play at {}x, outside the {}x to {}x that still sounds natural. Shorten its translation "
        "or regenerate it.",
        number, fixed_decimals(clip.tempo, 2), fixed_decimals(kLowestTempo, 2), fixed_decimals(kHighestTempo, 2)));
  }
  return ok();
}

}  // namespace

std::optional<MixLayout> mix_layout_from_key(std::string_view key) {
  for (const LayoutRow& row : kLayouts) {
    if (row.key == key) return row.layout;
  }
  return std::nullopt;
}

std::string_view ffmpeg_layout_name(MixLayout layout) { return row_of(layout).ffmpeg_name; }

int channel_count(MixLayout layout) { return row_of(layout).channels; }

Status validate_mix_plan(const MixPlan& plan) {
  if (plan.clips.empty()) return fail("There are no dubbed lines to mix yet.");
  // Exactly 1500 lines still pass.
  if (plan.clips.size() > kMaxMixClips) {
    return fail(fmt::format("{} lines is more than one mix can hold ({}). Mix the film in parts.", plan.clips.size(),
                            kMaxMixClips));
  }
  if (!std::isfinite(plan.duration) || plan.duration <= 0) {
    return fail("The length of the original is unknown, so the dub cannot be placed.");
  }
  if (!within(plan.duck_db, 0, kMaxDuckDb)) {
    return fail(fmt::format("The original can be lowered by 0 to {} dB, not {}.", plain_decimal(kMaxDuckDb),
                            plain_decimal(plan.duck_db)));
  }
  for (const LevelRule& rule : kLevelRules) {
    double value = plan.levels.*rule.field;
    if (!within(value, kMinLevelDb, rule.max)) {
      return fail(fmt::format("{} can be set from {} to {} dB, not {}.", rule.name, plain_decimal(kMinLevelDb),
                              plain_decimal(rule.max), plain_decimal(value)));
    }
  }
  // Tested even when keep_original is off and the stems go unused. A path of nothing but
  // whitespace counts as missing.
  if (plan.stems && (blank(plan.stems->dialogue) || blank(plan.stems->background))) {
    return fail("The separated soundtrack is missing its dialogue or background file.");
  }
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    // Lines are numbered from 1 in the messages, in plan order rather than by start time.
    if (auto checked = validate_clip(plan.clips[i], i + 1); !checked) return checked;
  }
  return ok();
}

}  // namespace quillora
