// The diarization program's lines (turns, progress, the rest), the sorted and renumbered
// answer, and the option file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "diarization.h"

namespace quillora::testing {
namespace {

// An empty `turn` means the line must be refused. A filled one must match in both times and in the
// numeric id behind "speaker_".
struct LineCase {
  const char* line;
  std::optional<RawSpeakerTurn> turn;
};

class SpeakerLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SpeakerLine, IsATurnOnlyWithFourValidPieces) {
  // Comparing the optionals covers both outcomes at once: an empty one equals only another empty
  // one, so a turn read from a bad line fails just as a wrong time does.
  EXPECT_EQ(parse_speaker_line(GetParam().line), GetParam().turn) << GetParam().line;
}

// 4294967295 is 2^32 - 1, the largest id that fits the unsigned 32-bit field. The next number has
// to be refused, because wrapping would turn it into speaker 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, SpeakerLine,
    ::testing::Values(LineCase{"12.480 -- 15.020 speaker_3", RawSpeakerTurn{12.48, 15.02, 3}},
                      LineCase{"0.000 -- 2.500 speaker_1", RawSpeakerTurn{0.0, 2.5, 1}},
                      LineCase{"  1   --\t2 speaker_0  ", RawSpeakerTurn{1, 2, 0}},
                      LineCase{"0 -- 1 speaker_4294967295", RawSpeakerTurn{0, 1, 4294967295u}},
                      // Not turns: an empty turn, a negative start, a bad speaker, a single
                      // dash, a fifth piece, an id beyond 32 bits, times that are no numbers.
                      LineCase{"3.0 -- 3.0 speaker_0", std::nullopt}, LineCase{"-1 -- 2 speaker_0", std::nullopt},
                      LineCase{"1 -- 2 speaker_x", std::nullopt}, LineCase{"1 - 2 speaker_0", std::nullopt},
                      LineCase{"1 -- 2 speaker_0 extra", std::nullopt},
                      LineCase{"0 -- 1 speaker_4294967296", std::nullopt}, LineCase{"0 -- 1 speaker_", std::nullopt},
                      LineCase{"0 -- 1 speaker_-1", std::nullopt}, LineCase{"0 -- inf speaker_1", std::nullopt},
                      LineCase{"nan -- 1 speaker_1", std::nullopt}, LineCase{"a -- 1 speaker_1", std::nullopt},
                      LineCase{"0 -- 1 Speaker_1", std::nullopt}, LineCase{"", std::nullopt}));

// Feeds lines to one reader and records what it reported.
struct ReadStream {
  // Kept in the order of the calls, so a repeated or falling percentage shows up as an extra
  // element.
  std::vector<std::int32_t> reported;
  DiarizationOutput output;
};

// The callback writes into `read` by reference, so `read` is declared before the reader and
// outlives it. The output is taken after the last line, when turns and other lines are complete.
ReadStream read_lines(const std::vector<std::string>& lines) {
  ReadStream read;
  DiarizationOutputReader reader([&read](std::int32_t percentage) { read.reported.push_back(percentage); });
  for (const auto& line : lines) reader.on_line(line);
  read.output = reader.output();
  return read;
}

TEST(DiarizationOutputReader, ReportsEachStreamsRisingWholePercentagesAndNeverHundred) {
  // 42.7 is cut to 42; 42.9 gives 42 again and 40 is lower, so neither is reported; 100 is held at
  // 99; the closing 0 is no rise.
  ReadStream read = read_lines({"progress 42.7%", "progress 42.9%", "progress 40%", "progress 100%", "progress 0%"});
  EXPECT_EQ(read.reported, (std::vector<std::int32_t>{42, 99}));
  EXPECT_TRUE(read.output.other_lines.empty());

  // Zero is the starting point and not a rise, so neither it nor a negative value is reported.
  EXPECT_TRUE(read_lines({"progress 0%", "progress -5%"}).reported.empty());
  EXPECT_EQ(read_lines({"progress 250%"}).reported, std::vector<std::int32_t>{99});
  // Blanks around the number and a trailing carriage return do not make the line unreadable.
  EXPECT_EQ(read_lines({"  progress  7 %\r"}).reported, std::vector<std::int32_t>{7});
}

TEST(DiarizationOutputReader, KeepsUnreadableProgressAndOtherLinesInOrder) {
  // These progress lines lack a finite number or the percent sign, so they are kept as text, as is
  // the turn of no length. The valid turn goes to `turns` alone, "Done" loses its line ending and
  // the empty line is dropped.
  ReadStream read = read_lines({"Started", "progress abc%", "progress inf%", "progress nan%", "progress %",
                                "progress 5", "0.5 -- 1.5 speaker_2", "3.0 -- 3.0 speaker_0", "Done\r\n", ""});
  EXPECT_TRUE(read.reported.empty());
  EXPECT_EQ(read.output.other_lines,
            (std::vector<std::string>{"Started", "progress abc%", "progress inf%", "progress nan%", "progress %",
                                      "progress 5", "3.0 -- 3.0 speaker_0", "Done"}));
  EXPECT_EQ(read.output.turns, (std::vector<RawSpeakerTurn>{{0.5, 1.5, 2}}));
}

