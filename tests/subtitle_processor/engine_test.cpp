// The whole engine: SRT in, cleaned SRT and counters out, with the cue-level passes in
// their order behind their switches.
#include <gtest/gtest.h>

#include <thread>

#include "srt_helpers.h"
#include "subtitle_processor.h"

namespace quillora {
namespace {

using cleanup::testing::Block;
using cleanup::testing::srt;

// Every switch off and no timing rules, so that one pass at a time shows.
ProcessingOptions quiet() {
  ProcessingOptions o;
  // Switches not named here are left at their defaults. A new pass that is on by default must be
  // added to this list, or it will act in each case that builds on these options.
  o.remove_metadata = o.remove_sdh = o.remove_credits = o.remove_ads = o.remove_repetitive = false;
  o.remove_speaker_markers = o.fix_encoding = o.remove_html_tags = o.normalize_punctuation = false;
  o.fix_overlapping = false;
  // With a minimum of 0 no cue is lengthened, so short and zero-length cues keep the times a case
  // gives them.
  o.min_duration_ms = 0;
  return o;
}

// Takes a callable that edits the quiet options in place, so a case can state its own switches
// within one expression.
template <class Set>
ProcessingOptions quiet_with(Set set) {
  ProcessingOptions o = quiet();
  set(o);
  return o;
}

struct EngineCase {
  const char* name;
  ProcessingOptions options;
  std::vector<Block> input;
  std::vector<Block> expected;
  // The whole struct is compared. Counters that a case does not name stay at their defaults, so a
  // pass that counts something unexpectedly fails the case too.
  ProcessingStats stats;
};

class Engine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engine, CleansAndCounts) {
  const EngineCase& c = GetParam();
  CleanupResult result = process_subtitles(srt(c.input), c.options);
  EXPECT_EQ(result.text, srt(c.expected));
  // On a mismatch the counters are printed as JSON, which shows which one differs.
  EXPECT_EQ(result.stats, c.stats) << processing_stats_json(result.stats).dump();
}

// Five copies of a three-word phrase, more than the default limit. The engine keeps three and ends
// them with an ellipsis; the full stop goes with the dropped copies.
const std::string kLoop = "I love you I love you I love you I love you I love you.";

// Each case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores. In the fragment cases a cue of zero length, or one that starts with its
// predecessor, is folded into that predecessor: "there" at 5000-5000 joins "Hello" at 2000-4000
// and gives 2000-5000. A zero-length first cue has nothing before it and stays. In the loop case
// the second cue merely continues the collapsed phrase, so it is dropped and counted, making two
// collapsed loops.
INSTANTIATE_TEST_SUITE_P(
    Cases, Engine,
    ::testing::Values(
        EngineCase{"fragment_zero_length_folded",
                   quiet_with([](auto& o) { o.merge_untimed_fragments = true; }),
                   {{2000, 4000, "Hello"}, {5000, 5000, "there"}},
                   {{2000, 5000, "Hello there"}},
                   {.original_count = 2, .final_count = 1, .merged_fragments = 1}},
        EngineCase{"fragment_zero_length_first_cue_stays",
                   quiet_with([](auto& o) { o.merge_untimed_fragments = true; }),
                   {{1000, 1000, "A"}, {2000, 3000, "B"}},
                   {{1000, 1000, "A"}, {2000, 3000, "B"}},
                   {.original_count = 2, .final_count = 2}},
        EngineCase{"fragment_same_start_folded_and_larger_end_kept",
                   quiet_with([](auto& o) { o.merge_untimed_fragments = true; }),
                   {{1000, 2000, "A"}, {1000, 9000, "B"}},
                   {{1000, 9000, "A B"}},
                   {.original_count = 2, .final_count = 1, .merged_fragments = 1}},
        EngineCase{"fragment_sort_is_stable",
                   quiet_with([](auto& o) { o.merge_untimed_fragments = true; }),
                   {{5000, 6000, "late"}, {1000, 2000, "early"}},
                   {{1000, 2000, "early"}, {5000, 6000, "late"}},
                   {.original_count = 2, .final_count = 2}},
        EngineCase{"loop_collapsed_and_continuation_dropped",
                   quiet_with([](auto& o) { o.collapse_repeated_phrases = true; }),
                   {{0, 3000, kLoop}, {3000, 4000, "you I love you"}, {4000, 5000, "hello hello"}},
                   {{0, 3000, "I love you I love you I love you..."}, {4000, 5000, "hello hello"}},
                   {.original_count = 3, .final_count = 2, .collapsed_loops = 2}},
        EngineCase{"loop_max_repetitions_zero_acts_as_one",
                   quiet_with([](auto& o) {
                     o.collapse_repeated_phrases = true;
                     // A limit of 0 would leave nothing of the phrase, so one copy is kept: "no no
                     // no, stop!" becomes "no... stop!", and the comma after the last copy goes as
                     // well.
                     o.max_repetitions = 0;
                   }),
                   {{0, 1000, "no no no, stop!"}},
                   {{0, 1000, "no... stop!"}},
                   {.original_count = 1, .final_count = 1, .collapsed_loops = 1}},
        EngineCase{"loop_unchanged_cue_clears_phrase",
                   quiet_with([](auto& o) { o.collapse_repeated_phrases = true; }),
                   {{0, 1000, "go go go go go"}, {1000, 2000, "Stop."}, {2000, 3000, "go"}},
                   {{0, 1000, "go go go..."}, {1000, 2000, "Stop."}, {2000, 3000, "go"}},
                   {.original_count = 3, .final_count = 3, .collapsed_loops = 1}},
        EngineCase{"repetitive_keeps_max_copies",
                   quiet_with([](auto& o) {
                     o.remove_repetitive = true;
                     // Copies are compared without regard to case, so "yes!" counts as the second
                     // one. The first two cues stay and the other three are removed.
                     o.max_repetitions = 2;
                   }),
                   {{0, 1000, "Yes!"}, {1000, 2000, "yes!"}, {2000, 3000, "Yes!"}, {3000, 4000, "Yes!"},
                    {4000, 5000, "Yes!"}},
                   {{0, 1000, "Yes!"}, {1000, 2000, "yes!"}},
                   {.original_count = 5, .final_count = 2, .removed_repetitive = 3}},
        EngineCase{"repetitive_short_text_breaks_run",
                   quiet_with([](auto& o) {
                     o.remove_repetitive = true;
                     // "ok" is too short to be treated as a repetition, so the two at the end both
                     // stay even with a limit of 1. It also ends the run before it, which is why
                     // the second "Run" survives.
                     o.max_repetitions = 1;
                   }),
                   {{0, 1000, "Run"}, {1000, 2000, "ok"}, {2000, 3000, "Run"}, {3000, 4000, "ok"}, {4000, 5000, "ok"}},
                   {{0, 1000, "Run"}, {1000, 2000, "ok"}, {2000, 3000, "Run"}, {3000, 4000, "ok"}, {4000, 5000, "ok"}},
                   {.original_count = 5, .final_count = 5}},
        EngineCase{"similar_equal_texts_merge",
                   quiet_with([](auto& o) { o.merge_similar = true; }),
                   {{1000, 2000, "Hello there"}, {2500, 3000, "hello there"}},
                   {{1000, 3000, "Hello there"}},
                   {.original_count = 2, .final_count = 1, .merged_entries = 1}},
        EngineCase{"similar_not_after_5001_ms",
                   quiet_with([](auto& o) { o.merge_similar = true; }),
                   {{1000, 2000, "Hello there"}, {7001, 8000, "Hello there"}},
                   {{1000, 2000, "Hello there"}, {7001, 8000, "Hello there"}},
                   {.original_count = 2, .final_count = 2}},
        EngineCase{"similar_containment_needs_threshold",
                   quiet_with([](auto& o) {
                     o.merge_similar = true;
                     // One text containing the other is not enough, as the shared part must also
                     // be large. "Hello there" nearly fills "Hello there!" and they merge, while
                     // "Hello" has 5 of the 11 characters, under half, and stays separate.
                     o.similarity_threshold = 0.5;
                   }),
                   {{0, 1000, "Hello there"}, {1000, 2000, "Hello there!"}, {2000, 3000, "Hello"}},
                   {{0, 2000, "Hello there"}, {2000, 3000, "Hello"}},
                   {.original_count = 3, .final_count = 2, .merged_entries = 1}},
        EngineCase{"overlap_ends_before_next_with_gap",
                   quiet_with([](auto& o) { o.fix_overlapping = true; }),
                   {{1000, 3000, "A"}, {2000, 4000, "B"}},
                   {{1000, 1960, "A"}, {2000, 4000, "B"}},
                   {.original_count = 2, .final_count = 2, .fixed_timing = 1}},
        EngineCase{"overlap_keeps_one_millisecond",
                   quiet_with([](auto& o) { o.fix_overlapping = true; }),
                   {{1000, 3000, "A"}, {1020, 4000, "B"}},
                   {{1000, 1001, "A"}, {1020, 4000, "B"}},
                   {.original_count = 2, .final_count = 2, .fixed_timing = 1}},
        EngineCase{"min_duration_then_uncounted_overlap_pass",
                   quiet_with([](auto& o) {
                     o.fix_overlapping = true;
                     // The minimum first stretches A from 1100 to 1500, past the start of B at
                     // 1200. The overlap pass then pulls the end back to 40 ms before B, at 1160.
                     // A thus stays shorter than the minimum, and this second correction is not
                     // added to the timing counter.
                     o.min_duration_ms = 500;
                   }),
                   {{1000, 1100, "A"}, {1200, 2000, "B"}},
                   {{1000, 1160, "A"}, {1200, 2000, "B"}},
                   {.original_count = 2, .final_count = 2}},
        EngineCase{"min_duration_lengthens",
                   quiet_with([](auto& o) { o.min_duration_ms = 500; }),
                   {{1000, 1100, "A"}},
                   {{1000, 1500, "A"}},
                   {.original_count = 1, .final_count = 1}},
        EngineCase{"final_count_excludes_split_pieces",
                   quiet_with([](auto& o) {
                     o.split_long_subtitles = true;
                     // One cue is written as two, yet the final count is 1, because it counts cues
                     // before they are split. The number of blocks in the output can therefore be
                     // larger than this counter.
                     o.max_chars_per_line = 10;
                   }),
                   {{0, 3000, "One two three four five six"}},
                   {{0, 1500, "One two\nthree four"}, {1500, 3000, "five six"}},
                   {.original_count = 1, .final_count = 1}},
        EngineCase{"line_width_under_ten_means_ten",
                   quiet_with([](auto& o) { o.max_chars_per_line = 3; }),
                   {{0, 1000, "aaaa bbbb cccc"}},
                   {{0, 1000, "aaaa bbbb\ncccc"}},
                   {.original_count = 1, .final_count = 1}},
        EngineCase{"line_count_zero_means_one",
                   quiet_with([](auto& o) {
                     o.max_chars_per_line = 10;
                     // A line count of 0 acts as 1. The text wraps to two lines at width 10, and
                     // as each cue may hold one line, it becomes two cues of 1000 ms each.
                     o.max_lines_per_subtitle = 0;
                     o.split_long_subtitles = true;
                   }),
                   {{0, 2000, "aaaa bbbb cccc"}},
                   {{0, 1000, "aaaa bbbb"}, {1000, 2000, "cccc"}},
                   {.original_count = 1, .final_count = 1}},
        EngineCase{"text_passes_drop_and_count_with_defaults",
                   ProcessingOptions{},
                   {{0, 1000, "[MUSIC PLAYING]"}, {2000, 3000, "<i>Hi</i> there"}, {4000, 5000, "Subtitles by Anna"}},
                   {{2000, 3000, "Hi there"}},
                   {.original_count = 3, .final_count = 1, .removed_metadata = 1, .removed_credits = 1}},
        EngineCase{"collapse_runs_before_repetitive",
                   quiet_with([](auto& o) {
                     o.collapse_repeated_phrases = true;
                     o.remove_repetitive = true;
                     // The one limit serves both passes: "la la la" shrinks to a single "la...",
                     // and the second "Hey you" is removed as a copy. Each pass adds 1 to its own
                     // counter.
                     o.max_repetitions = 1;
                   }),
                   {{0, 1000, "la la la"}, {1000, 2000, "Hey you"}, {2000, 3000, "Hey you"}},
                   {{0, 1000, "la..."}, {1000, 2000, "Hey you"}},
                   {.original_count = 3, .final_count = 2, .removed_repetitive = 1, .collapsed_loops = 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Engine, InputWithoutCuesGivesEmptyTextAndZeroCounters) {
  // Three ways to have no cue: no text at all, text without a timing line, and a timing line whose
  // end time cannot be read.
  for (std::string input : {"", "just some words\nand more", "1\n00:00:01,000 --> soon\nHi\n"}) {
    CleanupResult result = process_subtitles(input);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.stats, ProcessingStats{});
  }
}

TEST(Engine, AbsentOptionsAreTheDefaults) {
  const std::string input = srt({{0, 100, "[door] <b>Hi</b>"}, {50, 2000, "Wait....."}});
  // Comparing the two calls alone would not notice a changed default, so the next line pins the
  // actual outcome.
  EXPECT_EQ(process_subtitles(input).text, process_subtitles(input, ProcessingOptions{}).text);
  // The first cue ends 40 ms before the second starts, 50 - 40 = 10, although that leaves it very
  // short. The bracketed note and the tags are gone, and five dots become three.
  EXPECT_EQ(process_subtitles(input).text, srt({{0, 10, "Hi"}, {50, 2000, "Wait..."}}));
}

TEST(Engine, InvalidUtf8IsReadLossily) {
  // 0xE9 followed by a line feed is not valid UTF-8, so it is replaced by U+FFFD, the bytes EF BF
  // BD. The quiet options keep the encoding repair from touching the word.
  CleanupResult result = process_subtitles("1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n", quiet());
  EXPECT_EQ(result.text, srt({{1000, 2000, "Caf\xEF\xBF\xBD"}}));
}

TEST(Engine, ConcurrentCallsGiveTheSameResultAsOneCall) {
  // The cues overlap by 500 ms and mix tags, accented capitals, a bracketed note and a loop, so
  // that several passes work at once in each thread.
  std::vector<Block> blocks;
  for (int i = 0; i < 200; ++i)
    blocks.push_back({i * 1000LL, i * 1000LL + 1500, i % 3 ? "<i>ÉTÉ À PARIS</i> (sighs) go go go go" : "[door]"});
  const std::string input = srt(blocks);
  ProcessingOptions options;
  options.lowercase_all_caps = options.collapse_repeated_phrases = true;
  // Computed on one thread before the others start, as the reference for all of them.
  const CleanupResult expected = process_subtitles(input, options);
  // Sized before the threads start. Each thread writes its own element, and the vector must not
  // grow meanwhile, or the references they hold would dangle.
  std::vector<CleanupResult> results(8);
  std::vector<std::thread> threads;
  // The input and options are shared by reference and only read. Capturing the loop variable this
  // way is sound because it refers to the vector's element, which outlives the iteration.
  for (auto& result : results) threads.emplace_back([&] { result = process_subtitles(input, options); });
  // All threads must be joined before the results are read below.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.text, expected.text);
    EXPECT_EQ(result.stats, expected.stats);
  }
  // "[door]" is the text of each cue whose number divides by 3: 0, 3, up to 198, which makes 67.
  EXPECT_EQ(expected.stats.removed_metadata, 67u);
}

TEST(Engine, TranscriptionPresetDropsRecogniserFillerAndKeepsCredits) {
  const std::string input = srt({{0, 2000, "Subtitles by the Example.org community"},
                                 {3000, 6000, "Subtitles by Anna"},
                                 {7000, 9000, "(sighs) Okay okay okay okay okay"}});
  CleanupResult result = process_subtitles(input, transcription_preset(20, std::nullopt, false));
  // The community credit goes as recogniser filler, while the plain credit and "(sighs)" stay,
  // since this preset leaves those passes off. Five "okay" shrink to three, and the line breaks
  // because "(sighs) Okay okay" has 17 characters and the next word would take it past 20.
  EXPECT_EQ(result.text, srt({{3000, 6000, "Subtitles by Anna"}, {7000, 9000, "(sighs) Okay okay\nokay..."}}));
  EXPECT_EQ(result.stats.removed_hallucinations, 1u);
  EXPECT_EQ(result.stats.collapsed_loops, 1u);
}

}  // namespace
}  // namespace quillora
