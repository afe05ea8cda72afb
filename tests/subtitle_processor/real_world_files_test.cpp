// The clean-up engine on text shaped like real subtitle files: every cue the back end's
// SRT reader reads is kept with the reader's times, speakers' turns keep their line
// breaks, and only markup is taken for tags.
#include <gtest/gtest.h>

#include "srt_helpers.h"
#include "subtitle_formats.h"
#include "subtitle_processor.h"

namespace quillora {
namespace {

using cleanup::testing::Block;
using cleanup::testing::srt;

// Sends whole SRT texts through process_subtitles and compares the resulting text with the
// expected blocks as srt() writes them. The expected times are then checked a second time against
// what read_srt_text gives for the same input, which ties the engine's cues to the reader's. A row
// that turns splitting on stops before that second reading, since its expected blocks no longer
// match the input cues one to one.
struct FileCase {
  const char* name;
  std::string input;
  std::vector<Block> expected;  // the cleaned cues
  ProcessingOptions options = {};
};

ProcessingOptions one_line_split() {
  ProcessingOptions o;
  // With one line allowed per cue, a two-line dialogue has to become two cues. In the row that
  // uses this, 1000 to 3000 ms is cut at 2000, an equal half for each turn although "- Are you
  // coming?" is much longer than "- Yes!".
  o.max_lines_per_subtitle = 1;
  o.split_long_subtitles = true;
  return o;
}

class RealWorldFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(RealWorldFile, IsCleanedWithoutLosingText) {
  const FileCase& c = GetParam();
  CleanupResult result = process_subtitles(c.input, c.options);
  // The comparison covers the whole text, so numbering, time format and the empty line after each
  // block count too. srt() numbers from 1, so the input indexes -2 and 4 must come out as 2 and 3.
  EXPECT_EQ(result.text, srt(c.expected));
  // This stands before the early return and so holds for the splitting row as well: its one cue
  // becomes two blocks in the text, yet the two counts must still be equal.
  EXPECT_EQ(result.stats.final_count, result.stats.original_count) << "no cue of these files is removed";
  if (c.options.split_long_subtitles) return;  // splitting makes cues of its own

  // The cues and times are those that the back end's SRT reader reads.
  auto read = read_srt_text(c.input);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Has to stop the test on a mismatch, because the loop below uses the same index for both
  // vectors and would run past the end of the shorter one.
  ASSERT_EQ(read->size(), c.expected.size());
  for (std::size_t i = 0; i < read->size(); ++i) {
    EXPECT_EQ((*read)[i].start_ms, c.expected[i].start_ms) << "cue " << i + 1;
    EXPECT_EQ((*read)[i].end_ms, c.expected[i].end_ms) << "cue " << i + 1;
  }
}

// Two fraction digits are hundredths: 00:29:27,46 is 1,767 s plus 460 ms, and ,05 is 50 ms. The
// arrow "->" and the index -2 are still read, while the end time "soon" costs just its own cue.
// Plain lines are joined with a space, but lines that open with a dash stay apart. The long turn
// breaks after "c'est" at 35 characters, because "vraiment" would make it 44, and the second turn
// still starts a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealWorldFile,
    ::testing::Values(
        // Reading.
        FileCase{"cues_without_number_lines",
                 "00:00:01,000 --> 00:00:02,500\nFirst\n\n00:00:03,000 --> 00:00:04,000\nSecond\n",
                 {{1000, 2500, "First"}, {3000, 4000, "Second"}}},
        FileCase{"one_digit_hours",
                 "1\n0:00:01,000 --> 0:00:02,000\nA\n\n2\n0:00:03,000 --> 0:00:04,000\nB\n",
                 {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        FileCase{"two_digit_fractions", "1\n00:29:27,46 --> 00:29:29,05\nA\n", {{1'767'460, 1'769'050, "A"}}},
        FileCase{"times_without_milliseconds",
                 "1\n00:00:01 --> 00:00:02\nA\n\n2\n00:00:03 --> 00:00:04\nB\n",
                 {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        FileCase{"carriage_return_line_ends",
                 "1\r00:00:01,000 --> 00:00:02,000\rA\r\r2\r00:00:03,000 --> 00:00:04,000\rB\r",
                 {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        FileCase{"text_after_a_blank_line_inside_a_cue",
                 "1\n00:00:01,000 --> 00:00:02,000\nLine one\n\nLine after blank\n\n"
                 "2\n00:00:03,000 --> 00:00:04,000\nNext\n",
                 {{1000, 2000, "Line one Line after blank"}, {3000, 4000, "Next"}}},
        FileCase{
            "hours_of_a_hundred", "1\n100:00:01,000 --> 100:00:02,000\nLate\n", {{360'001'000, 360'002'000, "Late"}}},
        FileCase{"one_bad_cue_among_good_ones",
                 "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n-2\n00:00:03,000 -> 00:00:04,000\nTwo\n\n"
                 "3\n00:00:05,000 --> soon\nLost\n\n4\n00:00:07,000 --> 00:00:08,000\nFour\n",
                 {{1000, 2000, "One"}, {3000, 4000, "Two"}, {7000, 8000, "Four"}}},
        // Two speakers.
        FileCase{"two_speakers_keep_their_break",
                 "1\n00:00:01,000 --> 00:00:03,000\n- Are you coming?\n- Yes!\n",
                 {{1000, 3000, "- Are you coming?\n- Yes!"}}},
        FileCase{"two_speakers_no_dash_left_at_a_line_end",
                 "1\n00:00:01,000 --> 00:00:03,000\n- Super nouvelle, je l'avoue.\n- Félicitations!\n",
                 {{1000, 3000, "- Super nouvelle, je l'avoue.\n- Félicitations!"}}},
        FileCase{"two_speakers_a_turn_too_long_for_one_line",
                 "1\n00:00:01,000 --> 00:00:03,000\n- Super nouvelle, je l'avoue, c'est vraiment formidable.\n"
                 "- Félicitations!\n",
                 {{1000, 3000, "- Super nouvelle, je l'avoue, c'est\nvraiment formidable.\n- Félicitations!"}}},
        FileCase{"two_speakers_split_one_turn_a_cue",
                 "1\n00:00:01,000 --> 00:00:03,000\n- Are you coming?\n- Yes!\n",
                 {{1000, 2000, "- Are you coming?"}, {2000, 3000, "- Yes!"}},
                 one_line_split()},
        // Tags.
        FileCase{"lone_angle_brackets_are_text",
                 "1\n00:00:01,000 --> 00:00:02,000\nIf x<3 and y>1, we win.\n\n"
                 "2\n00:00:03,000 --> 00:00:04,000\nA & B <-> C\n\n"
                 "3\n00:00:05,000 --> 00:00:06,000\n2<3,5>1,4<6\n",
                 {{1000, 2000, "If x<3 and y>1, we win."}, {3000, 4000, "A & B <-> C"}, {5000, 6000, "2<3,5>1,4<6"}}},
        FileCase{"markup_is_stripped",
                 "1\n00:00:01,000 --> 00:00:02,000\n<i>x</i>\n\n"
                 "2\n00:00:03,000 --> 00:00:04,000\n<font color=\"#fff\">y</font>\n",
                 {{1000, 2000, "x"}, {3000, 4000, "y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
