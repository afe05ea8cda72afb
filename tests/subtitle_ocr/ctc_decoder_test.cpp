/*
 * Checks how the label list is built from dictionary text and how per-step scores become a string.
 * The label tests compare the whole list, because a class number is a position in it: one entry
 * too many or too few would shift each later class. The decoding tests pass a flat score array,
 * usually built by scores_for with four scores per step to match kLabels, and compare the
 * resulting text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitle_ocr/ctc_decoder.h"
#include "testsupport/temp_dir.h"

namespace quillora::subtitle {
namespace {

struct LabelsCase {
  const char* name;
  std::string dictionary;
  std::vector<std::string> labels;
};

class CtcLabels : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(CtcLabels, BlankThenDictionaryLinesThenSpace) {
  EXPECT_EQ(ctc_labels(GetParam().dictionary), GetParam().labels);
}

// The byte order mark stands in its own literal because a hex escape takes all hex digits after
// it, so a directly following "a" would become part of it. For "a\n\nb" the empty line holds class
// 2, which keeps "b" at class 3.
INSTANTIATE_TEST_SUITE_P(
    Ocr, CtcLabels,
    ::testing::Values(LabelsCase{"LastLineWithoutLineBreakCounts", "a\nb\nc", {"", "a", "b", "c", " "}},
                      LabelsCase{"FinalLineBreakAddsNoEntry", "a\nb\nc\n", {"", "a", "b", "c", " "}},
                      LabelsCase{"CarriageReturnsDropped", "a\r\nb\r\n", {"", "a", "b", " "}},
                      LabelsCase{"EmptyLineInsideKeepsItsClass", "a\n\nb", {"", "a", "", "b", " "}},
                      LabelsCase{"SpaceLineIsAClass", "a\n \nb\n", {"", "a", " ", "b", " "}},
                      LabelsCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF" "a\nb", {"", "a", "b", " "}},
                      LabelsCase{"MultiByteCharacters", "\xE4\xB8\xAD\n\xC3\xA9", {"", "\xE4\xB8\xAD", "\xC3\xA9", " "}},
                      LabelsCase{"Empty", "", {"", " "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadCtcLabels, MissingAndEmptyDictionariesNameTheFile) {
  testing::TempDir dir;
  auto missing = read_ctc_labels(dir / "none.txt");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("none.txt"), std::string::npos) << missing.error();
  // The reason from the system must reach the message, not just the file name.
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  testing::write_file(dir / "empty.txt", "");
  auto empty = read_ctc_labels(dir / "empty.txt");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("empty.txt is empty"), std::string::npos) << empty.error();

  testing::write_file(dir / "dict.txt", "x\ny");
  EXPECT_EQ(read_ctc_labels(dir / "dict.txt").value(), (std::vector<std::string>{"", "x", "y", " "}));
}

// Labels: 0 blank, 1 "a", 2 "b", 3 " ". Each step is written as its best class.
const std::vector<std::string> kLabels = {"", "a", "b", " "};

// Lays the steps out one after another: {1, 0} gives eight floats, with 0.9 at indexes 1 and 4.
// The other three classes share 0.1, so a step sums to about 1. Values in `best` must be 0 to 3,
// or the step has no winner.
std::vector<float> scores_for(const std::vector<int>& best) {
  std::vector<float> scores;
  for (int c : best)
    for (int k = 0; k < 4; ++k) scores.push_back(k == c ? 0.9f : 0.1f / 3);
  return scores;
}

struct DecodeCase {
  const char* name;
  std::vector<int> best;
  std::size_t max_labels;
  const char* text;
};

class CtcGreedyDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CtcGreedyDecode, ReadsBestClassPerStep) {
  auto scores = scores_for(GetParam().best);
  EXPECT_EQ(ctc_greedy_decode(scores, kLabels, GetParam().max_labels), GetParam().text);
}

// In {1, 0, 2, 0, 1, 0, 2} the blanks don't count towards the limit of 3: decoding ends after
// "aba", where the full text would be "abab". A space collapses like a letter, so {1, 3, 3, 2}
// holds just one.
INSTANTIATE_TEST_SUITE_P(
    Ocr, CtcGreedyDecode,
    ::testing::Values(DecodeCase{"RepeatsCollapse", {1, 1, 1, 2, 2}, 100, "ab"},
                      DecodeCase{"BlankSeparatesARepeat", {1, 0, 1}, 100, "aa"},
                      DecodeCase{"BlanksDropped", {0, 0, 1, 0, 0, 2, 0}, 100, "ab"},
                      DecodeCase{"LastClassIsSpace", {1, 3, 3, 2}, 100, "a b"},
                      DecodeCase{"OnlyBlanks", {0, 0, 0}, 100, ""},
                      DecodeCase{"NoSteps", {}, 100, ""},
                      DecodeCase{"StopsAtMaximumLength", {1, 0, 2, 0, 1, 0, 2}, 3, "aba"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CtcGreedyDecode, EqualScoresTakeTheFirstClass) {
  // Classes 1 and 2 tie at 0.4; taking the later one would give "b".
  std::vector<float> scores = {0.1f, 0.4f, 0.4f, 0.1f};
  EXPECT_EQ(ctc_greedy_decode(scores, kLabels, 10), "a");
}

TEST(CtcGreedyDecode, IncompleteLastStepIsIgnored) {
  std::vector<float> scores = scores_for({1});
  // If the three leftover scores were read as a step, class 2 would win and the text would be
  // "ab".
  scores.insert(scores.end(), {0.0f, 0.0f, 1.0f});  // three of four scores
  EXPECT_EQ(ctc_greedy_decode(scores, kLabels, 10), "a");
}

}  // namespace
}  // namespace quillora::subtitle
