// Wrapping, sentence cutting, splitting of tall cues and the SRT text.
#include "subtitle_processor/layout.h"

#include <gtest/gtest.h>

#include "srt_helpers.h"

namespace quillora::cleanup {
namespace {

using testing::Block;
using testing::srt;

// Checks how cue text is laid out and written, from wrapping a single text up to the finished SRT.
// Wrapping and sentence cutting are tested on plain strings first; the cue tests then combine
// them, turning a list of cues into numbered blocks with times, either wrapped whole or split into
// several. Each table row carries its input, its limits and the exact expected result, so a change
// in one rule shows up under the name of its case.
struct WrapCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::size_t lines;
  std::string expected;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, PacksWordsGreedily) {
  const WrapCase& c = GetParam();
  // The line count decides whether the text's own breaks may stay; it does not cap the result,
  // which may have more lines.
  EXPECT_EQ(wrap_cue_text(c.text, c.width, c.lines), c.expected);
}

// Words fill a line up to the width, then a short word left alone at the end may get company:
// "aaaaa bbbbb c" at width 12 would leave "c" by itself, so "bbbbb" moves down to it. Lines that
// open with a dash are speaker turns and are wrapped separately, so one speaker's words never flow
// into another's line. A double dash opens no turn. A word longer than the width gets its own line
// and is not cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wrap,
    ::testing::Values(
        WrapCase{"short_text_stays", "Hello", 42, 2, "Hello"},
        WrapCase{"empty", "", 42, 2, ""},
        WrapCase{"sixty_characters_in_two_lines", "aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt",
                 42, 2, "aa bb cc dd ee ff gg hh ii jj kk ll mm nn\noo pp qq rr ss tt"},
        WrapCase{"may_exceed_line_count", "One two three four five six", 10, 2, "One two\nthree four\nfive six"},
        WrapCase{"own_line_breaks_kept_when_they_fit", "A b\nC", 42, 2, "A b\nC"},
        WrapCase{"own_breaks_dropped_when_too_many", "A\nB\nC", 42, 2, "A B C"},
        WrapCase{"empty_piece_counts_as_line", "A\n\nB", 42, 3, "A\n\nB"},
        WrapCase{"reflow_two_words_on_last_line", "aaa bbb ccc ddd e", 12, 1, "aaa bbb ccc\nddd e"},
        WrapCase{"speaker_turns_kept_when_reflowed", "- Are you coming\nwith us?\n- Yes!", 42, 2,
                 "- Are you coming with us?\n- Yes!"},
        WrapCase{"each_turn_reflowed_on_its_own", "- aaa bbb\nccc\nddd\n- e", 8, 2, "- aaa\nbbb\nccc ddd\n- e"},
        WrapCase{"turn_dash_travels_with_its_word", "- Félicitations!", 10, 2, "- Félicitations!"},
        WrapCase{"en_dash_and_attached_dash_open_turns", "\u2013 One\nmore\n-Two\nthree\n- Go", 42, 2,
                 "\u2013 One more\n-Two three\n- Go"},
        WrapCase{"double_dash_does_not_open_a_turn", "Wait\n-- no\nstop", 42, 2, "Wait -- no stop"},
        WrapCase{"reflow_moves_lone_last_word", "aaaaa bbbbb c", 12, 1, "aaaaa\nbbbbb c"},
        WrapCase{"long_word_on_its_own_line", "a supercalifragilistic b", 10, 3, "a\nsupercalifragilistic\nb"},
        WrapCase{"width_counts_characters_not_bytes", "Здравствуйте друзья", 20, 2, "Здравствуйте друзья"},
        WrapCase{"cjk_width_in_characters", "日本語の字幕 です", 10, 2, "日本語の字幕 です"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SentenceCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

class Sentences : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(Sentences, CutsAtSentenceEnds) { EXPECT_EQ(split_sentences(GetParam().text), GetParam().expected); }

// A cut needs a closing mark followed by white space, which is why "3.50" stays whole, and the
// white space itself is dropped. Known abbreviations such as "Mr." do not end a sentence, even
// with a bracket around them. Text after the last mark becomes a piece of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sentences,
    ::testing::Values(SentenceCase{"abbreviation_keeps_sentence", "Mr. Smith came. He sat down.",
                                   {"Mr. Smith came.", "He sat down."}},
                      SentenceCase{"decimal_point", "It costs 3.50 dollars. Yes.", {"It costs 3.50 dollars.", "Yes."}},
                      SentenceCase{"line_feed_after_mark", "Hi!\nGo?", {"Hi!", "Go?"}},
                      SentenceCase{"rest_without_mark", "Stop. and then", {"Stop.", "and then"}},
                      SentenceCase{"abbreviation_inside_parentheses", "See (fig.) two. Ok.", {"See (fig.) two.", "Ok."}},
                      SentenceCase{"ellipsis_then_space", "Wait... Go.", {"Wait...", "Go."}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
  const char* name;
  std::vector<Block> cues;
  std::size_t width;
  std::size_t lines;
  // When false the cue is just wrapped and may exceed the line count; when true a cue that is too
  // tall is divided in time as well.
  bool split;
  std::vector<Block> expected;
};

class SplitLongCues : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLongCues, WritesWrappedOrSplitCues) {
  const SplitCase& c = GetParam();
  std::vector<CleanupCue> cues;
  // The number 99 is deliberately out of sequence: the output must number its blocks itself,
  // whatever the cues carry.
  for (const Block& b : c.cues) cues.push_back({b.text, b.start_ms, b.end_ms, 99});
  EXPECT_EQ(split_long_cues(cues, c.width, c.lines, c.split), srt(c.expected));
}

// Parts get equal shares of the time, whatever their length. For 1000-2001 in three parts the
// share is 1001 / 3 = 333 ms, and the last part takes the remainder so that it ends exactly at
// 2001. A 500 ms cue is too short to divide and keeps its three lines. Splitting also decides the
// fate of existing breaks: "A\nB" keeps its break with splitting on and is joined to "A B" with it
// off.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLongCues,
    ::testing::Values(
        SplitCase{"unsplit_keeps_three_lines", {{0, 3000, "One two three four five six"}}, 10, 2, false,
                  {{0, 3000, "One two\nthree four\nfive six"}}},
        SplitCase{"split_by_lines_in_halves", {{0, 3000, "One two three four five six"}}, 10, 2, true,
                  {{0, 1500, "One two\nthree four"}, {1500, 3000, "five six"}}},
        SplitCase{"unsplit_rewraps_own_breaks", {{0, 1000, "A\nB"}}, 42, 2, false, {{0, 1000, "A B"}}},
        SplitCase{"split_keeps_own_breaks_that_fit", {{0, 1000, "A\nB"}}, 42, 2, true, {{0, 1000, "A\nB"}}},
        SplitCase{"split_by_sentences", {{0, 4000, "Mr. Smith came here. He sat down."}}, 20, 1, true,
                  {{0, 2000, "Mr. Smith came here."}, {2000, 4000, "He sat down."}}},
        SplitCase{"too_short_to_split", {{0, 500, "One two three four five six"}}, 10, 2, true,
                  {{0, 500, "One two\nthree four\nfive six"}}},
        SplitCase{"last_part_ends_at_cue_end", {{1000, 2001, "aaaaaa bbbbbb cccccc"}}, 10, 1, true,
                  {{1000, 1333, "aaaaaa"}, {1333, 1666, "bbbbbb"}, {1666, 2001, "cccccc"}}},
        SplitCase{"long_word_never_cut", {{0, 1000, "Pneumonoultramicroscopic"}}, 10, 2, true,
                  {{0, 1000, "Pneumonoultramicroscopic"}}},
        SplitCase{"renumbered_from_one", {{0, 1000, "Hi"}, {3000, 4500, "Bye"}}, 42, 2, false,
                  {{0, 1000, "Hi"}, {3000, 4500, "Bye"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SrtText, WritesNumberedBlocksEachEndedByAnEmptyLine) {
  // The stored numbers 5 and 9 must not reach the output, which counts from 1.
  std::vector<CleanupCue> cues{{"Hi", 1000, 2000, 5}, {"Bye", 3000, 4500, 9}};
  EXPECT_EQ(split_long_cues(cues, 42, 2, false),
            "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n2\n00:00:03,000 --> 00:00:04,500\nBye\n\n");
  EXPECT_EQ(split_long_cues({}, 42, 2, false), "");
  // Hours are padded to two digits but not limited to them, so a time of 100 hours does not wrap
  // round.
  EXPECT_EQ(format_srt_time(100LL * 3'600'000), "100:00:00,000");
  EXPECT_EQ(format_srt_time(3'723'004), "01:02:03,004");
}

}  // namespace
}  // namespace quillora::cleanup
