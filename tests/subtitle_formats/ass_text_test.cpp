/*
 * Checks how ASS event text becomes SRT text, one table for each step and one for the steps
 * chained. Override tags are first turned into SRT tags, the remaining brace blocks are then
 * removed, and tags still open are closed at the end. A separate table checks which events count
 * as drawings. The functions are called directly on strings, so no files are involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "subtitle_formats/ass_text.h"

namespace quillora::subtitle {
namespace {

// Shared by the three text tables. The name becomes part of the gtest test name, so it must be
// unique within its table and made of letters and digits.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

class StripOverrides : public ::testing::TestWithParam<TextCase> {};
TEST_P(StripOverrides, Strips) { EXPECT_EQ(strip_ass_overrides(GetParam().in), GetParam().out); }
// A block runs from an opening brace to the first closing one: "a{x{y}b}" loses "{x{y}" and keeps
// "ab}". Without a closing brace the text stays as it is. Blocks need no backslash inside, so
// MicroDVD codes go too.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, StripOverrides,
    ::testing::Values(TextCase{"Blocks", "{\\pos(1,2)}Hi {\\i1}there", "Hi there"},
                      TextCase{"LineMarkersAndHardSpace", "a\\Nb\\nc\\hd", "a\nb\nc d"},
                      TextCase{"UnclosedBraceKept", "a {b", "a {b"},
                      TextCase{"NestedOpeningBraceRemovedToFirstClose", "a{x{y}b}", "ab}"},
                      TextCase{"MicroDvdCodes", "{y:i}Hi{c:$0000FF}", "Hi"}),
    [](const auto& info) { return std::string(info.param.name); });

class CloseTags : public ::testing::TestWithParam<TextCase> {};
TEST_P(CloseTags, ClosesWhatIsOpen) { EXPECT_EQ(close_unclosed_tags(GetParam().in), GetParam().out); }
// Open tags behave like a stack. In "<i><b><i>x</i>" the closing tag takes away the last i,
// leaving i and b, so "</b></i>" is added. Added tags are in lower case while the existing text
// keeps its spelling, and a closing tag without a partner stays in the text but has no effect.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, CloseTags,
    ::testing::Values(TextCase{"LastOpenedClosedFirst", "<i>a <b>b", "<i>a <b>b</b></i>"},
                      TextCase{"BalancedUnchanged", "<i>a</i> <font color=\"#ff0000\">b</font>",
                               "<i>a</i> <font color=\"#ff0000\">b</font>"},
                      TextCase{"NamesInLowerCase", "<I>a<FONT color=x>b", "<I>a<FONT color=x>b</font></i>"},
                      TextCase{"StrayCloseIgnored", "a</b><u>c", "a</b><u>c</u>"},
                      TextCase{"CloseRemovesTopmostOfItsName", "<i><b><i>x</i>", "<i><b><i>x</i></b></i>"},
                      TextCase{"NotFormattingTags", "<br><bold>x", "<br><bold>x"}),
    [](const auto& info) { return std::string(info.param.name); });

class AssToSrt : public ::testing::TestWithParam<TextCase> {};
TEST_P(AssToSrt, ConvertsThenStrips) {
  // The order matters: stripping first would delete the overrides that the conversion reads, and
  // closing must come last because a converted {\i1} may leave its tag open.
  EXPECT_EQ(close_unclosed_tags(strip_ass_overrides(ass_text_to_srt(GetParam().in))), GetParam().out);
}
// ASS colours are written blue, green, red, so &H0000FF& becomes #ff0000. With eight digits the
// first two are alpha and are left out: 8000FF00 gives #00ff00. A new colour closes the font tag
// before it. Tags that merely begin with b or c, such as \bord2 or \clip, must not be taken for
// bold or colour.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, AssToSrt,
    ::testing::Values(TextCase{"ItalicNeverClosed", "{\\i1}word", "<i>word</i>"},
                      TextCase{"BoldOnAndOff", "{\\b1}a{\\b0} b", "<b>a</b> b"},
                      TextCase{"UnderlineAmongOtherTags", "{\\an8\\u1\\fs20}a", "<u>a</u>"},
                      TextCase{"BoldWeight", "{\\b700}a", "<b>a</b>"},
                      TextCase{"BorderAndBlurAreNotBold", "{\\bord2\\blur3\\be1}a", "a"},
                      TextCase{"Colour", "{\\c&H0000FF&}red{\\c&HFF0000&}blue",
                               "<font color=\"#ff0000\">red</font><font color=\"#0000ff\">blue</font>"},
                      TextCase{"PrimaryColourWithAlpha", "{\\1c&H8000FF00&}g", "<font color=\"#00ff00\">g</font>"},
                      TextCase{"ClipIsNotColour", "{\\clip(0,0,10,10)}a", "a"},
                      TextCase{"AnimatedTagsIgnored", "{\\t(\\i1)}a", "a"},
                      TextCase{"ResetClosesAll", "{\\i1\\b1}a{\\r}b", "<i><b>a</b></i>b"},
                      TextCase{"LineBreaks", "one\\Ntwo\\hthree", "one\ntwo three"},
                      TextCase{"KaraokeRemoved", "{\\k20}la{\\k30}la", "lala"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DrawingCase {
  const char* name;
  const char* text;
  const char* effect;
  bool drawing;
};

class Drawing : public ::testing::TestWithParam<DrawingCase> {};
TEST_P(Drawing, Detects) {
  // The two leading zeros are the same in all cases, so the answer rests on text and effect alone.
  EXPECT_EQ(is_ass_drawing({0, 0, GetParam().text, GetParam().effect}), GetParam().drawing);
}
// An event counts as a drawing through \p with a number above zero, or through fx as a whole word
// in the effect, in any letter case. "fxs" and "fx_1" don't match because the letter and the
// underscore continue the word.
INSTANTIATE_TEST_SUITE_P(Subtitles, Drawing,
                         ::testing::Values(DrawingCase{"DrawingCommand", "{\\p1}m 0 0 l 1 1", "", true},
                                           DrawingCase{"DrawingScale9", "{\\p9}m", "", true},
                                           DrawingCase{"DrawingOff", "{\\p0}text", "", false},
                                           DrawingCase{"PositionIsNotDrawing", "{\\pos(1,2)}x", "", false},
                                           DrawingCase{"EffectFx", "x", "FX", true},
                                           DrawingCase{"EffectKaraokeFx", "x", "karaoke fx", true},
                                           DrawingCase{"EffectFxs", "x", "fxs", false},
                                           DrawingCase{"EffectFxUnderscore", "x", "fx_1", false},
                                           DrawingCase{"FxInTextIsNotEffect", "fx", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::subtitle
