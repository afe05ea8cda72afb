// The FFmpeg filter graph of a mix: every dubbed line read by "amovie", placed on lanes at
// its sample position, mixed into one dub bus and combined with the soundtrack in one of
// six ways.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/text.h"
#include "dubbing_mix.h"
#include "utils.h"

namespace quillora {

namespace {

// Turns a plan into the text of an FFmpeg filter script. mix_graph_text validates the plan, checks
// the files and settles a gain for each line; append_dub then builds the mono bus "[dub]", and
// append_output feeds it into "[out]". The chains are joined only by their labels: "[c{i}]" into
// "[lane{k}]", the lanes into "[dub]". Positions are counted in whole samples at this rate, so
// clips that share a lane line up without rounding drift.
constexpr int kRate = 48000;
// The limiter looks 5 ms ahead; without "latency=1" everything behind it (the dub, a 5.1 mix's
// new centre) would come out 240 samples late against the original.
constexpr std::string_view kLimiter = "alimiter=limit=0.891251:level=0:latency=1";
// Without normalize=0, amix would scale its inputs down by their number and undo the gains set
// earlier.
constexpr std::string_view kAmixLongest = "normalize=0:duration=longest:dropout_transition=0";
// For mixes whose first input is the original soundtrack: that input decides the length, and a dub
// running past it is cut there.
constexpr std::string_view kAmixFirst = "normalize=0:duration=first:dropout_transition=0";
// A smaller gain would be printed as 0.000 with three decimals, so the filter is left out.
constexpr double kMinGainDb = 0.0005;

std::uint64_t start_sample(const MixClip& clip) {
  auto sample = std::llround(clip.start * kRate);  // halves away from zero
  return sample < 0 ? 0 : static_cast<std::uint64_t>(sample);
}

std::uint64_t played_samples(const MixClip& clip) {
  auto samples = std::llround(clip.duration / clip.tempo * kRate);
  return samples < 1 ? 1 : static_cast<std::uint64_t>(samples);
}

bool is_surround(MixLayout layout) { return layout == MixLayout::Surround51 || layout == MixLayout::Surround51Side; }

// Tells join which input becomes which channel; the two layouts differ only in the name of the
// last pair, back or side.
std::string_view surround_map(MixLayout layout) {
  return layout == MixLayout::Surround51 ? "0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-BL|5.0-BR"
                                         : "0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-SL|5.0-SR";
}

std::string volume_piece(double gain_db) {
  if (std::fabs(gain_db) < kMinGainDb) return {};
  return fmt::format(",volume={}dB", fixed_decimals(gain_db, 3));
}

std::string regular_file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool is_regular_file(const std::string& path) {
  // The error_code form makes a path that cannot be examined count as missing instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Clips that follow each other without overlap, in time order; free_at is the sample just after
// the last one.
struct Lane {
  std::uint64_t free_at = 0;
  std::vector<std::size_t> clips;
};

// First fit in time order: a clip goes to the first lane that is free at its start.
std::vector<Lane> place_on_lanes(const std::vector<MixClip>& clips) {
  std::vector<std::size_t> order(clips.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return start_sample(clips[a]) < start_sample(clips[b]); });
  std::vector<Lane> lanes;
  for (std::size_t index : order) {
    std::uint64_t start = start_sample(clips[index]);
    // A clip may start exactly where another ends. With clips at 0 to 96000, 48000 to 120000 and
    // 96000 to 150000, the first and third share lane 0 and the second gets lane 1.
    auto lane = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.free_at <= start; });
    if (lane == lanes.end()) {
      lanes.push_back({});
      lane = std::prev(lanes.end());
    }
    lane->free_at = start + played_samples(clips[index]);
    lane->clips.push_back(index);
  }
  return lanes;
}

// Makes one segment of a lane: the silence since `cursor`, the sample where the lane's previous
// clip ended, followed by the clip. The start must not lie before the cursor, since the difference
// is unsigned; place_on_lanes ensures this.
std::string clip_chain(const MixClip& clip, std::size_t index, double gain_db, std::uint64_t cursor) {
  std::uint64_t n = played_samples(clip);
  double played = clip.duration / clip.tempo;
  // Half the played time at most, so the two fades never overlap: a 0.02 s clip fades for 0.01 s
  // at each end.
  double fade = std::min(played * 0.5, 0.015);
  std::string chain = fmt::format("amovie=filename={},aresample={},aformat=sample_fmts=fltp:channel_layouts=mono",
                                  mix_graph_path(clip.path), kRate);
  if (std::fabs(clip.tempo - 1) > 0.000001) chain += fmt::format(",atempo={}", fixed_decimals(clip.tempo, 6));
  chain += volume_piece(gain_db);
  // The fades come after atempo because their times are in played seconds. Padding and then
  // trimming to n samples fixes the length even if resampling or the tempo change comes out
  // slightly off; otherwise each later clip in the lane would shift.
  chain += fmt::format(",afade=t=in:st=0:d={0},afade=t=out:st={1}:d={0},apad=whole_len={2},atrim=end_sample={2}",
                       fixed_decimals(fade, 4), fixed_decimals(played - fade, 4), n);
  std::uint64_t start = start_sample(clip);
  // The "S" makes the delay a count of samples: a cursor of 96000 and a start of 120000 give
  // 24000S.
  if (start != cursor) chain += fmt::format(",adelay={}S:all=1", start - cursor);
  // Timestamps are rebuilt from the sample count, so each segment starts at zero for concat.
  chain += fmt::format(",asetpts=N/SR/TB[c{}]", index);
  return chain;
}

