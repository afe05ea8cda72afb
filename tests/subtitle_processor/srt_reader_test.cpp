// Reading SRT text into the engine's cues through the back end's SRT reader.
#include "subtitle_processor/cue.h"

#include <gtest/gtest.h>

namespace quillora::cleanup {
namespace {

// Gives SRT text to read_srt_cues and compares the returned cues whole, so text, times and number
// must all agree. Input that cannot be read as a cue is expected to give fewer cues or an empty
// list, not an error.
struct ReadCase {
  const char* name;
  std::string input;
  // A row's braces fill a cue as text, start in ms, end in ms and number. The number counts cues
  // from 1 by position and ignores the file's own index: inputs indexed 7, +3 and 4294967296 all
  // give 1.
  std::vector<CleanupCue> expected;
};

class ReadSrt : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSrt, ReadsTheBlocksItCan) { EXPECT_EQ(read_srt_cues(GetParam().input), GetParam().expected); }

// 00:01:02.003 is 60,000 + 2,000 + 3 = 62,003 ms. Fields have no upper limit, so 99:99:99,999 is
// added up as it stands to 362,439,999 ms. Trimming works on the whole text: "  a  \n  b  " loses
// its outer spaces and keeps those around the line feed. A blank line inside a cue vanishes, but
// the lines on both sides stay separate here. The byte order mark is a literal of its own because
// its last hex escape would otherwise swallow the digit 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSrt,
    ::testing::Values(
        ReadCase{"empty", "", {}},
        ReadCase{"text_without_index_or_timing", "Hello there\nGeneral\n", {}},
        ReadCase{"plain_block", "1\n00:00:01,000 --> 00:00:02,500\nHi\n", {{"Hi", 1000, 2500, 1}}},
        ReadCase{"crlf_and_no_final_terminator", "7\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\nB",
                 {{"A\nB", 1000, 2000, 1}}},
        ReadCase{"trailing_words_after_time", "1\n00:00:01,000 --> 00:00:02,000 X1:10\nHi\n\n",
                 {{"Hi", 1000, 2000, 1}}},
        ReadCase{"point_before_milliseconds", "1\n00:01:02.003 --> 01:00:00.000\nHi\n", {{"Hi", 62003, 3600000, 1}}},
        ReadCase{"no_milliseconds", "1\n00:00:01 --> 00:00:02\nHi\n", {{"Hi", 1000, 2000, 1}}},
        ReadCase{"timing_without_index", "00:00:01,000 --> 00:00:02,000\nHi\n", {{"Hi", 1000, 2000, 1}}},
        ReadCase{"blank_text_lines_give_no_cue", "1\n00:00:01,000 --> 00:00:02,000\n   \n", {}},
        ReadCase{"inner_spaces_kept_whole_text_trimmed", "1\n00:00:01,000 --> 00:00:02,000\n  a  \n  b  \n",
                 {{"a  \n  b", 1000, 2000, 1}}},
        ReadCase{"plus_index", "+3\n00:00:01,000 --> 00:00:02,000\nHi\n", {{"Hi", 1000, 2000, 1}}},
        ReadCase{"index_past_32_bits_still_a_number", "4294967296\n00:00:01,000 --> 00:00:02,000\nHi\n",
                 {{"Hi", 1000, 2000, 1}}},
        ReadCase{"junk_before_timing_ignored", "2\nnoise\n00:00:01,000 --> 00:00:02,000\nHi\n",
                 {{"Hi", 1000, 2000, 1}}},
        ReadCase{"stray_number_before_a_blank_line", "2\n\n00:00:01,000 --> 00:00:02,000\nHi\n",
                 {{"Hi", 1000, 2000, 1}}},
        ReadCase{"malformed_timing_only", "1\n00:00:01,000 --> soon\nHi\n", {}},
        ReadCase{"inner_blank_line_dropped_text_kept", "1\n00:00:01,000 --> 00:00:02,000\nLine one\n\nLine after blank\n",
                 {{"Line one\nLine after blank", 1000, 2000, 1}}},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nHi\n", {{"Hi", 1000, 2000, 1}}},
        ReadCase{"fields_without_range_limit", "1\n99:99:99,999 --> 99:99:99,999\nHi\n",
                 {{"Hi", 99 * 3600000LL + 99 * 60000 + 99 * 1000 + 999, 99 * 3600000LL + 99 * 60000 + 99 * 1000 + 999,
                   1}}},
        ReadCase{"two_blocks", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n",
                 {{"A", 1000, 2000, 1}, {"B", 3000, 4000, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::cleanup
