// yt-dlp's standard error worded for the user: the phrase table in its order, the first
// "ERROR:" line, and the generic sentence.
#include <gtest/gtest.h>

#include <string>

#include "youtube/ytdlp.h"

namespace quillora {
namespace {

// Two phrasings lead here, "age-restricted" and "Sign in to confirm your age", so both cases share
// this sentence.
constexpr const char* kAge = "This video is age-restricted, so its captions cannot be fetched without signing in.";
// Expected for a failed page download as well as a failed name lookup, even when the download
// message also carries a 429.
constexpr const char* kUnreachable = "Could not reach YouTube. Check your internet connection and try again.";
// Expected when no line starts with the prefix, when the text is empty, and when the first such
// line holds nothing after its prefixes.
constexpr const char* kGeneric = "yt-dlp could not fetch this video.";

struct ErrorCase {
  // Becomes the test's name suffix, so it must be unique in the suite and free of spaces and
  // hyphens, which GoogleTest rejects.
  const char* name;
  std::string stderr_text;
  std::string expected;
};

class YtdlpErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(YtdlpErrors, AnswerOneSentence) { EXPECT_EQ(describe_ytdlp_error(GetParam().stderr_text), GetParam().expected); }

// Inputs with two known phrases pin which one wins: "Unable to download webpage: HTTP Error 429"
// gives the connection sentence, a bare 429 the rate-limit one. In UnknownMessageWithoutPrefix the
// warning is skipped, the indented line loses its prefix and outer spaces, and the later error is
// ignored. RepeatedPrefixOnly shows that an empty first error does not fall through to the second
// line.
INSTANTIATE_TEST_SUITE_P(
    Stderr, YtdlpErrors,
    ::testing::Values(
        ErrorCase{"PrivateInAnyCase", "ERROR: [youtube] abc: PRIVATE Video. Sign in if you've been granted access\n",
                  "This video is private."},
        ErrorCase{"MembersOnly", "ERROR: [youtube] abc: Join this channel to get access to members-only content\n",
                  "This video is for channel members only."},
        ErrorCase{"Unavailable", "ERROR: [youtube] abc: Video unavailable\n",
                  "This video is unavailable. It may have been deleted or made private."},
        ErrorCase{"Removed", "ERROR: This video has been removed by the uploader\n",
                  "This video was removed by its uploader."},
        ErrorCase{"AgeRestricted", "ERROR: [youtube] abc: This video is age-restricted\n", kAge},
        ErrorCase{"ConfirmAgeBeforeSignIn", "ERROR: [youtube] abc: Sign in to confirm your age. This video may be inappropriate\n",
                  kAge},
        ErrorCase{"NotABot", "ERROR: [youtube] abc: Sign in to confirm you're not a bot. Use --cookies\n",
                  "YouTube is asking this device to sign in before it will serve this video. Try again later."},
        ErrorCase{"InvalidUrl", "ERROR: 'x' is not a valid URL.\n", "That does not look like a YouTube link."},
        ErrorCase{"RateLimitedPageIsAConnectionFailure",
                  "ERROR: [youtube] abc: Unable to download webpage: HTTP Error 429: Too Many Requests\n", kUnreachable},
        ErrorCase{"NameResolution", "ERROR: <urlopen error [Errno -3] Temporary failure in name resolution>\n",
                  kUnreachable},
        ErrorCase{"RateLimit", "ERROR: [youtube] abc: HTTP Error 429: Too Many Requests\n",
                  "YouTube is rate-limiting this device. Wait a few minutes and try again."},
        ErrorCase{"UnknownMessageWithoutPrefix", "WARNING: something\n  ERROR: [youtube] abc: xyz went wrong  \nERROR: later\n",
                  "[youtube] abc: xyz went wrong"},
        ErrorCase{"WindowsLineEnd", "ERROR: xyz\r\n", "xyz"},
        ErrorCase{"RepeatedPrefixOnly", "ERROR: ERROR:\nERROR: second line\n", kGeneric},
        ErrorCase{"RepeatedPrefixBeforeMessage", "ERROR:ERROR: ERROR: xyz\n", "xyz"},
        ErrorCase{"PrefixNotAtLineStart", "note: ERROR: xyz\n", kGeneric},
        ErrorCase{"NoErrorLine", "Traceback (most recent call last):\n  File \"x\"\n", kGeneric},
        ErrorCase{"Empty", "", kGeneric}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
