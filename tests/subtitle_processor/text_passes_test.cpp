// The per-cue text passes: each rewrite and each test, with the examples of their rules
// and the ordinary lines that the narrowed patterns must leave alone.
#include "subtitle_processor/text_passes.h"

#include <gtest/gtest.h>

namespace quillora::cleanup {
namespace {

using Rewrite = std::string (*)(std::string_view);

// Exercises the cleaning of a single cue's text at two levels. First the passes are called
// directly: rewrites that return new text, and tests that answer whether a line is of some
// unwanted kind. Then clean_cue_text is run, which applies them behind the option switches, drops
// the cue or returns it changed, and counts what it did. Many rows are ordinary dialogue close to
// a pattern, and they guard against a pattern that grows too wide.
struct RewriteCase {
  const char* name;
  // A plain function pointer is enough because a pass sees just the text. Switches and counters
  // belong to clean_cue_text and are covered by the last table.
  Rewrite pass;
  std::string input;
  std::string expected;
};

class TextRewrite : public ::testing::TestWithParam<RewriteCase> {};

// For a line that a pass must leave alone, the row has the same text as input and as expected
// result.
TEST_P(TextRewrite, GivesTheCleanedText) { EXPECT_EQ(GetParam().pass(GetParam().input), GetParam().expected); }

const std::string kRightQuote = "\xE2\x80\x99";
// This is the right quote above after one wrong decoding: its bytes E2 80 99 were each taken as a
// Latin-1 character and encoded again, giving C3 A2, C2 80 and C2 99. The repair must see all
// three characters, and it yields a plain apostrophe, not the curly one.
const std::string kLatin1Apostrophe = "\xC3\xA2\xC2\x80\xC2\x99";  // "â" U+0080 U+0099

// In "ÃÃ©x" the first Ã starts no known pair, so it stays and the scan moves on by one character,
// which lets "Ã©" become é. A tag needs more than angle brackets: "<b >" goes, while "a<b and c>d"
// stays. The time <00:00:01.500> is removed but <01.500> is not. A music line goes together with
// one line feed, so "Hello" and "World" are neither glued together nor left with a gap. Sentence
// case restarts after ! ? and . and on each line, skipping an opening quote to reach the first
// letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRewrite,
    ::testing::Values(
        RewriteCase{"markers_line_start_and_inline", strip_speaker_markers, ">> Hello >>there", "Hello there"},
        RewriteCase{"markers_bracket_at_line_start", strip_speaker_markers, "- ] text", "text"},
        RewriteCase{"markers_on_second_line", strip_speaker_markers, "Hi\n>> Bob here", "Hi\nBob here"},
        RewriteCase{"encoding_e_acute", repair_encoding, "CafÃ©", "Café"},
        RewriteCase{"encoding_apostrophe_triple", repair_encoding, "it" + kLatin1Apostrophe + "s", "it's"},
        RewriteCase{"encoding_lone_lead_at_end_stays", repair_encoding, "Ã", "Ã"},
        RewriteCase{"encoding_unknown_pair_keeps_lead", repair_encoding, "ÃÃ©x", "Ãéx"},
        RewriteCase{"encoding_lead_and_0080_then_other_stay", repair_encoding, "â\xC2\x80" "a", "â\xC2\x80" "a"},
        RewriteCase{"encoding_real_dash_and_ellipsis", repair_encoding, "Wait – what…", "Wait - what..."},
        RewriteCase{"encoding_no_break_space", repair_encoding, "a\xC2\xA0" "b", "a b"},
        RewriteCase{"html_tags", strip_html_tags, "<i>Hi</i> <font color=\"red\">you</font>", "Hi you"},
        RewriteCase{"html_tags_any_case_and_attribute_forms", strip_html_tags,
                    "<I>a</I> <font face=Arial size='3'>b</font > <br/>c<b >d</b>", "a b cd"},
        RewriteCase{"html_tags_webvtt", strip_html_tags,
                    "<v.loud Bob Smith>Hi</v> <c.yellow.bg_blue>x</c> <lang en-US>y</lang> "
                    "<ruby>z<rt>zed</rt></ruby> <00:00:01.500>w<01.500>",
                    "Hi x y zzed w<01.500>"},
        RewriteCase{"html_tags_comparisons_are_text", strip_html_tags, "If x<3 and y>1, we win. a<b and c>d",
                    "If x<3 and y>1, we win. a<b and c>d"},
        RewriteCase{"html_tags_arrows_are_text", strip_html_tags, "A & B <-> C, 2<3,5>1,4<6 <3 < >",
                    "A & B <-> C, 2<3,5>1,4<6 <3 < >"},
        RewriteCase{"sdh_bracketed_note", strip_sdh, "[door] Hi", "Hi"},
        RewriteCase{"sdh_sound_in_parentheses", strip_sdh, "(sighs) Fine.", "Fine."},
        RewriteCase{"sdh_sound_word_starts_longer_word", strip_sdh, "(whispering) Go", "Go"},
        RewriteCase{"sdh_place_and_year_stay", strip_sdh, "(Paris, 1942) Day one", "(Paris, 1942) Day one"},
        RewriteCase{"sdh_phone_rings", strip_sdh, "Wait. (phone rings) Hello?", "Wait. Hello?"},
        RewriteCase{"regression_sdh_removed_during_inside_parentheses", strip_sdh,
                    "I met him (during the war) in Paris.", "I met him (during the war) in Paris."},
        RewriteCase{"labels_upper_case_name", strip_speaker_labels, "DOCTOR: Sit down.", "Sit down."},
        RewriteCase{"labels_with_dash", strip_speaker_labels, "- MARY: Hi", "Hi"},
        RewriteCase{"labels_mixed_case_stays", strip_speaker_labels, "Doctor: sit", "Doctor: sit"},
        RewriteCase{"labels_tagged_speaker", strip_speaker_labels, "<v speaker>Ann</v> Hi", "Hi"},
        RewriteCase{"regression_labels_took_clock_time", strip_speaker_labels, "AT 10:30 WE MEET", "AT 10:30 WE MEET"},
        RewriteCase{"regression_labels_took_first_line", strip_speaker_labels, "NO\nTOM: Run!", "NO\nTOM: Run!"},
        RewriteCase{"music_line_alone", strip_music, "♪ la la la ♪", ""},
        RewriteCase{"music_note", strip_music, "[Music] Hey", "Hey"},
        RewriteCase{"music_first_line", strip_music, "♪ la ♪\nHey", "Hey"},
        RewriteCase{"regression_music_line_glued_neighbours", strip_music, "Hello\n♪ la la ♪\nWorld", "Hello\nWorld"},
        RewriteCase{"music_two_lines_in_a_row", strip_music, "A\n♪ x ♪\n♪ y ♪\nB", "A\nB"},
        RewriteCase{"punctuation_curly_double", normalize_punctuation_text, "“Hi”", "\"Hi\""},
        RewriteCase{"punctuation_curly_single", normalize_punctuation_text, "it" + kRightQuote + "s", "it's"},
        RewriteCase{"punctuation_dot_run", normalize_punctuation_text, "Wait.....", "Wait..."},
        RewriteCase{"punctuation_three_dots_stay", normalize_punctuation_text, "Wait...", "Wait..."},
        RewriteCase{"punctuation_four_dashes", normalize_punctuation_text, "----", "--"},
        RewriteCase{"punctuation_three_dashes", normalize_punctuation_text, "---", "--"},
        RewriteCase{"ocr_first_word", fix_ocr_confusions, "l think so", "I think so"},
        RewriteCase{"ocr_contraction", fix_ocr_confusions, "Yes, l'm here", "Yes, I'm here"},
        RewriteCase{"ocr_alone_between_spaces", fix_ocr_confusions, "so l said", "so I said"},
        RewriteCase{"ocr_single_letter_stays", fix_ocr_confusions, "l", "l"},
        RewriteCase{"ocr_inside_words_stays", fix_ocr_confusions, "hello all", "hello all"},
        RewriteCase{"caps_sentence_case", lowercase_caps_lines, "WHERE ARE YOU? HELLO.", "Where are you? Hello."},
        RewriteCase{"caps_line_with_lower_case_stays", lowercase_caps_lines, "NASA and me", "NASA and me"},
        RewriteCase{"caps_no_letter_stays", lowercase_caps_lines, "123", "123"},
        RewriteCase{"caps_non_ascii_letters", lowercase_caps_lines, "ÉTÉ À PARIS! ÇA VA", "Été à paris! Ça va"},
        RewriteCase{"caps_quote_before_first_letter", lowercase_caps_lines, "\"WAIT!\" NO.", "\"Wait!\" No."},
        RewriteCase{"caps_per_line", lowercase_caps_lines, "HI THERE\nthen you", "Hi there\nthen you"}),
    [](const auto& info) { return std::string(info.param.name); });

using Test = bool (*)(std::string_view);

struct TestCase {
  const char* name;
  // Gets the text of a whole cue, which may have several lines. A credit or "The End" is found on
  // a second line, but is_recogniser_filler must match the entire text, so "Untertitel des ZDF"
  // followed by a line "Hallo" is not filler.
  Test test;
  std::string text;
  // The false rows matter as much as the true ones: clean_cue_text drops the whole cue on a true
  // answer, so a wrong true loses dialogue.
  bool expected;
};

class TextTest : public ::testing::TestWithParam<TestCase> {};

TEST_P(TextTest, RecognisesTheLine) { EXPECT_EQ(GetParam().test(GetParam().text), GetParam().expected); }

// One telling word is not enough for a credit: "Synced and corrected by N17" is one, but "It's
// fixed" and "The car was fixed by my dad." are not. A site needs a real domain form, so
// "example.org" counts and "Wait.Come here!" does not, and a handle needs a name directly after
// the @, unlike "@ 5". "The End" must be the line's full content, which keeps "In the end" and
// "The end of the road is near." When widening a pattern, add a near miss of this kind beside the
// new match.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextTest,
    ::testing::Values(
        TestCase{"metadata_brackets", is_metadata_line, "[MUSIC PLAYING]", true},
        TestCase{"metadata_parentheses_with_spaces", is_metadata_line, " (applause) ", true},
        TestCase{"metadata_note_then_speech", is_metadata_line, "[door] Hi", false},
        TestCase{"credit_subtitles_by", is_credit_line, "Subtitles by Anna", true},
        TestCase{"credit_handle", is_credit_line, "Follow @anna for more", true},
        TestCase{"credit_chain_of_words", is_credit_line, "Synced and corrected by N17", true},
        TestCase{"credit_ampersand", is_credit_line, "Sync & corrections by Masaca", true},
        TestCase{"credit_language_and_colon", is_credit_line, "English subtitles: Anna", true},
        TestCase{"credit_resynced", is_credit_line, "- Re-synced by Bob.", true},
        TestCase{"credit_second_line", is_credit_line, "Bye\nTranslated by Kim", true},
        TestCase{"credit_site_domain", is_credit_line, "Visit example.org for more", true},
        TestCase{"credit_www", is_credit_line, "www.subs", true},
        TestCase{"credit_site_name", is_credit_line, "OpenSubtitles", true},
        TestCase{"regression_credit_its_fixed", is_credit_line, "It's fixed", false},
        TestCase{"regression_credit_word_inside_credit", is_credit_line, "I don't have any credit.", false},
        TestCase{"regression_credit_syn_prefix", is_credit_line, "That's a synonym.", false},
        TestCase{"regression_credit_fixed_by_in_sentence", is_credit_line, "The car was fixed by my dad.", false},
        TestCase{"regression_credit_stripped", is_credit_line, "She stripped the bed.", false},
        TestCase{"regression_site_leading_ellipsis_come", is_credit_line, "...come back to me.", false},
        TestCase{"regression_site_missing_space_after_point", is_credit_line, "Wait.Come here!", false},
        TestCase{"regression_site_lone_at_sign", is_credit_line, "Meet me @ 5.", false},
        TestCase{"recap_previously_on", is_recap_line, "Previously on the show", true},
        TestCase{"recap_the_end_on_second_line", is_recap_line, "Goodbye.\nThe End", true},
        TestCase{"recap_in_the_end", is_recap_line, "In the end", false},
        TestCase{"recap_to_be_continued", is_recap_line, "To be continued...", true},
        TestCase{"recap_coming_up_next", is_recap_line, "Coming up next: the finale", true},
        TestCase{"regression_recap_the_end_of_the_road", is_recap_line, "The end of the road is near.", false},
        TestCase{"regression_recap_coming_up_the_stairs", is_recap_line, "Coming up the stairs!", false},
        TestCase{"promotion_like_and_subscribe", is_promotion_line, "Like and subscribe!", true},
        TestCase{"promotion_channel", is_promotion_line, "Subscribe to our channel", true},
        TestCase{"promotion_watch_more_at_site", is_promotion_line, "Watch more episodes at www.example.com", true},
        TestCase{"promotion_visit_website", is_promotion_line, "Visit our website", true},
        TestCase{"regression_promotion_watch_episodes_on_sunday", is_promotion_line,
                 "We used to watch episodes on Sunday.", false},
        TestCase{"regression_promotion_download_apps", is_promotion_line, "I can't download apps here.", false},
        TestCase{"filler_community_site", is_recogniser_filler, "Subtitles by the Example.org community", true},
        TestCase{"filler_dutch", is_recogniser_filler, "Ondertiteld door de Example.org gemeenschap", true},
        TestCase{"filler_french", is_recogniser_filler,
                 "Sous-titres réalisés par la communauté d'Example.org", true},
        TestCase{"filler_turkish_initials", is_recogniser_filler, "- ALTYAZI M.K.", true},
        TestCase{"filler_caseless_non_ascii", is_recogniser_filler, "SOUS-TITRAGE SOCIÉTÉ RADIO-CANADA", true},
        TestCase{"filler_broadcaster_year", is_recogniser_filler, "…Untertitelung des ZDF, 2020!", true},
        TestCase{"filler_needs_whole_text", is_recogniser_filler, "Untertitel des ZDF und mehr", false},
        TestCase{"filler_not_before_final_line_feed_word", is_recogniser_filler, "Untertitel des ZDF\nHallo", false}),
    [](const auto& info) { return std::string(info.param.name); });

