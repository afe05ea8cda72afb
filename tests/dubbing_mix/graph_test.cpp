// The mix's filter graph: lanes, clip chains, the dub bus, the six output forms and paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_chunks.h"
#include "dubbing_mix.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

// Splits the script into its filter chains without their separators. A semicolon counts as a break
// when a newline follows it. The script must end in a newline, as graph() expects: otherwise `end`
// stays npos and compare throws.
std::vector<std::string> lines_of(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find(";\n", at);
    // The last chain has no semicolon after it, so its end is the plain newline.
    if (end == std::string::npos) end = script.find('\n', at);
    lines.push_back(script.substr(at, end - at));
    // Skips two characters after a semicolon break and one after the final newline.
    at = end + (script.compare(end, 2, ";\n") == 0 ? 2 : 1);
  }
  return lines;
}

class Graph : public ::testing::Test {
 protected:
  // A plan over files that exist: the source and one WAV per clip (the WAVs are only read
  // when the dub is matched to the stems).
  MixPlan plan(std::vector<MixClip> clips, MixLayout layout = MixLayout::Stereo, bool keep_original = false) {
    // One letter is enough, because these tests check the text of the graph and need the file
    // merely to exist.
    write_file(dir_ / "film.mkv", "x");
    MixPlan p;
    p.source = (dir_ / "film.mkv").string();
    p.layout = layout;
    p.duration = 60;
    p.duck_db = 12;
    p.keep_original = keep_original;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      // Replaces whatever path the test gave, which is why the tests write clips with an empty
      // one. Files count from 0: l0.wav, l1.wav.
      clips[i].path = (dir_ / ("l" + std::to_string(i) + ".wav")).string();
      write_file(clips[i].path, "x");
    }
    p.clips = std::move(clips);
    return p;
  }

  std::vector<std::string> graph(const MixPlan& p) {
    auto text = mix_graph_text(p);
    EXPECT_TRUE(text.has_value()) << text.error();
    // A separator after the last chain would announce one more chain.
    EXPECT_TRUE(text->ends_with("\n") && !text->ends_with(";\n"));
    return lines_of(text.value_or(""));
  }

  // Clip i's path in the escaped form in which it appears in the graph.
  std::string path(std::size_t i) { return mix_graph_path((dir_ / ("l" + std::to_string(i) + ".wav")).string()); }

  TempDir dir_;
};

