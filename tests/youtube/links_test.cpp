// Links and caption codes as the user gives them: the video id of every link form, the
// sentences of what is refused, and the rebuilt watch-page address.
#include <gtest/gtest.h>

#include <string>

#include "youtube/links.h"

namespace quillora {
namespace {

// Checks the link parser, the caption code check and the watch address builder as plain functions,
// with no host or application state. The two tables hold a whole Result for each input, so an
// accepted value and a refusal sentence go through the same comparison. The row's name becomes the
// end of the test's name. This constant is the refusal for text that is not blank but yields no
// video id; blank text has a sentence of its own.
constexpr const char* kLinkFormat =
    "That does not look like a YouTube link. Paste a link such as https://www.youtube.com/watch?v=… or "
    "https://youtu.be/….";

// A plain string in `expected` stands for success and `fail(...)` for a refusal with exactly that
// sentence.
struct IdCase {
  const char* name;
  const char* text;
  Result<std::string> expected;
};

class VideoIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(VideoIds, ReduceTheLinkToItsElevenCharacterId) {
  EXPECT_EQ(parse_youtube_video_id(GetParam().text), GetParam().expected);
}

// Trimming goes beyond ASCII: the no-break space U+00A0 and the ideographic space U+3000 are
// dropped too. In a watch link a `v` value that is too long is cut to eleven characters, while one
// of six is refused. The key has to match as a whole, so `xv=` does not count as `v=`.
INSTANTIATE_TEST_SUITE_P(
    Links, VideoIds,
    ::testing::Values(
        IdCase{"BareIdWithSpacesAround", "  dQw4w9WgXcQ \t\n", "dQw4w9WgXcQ"},
        IdCase{"BareIdWithNoBreakSpace", "\u00a0a-b_c1234XY\u3000", "a-b_c1234XY"},
        IdCase{"WatchLink", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        IdCase{"WatchLinkWithKeysBeforeV", "https://www.youtube.com/watch?feature=x&list=PL1&v=dQw4w9WgXcQ&t=5",
               "dQw4w9WgXcQ"},
        IdCase{"WatchLinkOnThePrivacyDomain", "https://www.youtube-nocookie.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        IdCase{"MobileHostWithoutScheme", "m.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        IdCase{"TwelveValidCharactersGiveTheFirstEleven", "https://www.youtube.com/watch?v=dQw4w9WgXcQZ",
               "dQw4w9WgXcQ"},
        IdCase{"ShortVValueIsRefused", "https://www.youtube.com/watch?v=dQw4w9", fail(kLinkFormat)},
        IdCase{"VKeyWithoutItsOwnNameIsNotV", "https://www.youtube.com/watch?xv=dQw4w9WgXcQ", fail(kLinkFormat)},
        IdCase{"Shorts", "https://youtube.com/shorts/abcDEF12345?feature=share", "abcDEF12345"},
        IdCase{"Embed", "https://www.youtube-nocookie.com/embed/abcDEF12345", "abcDEF12345"},
        IdCase{"Live", "https://www.youtube.com/live/abcDEF12345", "abcDEF12345"},
        IdCase{"OldVPath", "http://www.youtube.com/v/abcDEF12345?version=3", "abcDEF12345"},
        IdCase{"ShortLinkHost", "https://youtu.be/abcDEF12345?si=xyz", "abcDEF12345"},
        IdCase{"ShortLinkWithShortId", "https://youtu.be/abc", fail(kLinkFormat)},
        IdCase{"OtherSite", "https://vimeo.com/watch?v=dQw4w9WgXcQ", fail(kLinkFormat)},
        IdCase{"UnknownPathWord", "https://www.youtube.com/clip/abcDEF12345", fail(kLinkFormat)},
        IdCase{"TenCharacterBareText", "dQw4w9WgXc", fail(kLinkFormat)},
        IdCase{"Empty", "", fail("Enter a YouTube link.")},
        IdCase{"OnlyWhiteSpace", " \t\n ", fail("Enter a YouTube link.")}),
    [](const auto& info) { return std::string(info.param.name); });

struct CodeCase {
  const char* name;
  const char* lang;
  Result<std::string> expected;
};

class CaptionCodes : public ::testing::TestWithParam<CodeCase> {};

// Position matters as well as the character set: an underscore or hyphen is accepted inside a code
// but not at its start.
TEST_P(CaptionCodes, PassOnlyLettersDigitsUnderscoreAndHyphen) {
  EXPECT_EQ(require_caption_choice(GetParam().lang), GetParam().expected);
}

// Trimming comes before the check, so "  pt_BR\n" passes as "pt_BR" and a blank text gets the same
// sentence as an empty one. The code later becomes an argument of yt-dlp, where a leading hyphen
// could be read as an option and a comma would ask for several languages.
INSTANTIATE_TEST_SUITE_P(
    Codes, CaptionCodes,
    ::testing::Values(CodeCase{"RegionCode", "en-US", "en-US"}, CodeCase{"OriginalTrack", "de-orig", "de-orig"},
                      CodeCase{"TrimmedFirst", "  pt_BR\n", "pt_BR"},
                      CodeCase{"InnerSpace", "en US", fail("'en US' is not a valid caption track.")},
                      CodeCase{"LeadingHyphen", "-en", fail("'-en' is not a valid caption track.")},
                      CodeCase{"LeadingUnderscore", "_en", fail("'_en' is not a valid caption track.")},
                      CodeCase{"OptionLike", "--exec", fail("'--exec' is not a valid caption track.")},
                      CodeCase{"ListOfLanguages", "en,de", fail("'en,de' is not a valid caption track.")},
                      CodeCase{"Empty", "", fail("Choose a caption track first.")},
                      CodeCase{"Blank", "  ", fail("Choose a caption track first.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchUrl, IsTheWatchPageOfTheIdOnTheConfiguredHost) {
  EXPECT_EQ(youtube_watch_url("dQw4w9WgXcQ"), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

}  // namespace
}  // namespace quillora