// clean_cue_text: the passes in order, behind their switches, with their counters.
ProcessingOptions all_off() {
  // Starts from the defaults and clears the switches listed below, so a switch that is not listed
  // keeps its default value. One that is on by default has to be added here, or it would also act
  // in the rows that mean to test a single switch.
  ProcessingOptions o;
  o.remove_metadata = o.remove_sdh = o.remove_credits = o.remove_ads = o.remove_repetitive = false;
  o.remove_speaker_markers = o.fix_encoding = o.remove_html_tags = o.normalize_punctuation = false;
  o.trim_whitespace = o.fix_overlapping = false;
  return o;
}

// One run of clean_cue_text: the switches, the text going in, the text coming out and the counters
// it must leave behind.
struct CueCase {
  const char* name;
  ProcessingOptions options;
  std::string input;
  std::optional<std::string> expected;  // nothing: the cue is dropped
  // Rows name just the counters that should move, and the others keep their defaults. Designated
  // initializers must follow the order of declaration, which is why removed_empty is written
  // before removed_music.
  ProcessingStats stats;
};

class CleanCueText : public ::testing::TestWithParam<CueCase> {};

TEST_P(CleanCueText, RewritesOrDropsAndCounts) {
  const CueCase& c = GetParam();
  // clean_cue_text reports its counts through this argument, so each row needs a fresh record to
  // compare with its own expectation.
  ProcessingStats stats;
  auto cue = clean_cue_text({c.input, 1000, 2000, 1}, c.options, stats);
  if (c.expected) {
    // Stops the row when the cue was dropped, since the lines below read through the optional.
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->text, *c.expected);
    // The text passes may rewrite the words but must leave the cue's start time as it was given.
    EXPECT_EQ(cue->start_ms, 1000);
  } else {
    // The message is built only when the check fails, and then the cue does hold a value, so
    // reading its text is valid.
    EXPECT_FALSE(cue) << cue->text;
  }
  // Compares the whole record, so a pass that also moves some other counter fails the row even
  // when the text is right. The JSON dump shows which counter differs.
  EXPECT_EQ(stats, c.stats) << processing_stats_json(stats).dump();
}