TEST(DiarizationOutputReader, ReplacesInvalidBytesInKeptLines) {
  // The byte 0xFF can't occur in UTF-8. It is replaced by U+FFFD, which is the three bytes EF BF
  // BD, and the text around it stays.
  ReadStream read = read_lines({std::string("bad \xff byte")});
  EXPECT_EQ(read.output.other_lines, std::vector<std::string>{"bad \xEF\xBF\xBD byte"});
}

TEST(SortSpeakerTurns, SortsByStartAndNumbersSpeakersByFirstAppearance) {
  auto sorted = sort_speaker_turns({{0.0, 2.5, 1}, {1.2, 3.0, 0}, {2.6, 4.0, 1}});
  EXPECT_EQ(sorted, (std::vector<SpeakerTurn>{
                        {0.0, 2.5, "speaker_001"}, {1.2, 3.0, "speaker_002"}, {2.6, 4.0, "speaker_001"}}));

  // Out of order, with gaps in the program's ids; equal starts keep their reading order.
  sorted = sort_speaker_turns({{5, 6, 9}, {2, 3, 7}, {0, 1, 0}, {2, 4, 9}});
  // Numbers are given after sorting. Id 9 is read first but starts at 5 and at 2; id 7 also starts
  // at 2 and was read before that second turn, so 7 becomes 002 and 9 becomes 003.
  EXPECT_EQ(sorted, (std::vector<SpeakerTurn>{
                        {0, 1, "speaker_001"}, {2, 3, "speaker_002"}, {2, 4, "speaker_003"}, {5, 6, "speaker_003"}}));
  EXPECT_TRUE(sort_speaker_turns({}).empty());
}

TEST(SortSpeakerTurns, WritesFourDigitsFromTheThousandthSpeaker) {
  std::vector<RawSpeakerTurn> turns;
  for (std::uint32_t i = 0; i < 1000; ++i) turns.push_back({static_cast<double>(i), i + 0.5, i});
  auto sorted = sort_speaker_turns(turns);
  // Index 998 is the 999th speaker and the last to fit three digits. The padding is a minimum
  // width, so the next name grows to four digits.
  EXPECT_EQ(sorted[998].speaker, "speaker_999");
  EXPECT_EQ(sorted[999].speaker, "speaker_1000");
}

TEST(SpeakerTurnsJson, HasStartEndAndSpeakerInThatOrder) {
  Json json = speaker_turns_json({{0.5, 1.25, "speaker_001"}});
  // Compared as text, because the order of the keys and the spelling of the numbers are part of
  // the check.
  EXPECT_EQ(json_text(json), R"([{"start":0.5,"end":1.25,"speaker":"speaker_001"}])");
}

struct ConfigCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores,
  // and must differ from case to case.
  const char* name;
  std::optional<std::uint32_t> num_speakers;
  std::optional<float> threshold;
  const char* last_line;
};

class DiarizationConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DiarizationConfig, EndsWithTheClusteringLine) {
  const ConfigCase& c = GetParam();
  EXPECT_EQ(diarization_config(c.num_speakers, c.threshold, 6),
            std::string("--segmentation.pyannote-model=model/segmentation.onnx\n"
                        "--segmentation.num-threads=6\n"
                        "--embedding.model=model/embedding.onnx\n"
                        "--embedding.num-threads=6\n") +
                c.last_line + "\n");
}

// A speaker count settles the last line alone: 3 speakers with threshold 0.5 give num-clusters=3
// and no threshold. With neither given the threshold is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiarizationConfig,
    ::testing::Values(ConfigCase{"NeitherGiven", std::nullopt, std::nullopt, "--clustering.cluster-threshold=1"},
                      ConfigCase{"Threshold", std::nullopt, 0.5f, "--clustering.cluster-threshold=0.5"},
                      ConfigCase{"SpeakersWinOverThreshold", 3u, 0.5f, "--clustering.num-clusters=3"},
                      ConfigCase{"SpeakersAlone", 12u, std::nullopt, "--clustering.num-clusters=12"},
                      ConfigCase{"TinyThreshold", std::nullopt, 1e-7f, "--clustering.cluster-threshold=0.0000001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThresholdText, IsTheShortestFixedTextThatReadsBackAsTheSameFloat) {
  EXPECT_EQ(threshold_text(1.0f), "1");
  EXPECT_EQ(threshold_text(0.5f), "0.5");
  EXPECT_EQ(threshold_text(0.1f), "0.1");  // not 0.100000001
  EXPECT_EQ(threshold_text(1e-7f), "0.0000001");
  EXPECT_EQ(threshold_text(1.1f), "1.1");
  EXPECT_EQ(threshold_text(250.0f), "250");
  EXPECT_EQ(threshold_text(123.25f), "123.25");
  EXPECT_EQ(threshold_text(0.001f), "0.001");
  // No float is exactly 1e20. The shortest digits that still read back as the nearest one are a 1,
  // and zeros fill the remaining places.
  EXPECT_EQ(threshold_text(1e20f), "100000000000000000000");
  // About 1.4e-45, so the fixed form needs some 45 places after the point, the longest fraction a
  // float can ask for.
  float smallest = std::numeric_limits<float>::denorm_min();
  std::string text = threshold_text(smallest);
  EXPECT_EQ(text.find('e'), std::string::npos);
  EXPECT_EQ(std::strtof(text.c_str(), nullptr), smallest);
}

}  // namespace
}  // namespace quillora::testing
