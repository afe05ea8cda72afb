// The readers of the lookups' answers: release names, the MKVToolNix feed's version tag and
// the release API's latest-release answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updates.h"

namespace quillora {
namespace {

using Text = std::optional<std::string>;

// Row for the two tests that turn text into an optional name. An empty `expected` means the text
// must be refused. `name` becomes part of the test's name, so it may hold only letters and digits
// and must be unique within its suite.
struct NameCase {
  const char* name;
  std::string text;
  Text expected;
};

class ValidReleaseName : public ::testing::TestWithParam<NameCase> {};

// Comparing whole optionals covers both outcomes in one check: a refusal equals only an empty
// `expected`, and an accepted name must match after trimming.
TEST_P(ValidReleaseName, TrimsAndChecksTheName) {
  EXPECT_EQ(valid_release_name(GetParam().text), GetParam().expected);
}

// The rows pin down the order and the limits: blanks at the ends go first, then the rest is judged
// as a whole. "7.1.1\n" passes as "7.1.1", while the blank inside "7.1 beta" refuses it. Length is
// accepted at 32 characters and refused at 33.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidReleaseName,
    ::testing::Values(NameCase{"PlainVersion", "7.1.1", "7.1.1"},
                      NameCase{"LineBreakAfterVersionIsTrimmed", "7.1.1\n", "7.1.1"},
                      NameCase{"SpacesAroundTagAreTrimmed", "  2025.09.26 \t", "2025.09.26"},
                      NameCase{"LeadingVIsKept", "v1.2.3", "v1.2.3"},
                      NameCase{"UnderscoreAndDash", "n7.1_build-2", "n7.1_build-2"},
                      NameCase{"ThirtyTwoCharacters", std::string(32, '1'), std::string(32, '1')},
                      NameCase{"ThirtyThreeCharacters", std::string(33, '1'), std::nullopt},
                      NameCase{"SpaceInside", "7.1 beta", std::nullopt},
                      NameCase{"StartsWithPunctuation", ".7.1", std::nullopt},
                      NameCase{"StartsWithDash", "-7.1", std::nullopt},
                      NameCase{"OnlyWhiteSpace", " \n ", std::nullopt},
                      NameCase{"Empty", "", std::nullopt},
                      NameCase{"NonAsciiLetter", "7.1\xC3\xA9", std::nullopt},
                      NameCase{"HtmlErrorPage", "<html>not found</html>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadVersionTag : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReadVersionTag, TakesTheFirstVersionElement) {
  EXPECT_EQ(read_version_tag(GetParam().text), GetParam().expected);
}

// The tag's rule is narrower than the one for release names: "v97" and "97.0-beta" are refused
// here. The limit is 16 bytes: "1234567890.23456" is 10 + 1 + 5 bytes and passes, one more digit
// fails. The closing tag counts only after the opening one, so a stray "</version>" in front does
// not complete an element.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadVersionTag,
    ::testing::Values(
        NameCase{"SpacesAroundVersion", "<mkvtoolnix-releases><latest-source><version> 97.0 </version>", "97.0"},
        NameCase{"FirstElementWins", "<version>96.0</version><version>97.0</version>", "96.0"},
        NameCase{"LeadingV", "<version>v97</version>", std::nullopt},
        NameCase{"BetaSuffix", "<version>97.0-beta</version>", std::nullopt},
        NameCase{"NoClosingTag", "<version>97.0", std::nullopt},
        NameCase{"ClosingTagBeforeOpening", "</version><version>97.0", std::nullopt},
        NameCase{"NoVersionElement", "<release>97.0</release>", std::nullopt},
        NameCase{"EmptyElement", "<version>  </version>", std::nullopt},
        NameCase{"SixteenBytes", "<version>1234567890.23456</version>", "1234567890.23456"},
        NameCase{"SeventeenBytes", "<version>1234567890.234567</version>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
  const char* name;
  std::string body;
  Text tag;  // none: unreadable
};

class LatestReleaseTag : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(LatestReleaseTag, ReadsTheAnswerStrictly) {
  // The result holds either a tag or an error text, and reading the wrong side is undefined. The
  // ASSERT lines therefore stop the test before the other side is used; their streamed text is
  // evaluated only when they fail.
  auto tag = parse_latest_release_tag(GetParam().body);
  if (GetParam().tag) {
    ASSERT_TRUE(tag.has_value()) << tag.error();
    EXPECT_EQ(*tag, *GetParam().tag);
  } else {
    ASSERT_FALSE(tag.has_value()) << *tag;
    EXPECT_FALSE(tag.error().empty());
  }
}

// Strictness applies to the whole answer, not just to the tag: a key repeated inside "author"
// refuses an answer whose tag is readable. Keys are compared within one object only, so "id" in
// both "a" and "b" is fine. After the value, white space may follow but no other text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LatestReleaseTag,
    ::testing::Values(
        ReleaseCase{"TagAmongOtherKeys", R"({"url":"x","tag_name":"2025.09.26","assets":[{"a":1}]})", "2025.09.26"},
        ReleaseCase{"TrailingWhiteSpace", "{\"tag_name\":\"v1\"}\n  ", "v1"},
        ReleaseCase{"MissingTag", R"({"name":"2025.09.26"})", std::nullopt},
        ReleaseCase{"TagNotText", R"({"tag_name":2025})", std::nullopt},
        ReleaseCase{"TagGivenTwice", R"({"tag_name":"1","tag_name":"2"})", std::nullopt},
        ReleaseCase{"KeyGivenTwiceInNestedObject", R"({"tag_name":"1","author":{"id":1,"id":2}})", std::nullopt},
        ReleaseCase{"SameKeyInSiblingObjectsIsFine", R"({"tag_name":"1","a":{"id":1},"b":{"id":2}})", "1"},
        ReleaseCase{"TextAfterTheValue", R"({"tag_name":"1"} x)", std::nullopt},
        ReleaseCase{"NotAnObject", R"(["1"])", std::nullopt},
        ReleaseCase{"NotJson", "rate limit exceeded", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The table checks only that an error text exists; this fixes its exact wording for a repeated
// key.
TEST(LatestReleaseTag, RepeatedKeyIsNamedInTheError) {
  auto tag = parse_latest_release_tag(R"({"tag_name":"1","tag_name":"2"})");
  ASSERT_FALSE(tag.has_value());
  EXPECT_EQ(tag.error(), "duplicate field `tag_name`");
}

}  // namespace
}  // namespace quillora
