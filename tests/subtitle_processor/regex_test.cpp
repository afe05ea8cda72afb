// The shared PCRE2 wrapper: Unicode classes, "$" at the very end only, and the
// iteration rules of find_all/replace_all.
#include "core/regex.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

// Pins the matching rules that code built on the Regex wrapper relies on. The table compiles a
// pattern with Regex::compile and asks search for a yes or no, while the later tests mostly use
// Regex::fixed and look at replaced text, byte positions and the message for a pattern that does
// not compile.
struct SearchCase {
  const char* name;
  const char* pattern;
  std::string subject;
  bool matches;
};

class RegexSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(RegexSearch, FollowsUnicodeAndEndOfTextRules) {
  const SearchCase& c = GetParam();
  auto re = Regex::compile(c.pattern);
  ASSERT_TRUE(re) << re.error();
  EXPECT_EQ(re->search(c.subject), c.matches);
}

// In "été" the \b finds no boundary before the t, because é counts as a word character. The
// no-break space literal is cut before "b", since the hex escape would otherwise take the b as one
// more digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexSearch,
    ::testing::Values(
        SearchCase{"dollar_is_not_before_a_final_line_feed", "abc$", "abc\n", false},
        SearchCase{"dollar_at_the_very_end", "abc$", "abc", true},
        SearchCase{"multiline_dollar_before_a_line_feed", "(?m)abc$", "abc\nx", true},
        SearchCase{"caseless_non_ascii_letters", "(?i)société", "SOCIÉTÉ", true},
        SearchCase{"caseless_cyrillic", "(?i)привет", "ПРИВЕТ", true},
        SearchCase{"digit_class_is_unicode", R"(^\d$)", "\xD9\xA3", true},  // Arabic-Indic three
        SearchCase{"space_class_takes_no_break_space", R"(a\sb)", "a\xC2\xA0" "b", true},
        SearchCase{"word_boundary_inside_accented_word", R"(\bt)", "été", false},
        SearchCase{"dot_stops_at_line_feed", "a.b", "a\nb", false},
        SearchCase{"invalid_utf8_subject_never_matches", "a", "a\xFF", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regex, ReplaceAllIsLiteralAndWalksPastEmptyMatches) {
  // The walk gives an empty match before a, the x itself, an empty match right after x and one at
  // the end, so four dashes are written.
  EXPECT_EQ(Regex::fixed("x*").replace_all("axb", "-"), "-a--b-");
  EXPECT_EQ(Regex::fixed("o").replace_all("foo", "$0"), "f$0$0");
  EXPECT_EQ(Regex::fixed("é").replace_all("été", "e"), "ete");
  // An empty match next to a multi-byte character must not split it.
  EXPECT_EQ(Regex::fixed("").replace_all("é", "|"), "|é|");
}

TEST(Regex, FindAllReportsGroupsAsByteSpans) {
  const Regex re = Regex::fixed(R"((\d+)(x)?)");
  // The é takes two bytes, so "12" covers bytes 2 to 4 and "3x" begins at byte 5. A search from
  // offset 4 starts on the space and finds the 3.
  const std::string subject = "é12 3x";
  auto all = re.find_all(subject);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].group(subject, 1), "12");
  EXPECT_FALSE(all[0].groups[2].matched);
  EXPECT_EQ(all[1].group(subject, 0), "3x");
  EXPECT_EQ(all[1].begin(), 5u);
  auto later = re.find(subject, 4);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->group(subject, 1), "3");
}

TEST(Regex, CompileErrorNamesThePatternAndReason) {
  auto re = Regex::compile("(ab");
  ASSERT_FALSE(re);
  EXPECT_NE(re.error().find("(ab"), std::string::npos);
  // The offset is the pattern's length: the group is still open when "(ab" ends.
  EXPECT_NE(re.error().find("offset 3"), std::string::npos);
}

}  // namespace
}  // namespace quillora