// Builds options in which only the switches turned on by the callback differ from all_off(), so a
// row's result can be put down to them. The parameter is a plain function pointer, so the lambdas
// passed here cannot capture anything.
ProcessingOptions with(void (*set)(ProcessingOptions&)) {
  ProcessingOptions o = all_off();
  set(o);
  return o;
}

// Several rows fix the order of steps. "<i>(applause)</i>" is dropped as metadata, which works
// only if the tags are gone before that test. A lone music line moves two counters: the music pass
// empties the text, and the empty cue is then dropped. "[door] Hi" is not metadata as a whole, so
// it reaches the note removal and keeps "Hi". With every listed switch off, even a text of three
// spaces is returned as it came. An empty {} beside changed text, as in trim_only, means that the
// step has no counter.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanCueText,
    ::testing::Values(
        CueCase{"markers_counted", ProcessingOptions{}, ">> Hello >>there", "Hello there",
                {.removed_speaker_markers = 1}},
        CueCase{"encoding_counted", ProcessingOptions{}, "CafÃ©", "Café", {.fixed_encoding = 1}},
        CueCase{"metadata_dropped", ProcessingOptions{}, "[MUSIC PLAYING]", std::nullopt, {.removed_metadata = 1}},
        CueCase{"metadata_after_tags_are_gone", ProcessingOptions{}, "<i>(applause)</i>", std::nullopt,
                {.removed_metadata = 1}},
        CueCase{"sdh_counted", ProcessingOptions{}, "[door] Hi", "Hi", {.removed_sdh = 1}},
        CueCase{"labels_counted", with([](ProcessingOptions& o) { o.remove_speaker_labels = true; }),
                "DOCTOR: Sit down.", "Sit down.", {.removed_speaker_labels = 1}},
        CueCase{"music_then_empty", with([](ProcessingOptions& o) { o.remove_music_lyrics = true; }),
                "♪ la la la ♪", std::nullopt, {.removed_empty = 1, .removed_music = 1}},
        CueCase{"credit_dropped", ProcessingOptions{}, "Subtitles by Anna", std::nullopt, {.removed_credits = 1}},
        CueCase{"regression_credit_ordinary_line_kept", ProcessingOptions{}, "It's fixed", "It's fixed", {}},
        CueCase{"narrative_dropped", with([](ProcessingOptions& o) { o.remove_narrative = true; }),
                "Previously on the show", std::nullopt, {.removed_narrative = 1}},
        CueCase{"ads_dropped", ProcessingOptions{}, "Like and subscribe!", std::nullopt, {.removed_ads = 1}},
        CueCase{"filler_dropped", with([](ProcessingOptions& o) { o.remove_whisper_hallucinations = true; }),
                "Subtitles by the Example.org community.", std::nullopt, {.removed_hallucinations = 1}},
        CueCase{"caps_counted", with([](ProcessingOptions& o) { o.lowercase_all_caps = true; }),
                "WHERE ARE YOU? HELLO.", "Where are you? Hello.", {.lowercased_entries = 1}},
        CueCase{"caps_unchanged_not_counted", with([](ProcessingOptions& o) { o.lowercase_all_caps = true; }),
                "Fine.", "Fine.", {}},
        CueCase{"trim_only", with([](ProcessingOptions& o) { o.trim_whitespace = true; }), "  a  b  ", "a b", {}},
        CueCase{"spaces_stay_without_trim", all_off(), "   ", "   ", {}},
        CueCase{"empty_after_tags", with([](ProcessingOptions& o) { o.remove_html_tags = true; }), "<b></b>",
                std::nullopt, {.removed_empty = 1}},
        CueCase{"punctuation_and_ocr", with([](ProcessingOptions& o) {
                  // Both switches are needed for this row: punctuation turns the curly quote into
                  // a straight one and cuts four dots to three, while the OCR step turns the
                  // leading l into I. Neither change is counted, so the expected counters are
                  // empty.
                  o.normalize_punctuation = true;
                  o.fix_ocr_errors = true;
                }),
                "l’m fine....", "I'm fine...", {}},
        CueCase{"switches_off_leave_text", all_off(), ">> [door] Subtitles by Anna", ">> [door] Subtitles by Anna",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::cleanup