// The lanes' clip chains and lane lines, then the dub bus.
void append_dub(std::vector<std::string>& lines, const MixPlan& plan, const std::vector<double>& gains) {
  std::vector<Lane> lanes = place_on_lanes(plan.clips);
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    std::uint64_t cursor = 0;
    for (std::size_t index : lanes[k].clips) {
      lines.push_back(clip_chain(plan.clips[index], index, gains[index], cursor));
      cursor = start_sample(plan.clips[index]) + played_samples(plan.clips[index]);
    }
    std::string labels = filter_label_list(lanes[k].clips);
    // concat needs at least two segments, so a lone clip is passed through under the lane's label.
    if (lanes[k].clips.size() == 1) {
      lines.push_back(fmt::format("{}anull[lane{}]", labels, k));
    } else {
      lines.push_back(fmt::format("{}concat=n={}:v=0:a=1[lane{}]", labels, lanes[k].clips.size(), k));
    }
  }
  std::string lane_labels = lane_label_list(lanes.size());
  std::string mixer =
      lanes.size() == 1 ? std::string("anull") : fmt::format("amix=inputs={}:{}", lanes.size(), kAmixLongest);
  lines.push_back(fmt::format("{}{},{}[dub]", lane_labels, mixer, kLimiter));
}

void append_output(std::vector<std::string>& lines, const MixPlan& plan) {
  std::string name(ffmpeg_layout_name(plan.layout));
  // Fills a mix that ends early with silence up to the plan's duration.
  std::string tail = fmt::format("apad=whole_dur={}[out]", fixed_decimals(plan.duration, 3));
  std::string original =
      fmt::format("[0:a:{}]aresample={},aformat=sample_fmts=fltp:channel_layouts={}", plan.audio_stream, kRate, name);
  std::string duck = gain_steps_expression(duck_intervals(plan.clips, kOriginalDuck), plan.duck_db, kOriginalDuck.ramp);
  bool stems = plan.stems.has_value();

  if (!is_surround(plan.layout)) {
    // The dub bus is mono; for stereo it is copied to both sides.
    std::string to_output = plan.layout == MixLayout::Mono ? "anull" : "pan=stereo|FL=c0|FR=c0";
    if (!plan.keep_original) {
      lines.push_back(fmt::format("[dub]{},{}", to_output, tail));
    } else if (stems) {
      for (std::string& chain : stem_chains(plan, name)) lines.push_back(std::move(chain));
      lines.push_back(fmt::format("[dub]{}[dubbed]", to_output));
      // With stems the original stream is not read at all: the background and the ducked dialogue
      // take its place.
      lines.push_back(fmt::format("[bg][dlg][dubbed]amix=inputs=3:{},{},{}", kAmixLongest, kLimiter, tail));
    } else {
      lines.push_back(fmt::format("{},{}[orig]", original, duck));
      lines.push_back(fmt::format("[dub]{}[dubbed]", to_output));
      lines.push_back(fmt::format("[orig][dubbed]amix=inputs=2:{},{},{}", kAmixFirst, kLimiter, tail));
    }
    return;
  }
  if (!plan.keep_original) {
    // Only the centre is given a source, so the other five channels are silent.
    lines.push_back(fmt::format("[dub]pan={}|FC=c0,{}", name, tail));
    return;
  }
  // Only the centre, s2, is replaced below; the other channels of the original reach the output
  // without ducking or limiting.
  std::string split = fmt::format("{},channelsplit=channel_layout={}[s0][s1][s2][s3][s4][s5]", original, name);
  std::string join =
      fmt::format("[s0][s1][fcm][s3][s4][s5]join=inputs=6:channel_layout={}:map={},{}", name, surround_map(plan.layout), tail);
  lines.push_back(split);
  if (stems) {
    // Each labelled output has to be consumed, so the original centre, unused when stems replace
    // it, goes to a sink.
    lines.push_back("[s2]anullsink");
    for (std::string& chain : stem_chains(plan, "mono")) lines.push_back(std::move(chain));
    // The stems' length need not match the original's, so the new centre is padded by itself
    // before it is joined with the other channels.
    lines.push_back(fmt::format("[bg][dlg][dub]amix=inputs=3:{},{},apad=whole_dur={}[fcm]", kAmixLongest, kLimiter,
                                fixed_decimals(plan.duration, 3)));
  } else {
    lines.push_back(fmt::format("[s2]{}[fcd]", duck));
    // The ducked centre comes first and sets the length, which keeps it equal to the other five
    // channels.
    lines.push_back(fmt::format("[fcd][dub]amix=inputs=2:{},{}[fcm]", kAmixFirst, kLimiter));
  }
  lines.push_back(join);
}

}  // namespace