// At 48 kHz the 2 s clip is 96000 samples and its start at 1.5 s is a delay of 72000. Padding and
// then trimming to 96000 fixes the length whatever the file holds. The closing fade starts at 2 -
// 0.015 = 1.985.
TEST_F(Graph, OneClipChainLaneAndBus) {
  auto lines = graph(plan({{"", 1.5, 2}}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "amovie=filename=" + path(0) +
                          ",aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono"
                          ",afade=t=in:st=0:d=0.0150,afade=t=out:st=1.9850:d=0.0150,apad=whole_len=96000,"
                          "atrim=end_sample=96000,adelay=72000S:all=1,asetpts=N/SR/TB[c0]");
  // With a single input there is nothing to join, so anull passes it on; the bus does the same for
  // a single lane.
  EXPECT_EQ(lines[1], "[c0]anull[lane0]");
  // The limit 0.891251 is -1 dB, 10^(-1/20).
  EXPECT_EQ(lines[2], "[lane0]anull,alimiter=limit=0.891251:level=0:latency=1[dub]");
  EXPECT_EQ(lines[3], "[dub]pan=stereo|FL=c0|FR=c0,apad=whole_dur=60.000[out]");
}

// Two fades of 0.015 s do not fit into 0.02 s, so each gets 0.01 s and the second starts where the
// first ends. The clip is 0.02 * 48000 = 960 samples.
TEST_F(Graph, ShortClipsFadeForHalfTheirLength) {
  auto lines = graph(plan({{"", 0, 0.02}}));
  EXPECT_NE(lines[0].find("afade=t=in:st=0:d=0.0100,afade=t=out:st=0.0100:d=0.0100,apad=whole_len=960,"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find("adelay"), std::string::npos) << "a lane's first clip at 0 needs no delay";
}

TEST_F(Graph, LanesFirstFitInTimeOrder) {
  // Clip 0 at 0-2 s, clip 1 overlapping at 1-3 s (lane 1), clip 2 at 2 s right after clip 0
  // (back on lane 0, no delay), clip 3 listed last but at the same start as clip 1.
  auto lines = graph(plan({{"", 0, 2}, {"", 1, 2}, {"", 2, 1}, {"", 1, 0.5}}));
  std::vector<std::string> lane_lines;
  for (const auto& line : lines) {
    // The bus chain names the lanes as well, as its inputs, and is kept out by its [dub] label.
    if (line.find("[lane") != std::string::npos && line.find("[dub]") == std::string::npos) lane_lines.push_back(line);
  }
  // Clip 3 starts at 1 s while clips 0 and 1 are both still playing, so it needs a third lane.
  // With equal starts the clip listed first is placed first.
  ASSERT_EQ(lane_lines.size(), 3u);
  EXPECT_EQ(lane_lines[0], "[c0][c2]concat=n=2:v=0:a=1[lane0]");
  EXPECT_EQ(lane_lines[1], "[c1]anull[lane1]");
  EXPECT_EQ(lane_lines[2], "[c3]anull[lane2]");
  // The bus comes just before the output chain. With normalize=0 the lanes are summed at full
  // level, so overlapping lines can exceed the limit and the limiter follows the sum.
  EXPECT_EQ(lines[lines.size() - 2],
            "[lane0][lane1][lane2]amix=inputs=3:normalize=0:duration=longest:dropout_transition=0,"
            "alimiter=limit=0.891251:level=0:latency=1[dub]");
  // Finds a clip's chain by its closing label, because chains are grouped by lane and not by clip
  // number.
  auto chain_of = [&](int i) {
    for (const auto& line : lines) {
      if (line.ends_with("[c" + std::to_string(i) + "]")) return line;
    }
    return std::string();
  };
  EXPECT_EQ(chain_of(2).find("adelay"), std::string::npos) << "starts where clip 0 ends";
  // Clip 1 opens its lane, so its delay counts from 0: 1 s is 48000 samples.
  EXPECT_NE(chain_of(1).find(",adelay=48000S:all=1,"), std::string::npos);
}

TEST_F(Graph, AThirdClipReturnsToTheFirstLane) {
  auto lines = graph(plan({{"", 0, 2}, {"", 1, 2}, {"", 2, 1}}));
  // Each lane's clip chains come right before the lane: c0, c2, lane0, c1, lane1, then the bus and
  // the output.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "[c0][c2]concat=n=2:v=0:a=1[lane0]");
  EXPECT_EQ(lines[4], "[c1]anull[lane1]");
  // Cut at the first comma, which leaves the limiter out of the comparison.
  EXPECT_EQ(lines[5].substr(0, lines[5].find(',')), "[lane0][lane1]amix=inputs=2:normalize=0:duration=longest:dropout_transition=0");
}

TEST_F(Graph, TempoAndGainPiecesOnlyWhenTheyMatter) {
  struct Case {
    double tempo;
    double dub_db;
    const char* present;
    const char* absent;
  };
  // 1.0000005 and 0.0004 would print as 1.000000 and 0.000, so the filters are left out. The
  // middle case also fixes the order, tempo before volume.
  for (const Case& c : {Case{1.0000005, 0.0004, nullptr, "atempo"}, Case{1.05, -3, ",atempo=1.050000,volume=-3.000dB,", nullptr},
                        Case{1.0, 0.0004, nullptr, "volume"}}) {
    MixPlan p = plan({{"", 0, 2, c.tempo}});
    p.levels.dub_db = c.dub_db;
    std::string chain = graph(p)[0];
    if (c.present) EXPECT_NE(chain.find(c.present), std::string::npos) << chain;
    if (c.absent) EXPECT_EQ(chain.find(c.absent), std::string::npos) << chain;
  }
}

TEST_F(Graph, StereoOverTheOriginalDucksIt) {
  auto lines = graph(plan({{"", 0, 2}}, MixLayout::Stereo, true));
  ASSERT_EQ(lines.size(), 6u);
  // The clip at 0 to 2 s is padded to -0.1 and 2.2, and ramps of 0.15 s extend that to -0.25 and
  // 2.35.
  EXPECT_EQ(lines[3],
            "[0:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,asetnsamples=n=256:p=0,"
            "volume=volume='1-0.748811*(clip(min((t-(-0.250))/0.15,(2.350-t)/0.15),0,1))':eval=frame[orig]");
  EXPECT_EQ(lines[4], "[dub]pan=stereo|FL=c0|FR=c0[dubbed]");
  // The original is the first input, so duration=first ends the sum with it and apad fills up to
  // 60 s. The sum is limited again because the original is added after the dub's own limiter.
  EXPECT_EQ(lines[5],
            "[orig][dubbed]amix=inputs=2:normalize=0:duration=first:dropout_transition=0,"
            "alimiter=limit=0.891251:level=0:latency=1,apad=whole_dur=60.000[out]");
}

TEST_F(Graph, SurroundForms) {
  auto side = graph(plan({{"", 0, 2}}, MixLayout::Surround51Side, true));
  // The mixed centre [fcm] takes the place of s2; the other five channels go from the split to the
  // join unchanged.
  EXPECT_EQ(side.back(),
            "[s0][s1][fcm][s3][s4][s5]join=inputs=6:channel_layout=5.1(side):map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-SL|"
            "5.0-SR,apad=whole_dur=60.000[out]");
  EXPECT_EQ(side[3], "[0:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=5.1(side),"
                     "channelsplit=channel_layout=5.1(side)[s0][s1][s2][s3][s4][s5]");
  // Speech sits in the centre, so that channel alone is ducked.
  EXPECT_TRUE(side[4].starts_with("[s2]asetnsamples=n=256:p=0,volume=volume='1-0.748811*(")) << side[4];
  // Without the original the dub fills the centre and the other channels of the 5.1 stay silent.
  auto plain = graph(plan({{"", 0, 2}}, MixLayout::Surround51, false));
  EXPECT_EQ(plain.back(), "[dub]pan=5.1|FC=c0,apad=whole_dur=60.000[out]");
}

TEST_F(Graph, StemsReplaceTheOriginalCentreAndTheDubIsMatchedToThem) {
  MixPlan p = plan({{"", 0, 1}}, MixLayout::Surround51, true);
  // One second of silence at 16 kHz, two bytes a sample. Matching reads these files, so the
  // fixture's one-letter ones will not do; silence gives no measurable level and so no correction.
  std::string second(16000 * 2, '\0');
  ASSERT_TRUE(write_pcm16_wav(p.clips[0].path, second));
  ASSERT_TRUE(write_pcm16_wav(dir_ / "dialogue.wav", second));
  p.stems = StemSource{(dir_ / "dialogue.wav").string(), (dir_ / "background.wav").string()};
  p.levels.background_db = -6;
  // The background has not been written yet, and the error names it before a graph is made.
  auto missing = mix_graph_text(p);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "The separated background is missing. Separate the soundtrack again.");

  ASSERT_TRUE(write_pcm16_wav(dir_ / "background.wav", second));
  auto lines = graph(p);
  ASSERT_EQ(lines.size(), 9u);
  // The original centre is not used, but FFmpeg refuses a graph with an unconnected output, so it
  // ends in a sink.
  EXPECT_EQ(lines[4], "[s2]anullsink");
  EXPECT_EQ(lines[5], "amovie=filename=" + mix_graph_path(p.stems->background) +
                          ",aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono,volume=-6.000dB[bg]");
  // The default dialogue level of -60 dB removes the stem completely under the line. Its ramp is
  // 0.06 s, so -0.140 means the interval starts 0.08 s before the line, tighter than for the
  // original.
  EXPECT_TRUE(lines[6].starts_with("amovie=filename=" + mix_graph_path(p.stems->dialogue) +
                                   ",aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono,asetnsamples=n=256:p=0,"
                                   "volume=volume='1-1.000000*(clip(min((t-(-0.140))/0.06,"))
      << lines[6];
  EXPECT_EQ(lines[7], "[bg][dlg][dub]amix=inputs=3:normalize=0:duration=longest:dropout_transition=0,"
                      "alimiter=limit=0.891251:level=0:latency=1,apad=whole_dur=60.000[fcm]");

  // Without the original, missing stems play no part.
  p.keep_original = false;
  std::filesystem::remove(dir_ / "background.wav");
  EXPECT_TRUE(mix_graph_text(p).has_value());
}

// Faults are added without repairing the earlier ones, which shows the order of the checks: no
// lines, then the source, then the line files. The message counts lines from 1, while the file
// names count from 0.
TEST_F(Graph, MissingFilesAreNamedBeforeAnythingIsWritten) {
  MixPlan p = plan({{"", 0, 1}, {"", 2, 1}});
  std::filesystem::remove(p.clips[1].path);
  auto missing_line = build_mix_graph(p, dir_ / "graph.ffgraph");
  ASSERT_FALSE(missing_line.has_value());
  EXPECT_EQ(missing_line.error(), "The audio for line 2 is missing (l1.wav). Generate it again.");
  std::filesystem::remove(p.source);
  EXPECT_EQ(build_mix_graph(p, dir_ / "graph.ffgraph").error(), "The original video or audio file is missing.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "graph.ffgraph"));
  p.clips.clear();
  EXPECT_EQ(build_mix_graph(p, dir_ / "graph.ffgraph").error(), "There are no dubbed lines to mix yet.");
}

// Two rounds of escaping: the colon matters to the filter argument and becomes \:, whose backslash
// is then doubled for the graph. A comma matters to the graph alone and gets one backslash. A
// quote matters to both and ends with three.
TEST(GraphPaths, EscapedForTheArgumentThenTheGraph) {
  EXPECT_EQ(mix_graph_path("C:/a,b.wav"), "C\\\\:/a\\,b.wav");
  EXPECT_EQ(mix_graph_path("/p/it's [x];y.wav"), "/p/it\\\\\\'s \\[x\\]\\;y.wav");
}

TEST(GraphPaths, FfmpegReadsAPathHoldingEveryEscapedCharacter) {
  TempDir dir;
  // A Linux file name may hold all of these characters, the colon and the backslash included.
  auto odd = dir / "a[b],c;d'e:f\\g.wav";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=1", "-ac", "1",
                          odd.string()}));
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "3", (dir / "film.wav").string()}));
  MixPlan p;
  p.source = (dir / "film.wav").string();
  p.layout = MixLayout::Mono;
  p.duration = 3;
  p.keep_original = false;
  // The line starts at 1 s in a film of 3 s, so the mix has to pad on both sides of it.
  p.clips = {MixClip{odd.string(), 1, 1}};
  ASSERT_TRUE(build_mix_graph(p, dir / "graph.ffgraph"));
  ASSERT_TRUE(make_media({"-i", p.source, "-filter_complex_script", (dir / "graph.ffgraph").string(), "-map", "[out]",
                          "-t", "3.000", "-f", "wav", (dir / "out.wav").string()}));
  auto out = read_wav(dir / "out.wav");
  ASSERT_TRUE(out.has_value()) << out.error().text;
  EXPECT_EQ(out->sample_rate, 48000u);
  // Samples summed over the channels: 144000 holds for 3 s of mono, while stereo would give twice
  // that.
  EXPECT_EQ(out->data_len / (out->bits_per_sample / 8), 3u * 48000);
}

}  // namespace
}  // namespace quillora::testing