std::string escape_filter_path(std::string_view text, std::string_view characters) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (characters.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string mix_graph_path(std::string_view path) {
  std::string text(path);
#ifdef _WIN32
  // A Windows path's separators become "/"; on Linux "\" is a character of a name and is
  // escaped like the others.
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  // The order matters: the second pass must also escape the backslashes added by the first. C:/a
  // becomes C\:/a and then C\\:/a.
  return escape_filter_path(escape_filter_path(text, "\\':"), "\\'[],;");
}

std::string stem_input_chain(std::string_view wav_path, std::string_view layout_name, double gain_db) {
  return fmt::format("amovie=filename={},aresample={},aformat=sample_fmts=fltp:channel_layouts={}{}",
                     mix_graph_path(wav_path), kRate, layout_name, volume_piece(gain_db));
}

// Needs plan.stems to be set. The dialogue level is negated into a depth, so -60 mutes the
// leftover speech under the lines, while between them it plays at full level.
std::vector<std::string> stem_chains(const MixPlan& plan, std::string_view layout_name) {
  const StemSource& stems = *plan.stems;
  return {
      fmt::format("{}[bg]", stem_input_chain(stems.background, layout_name, plan.levels.background_db)),
      fmt::format("{},{}[dlg]", stem_input_chain(stems.dialogue, layout_name, 0),
                  gain_steps_expression(duck_intervals(plan.clips, kDialogueDuck), -plan.levels.dialogue_db,
                                        kDialogueDuck.ramp)),
  };
}

std::string filter_label_list(std::span<const std::size_t> indices) {
  std::string labels;
  for (std::size_t i : indices) labels += fmt::format("[c{}]", i);
  return labels;
}

std::string lane_label_list(std::size_t lanes) {
  std::string labels;
  for (std::size_t k = 0; k < lanes; ++k) labels += fmt::format("[lane{}]", k);
  return labels;
}

Result<std::string> mix_graph_text(const MixPlan& plan) {
  if (auto valid = validate_mix_plan(plan); !valid) return fail(valid.error());
  if (!is_regular_file(plan.source)) return fail("The original video or audio file is missing.");
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    if (!is_regular_file(plan.clips[i].path)) {
      return fail(fmt::format("The audio for line {} is missing ({}). Generate it again.", i + 1,
                              regular_file_name(plan.clips[i].path)));
    }
  }
  std::vector<double> corrections(plan.clips.size(), 0.0);
  // Without kept stems there is nothing to match against, so the corrections stay 0 and the lines
  // get only the dub level.
  if (plan.keep_original && plan.stems) {
    for (auto [path, name] : {std::pair{&plan.stems->dialogue, "dialogue"}, std::pair{&plan.stems->background, "background"}}) {
      if (!is_regular_file(*path)) return fail(fmt::format("The separated {} is missing. Separate the soundtrack again.", name));
    }
    auto measured = line_gain_corrections(plan, plan.stems->dialogue);
    if (!measured) return fail(measured.error());
    corrections = std::move(*measured);
  }
  std::vector<double> gains;
  gains.reserve(corrections.size());
  // The 12 dB limit covers the correction alone; with a dub level of 12 the sum can reach 24 dB.
  for (double correction : corrections) gains.push_back(correction + plan.levels.dub_db);

  std::vector<std::string> lines;
  append_dub(lines, plan, gains);
  append_output(lines, plan);
  std::string script;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) script += ";\n";
    script += lines[i];
  }
  script += '\n';
  return script;
}

Status build_mix_graph(const MixPlan& plan, const std::filesystem::path& script_path) {
  // The file is written only once the whole text exists, so a plan that fails leaves the script
  // path untouched.
  auto script = mix_graph_text(plan);
  if (!script) return fail(script.error());
  if (auto written = write_file_atomically(script_path, *script); !written) {
    return fail(fmt::format("Failed to prepare the mix: {}", written.error()));
  }
  return ok();
}

}  // namespace quillora
