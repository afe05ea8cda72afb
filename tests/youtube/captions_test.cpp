// Caption tracks from yt-dlp's description, json3 timed text to SRT, and the answer read
// from a fetch's run folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "youtube/captions.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// ---- list_caption_tracks ----

struct TrackCase {
  const char* name;
  // The description as JSON text, parsed when the test runs; only the members that matter to the
  // case are given.
  const char* description;
  Json expected;
};

class CaptionTracks : public ::testing::TestWithParam<TrackCase> {};

TEST_P(CaptionTracks, AreListedFromTheDescription) {
  Json tracks = Json::array();
  for (const CaptionTrack& track : list_caption_tracks(Json::parse(GetParam().description)))
    tracks.push_back(caption_track_json(track));
  // The whole lists are compared, so a missing track, an extra one or another order fails. The
  // message shows the list as it came out.
  EXPECT_EQ(tracks, GetParam().expected) << json_text(tracks);
}

// For each language json3 wins wherever it stands in the list, then the first vtt; with neither,
// the language is left out. An automatic track whose chosen address has a tlang parameter is
// dropped: "fr" is not rescued by its vtt entry, which has none. Manual tracks keep theirs. Manual
// tracks come first, and within each family the codes are sorted by byte value, so "Zh" stands
// before "de" and "de" before "de-AT".
INSTANTIATE_TEST_SUITE_P(
    Descriptions, CaptionTracks,
    ::testing::Values(
        TrackCase{"Json3ChosenOverAnEarlierVtt",
                  R"J({"subtitles":{"en":[{"ext":"vtt","name":"English (vtt)"},{"ext":"srv1","name":"x"},
                      {"ext":"json3","name":"English"}]}})J",
                  Json::parse(R"J([{"lang":"en","name":"English","auto":false}])J")},
        TrackCase{"VttWhenNoJson3",
                  R"J({"subtitles":{"nl":[{"ext":"srv1","name":"a"},{"ext":"vtt","name":"Dutch"},{"ext":"vtt","name":"b"}]}})J",
                  Json::parse(R"J([{"lang":"nl","name":"Dutch","auto":false}])J")},
        TrackCase{"NeitherFormatSkipsTheLanguage", R"J({"subtitles":{"fr":[{"ext":"srv1"},{"ext":"ttml"}]}})J",
                  Json::array()},
        TrackCase{"MissingNameIsEmpty", R"J({"subtitles":{"en":[{"ext":"json3"}]}})J",
                  Json::parse(R"J([{"lang":"en","name":"","auto":false}])J")},
        TrackCase{"TranslatedAutomaticTrackSkippedWithoutFallback",
                  R"J({"automatic_captions":{
                      "fr":[{"ext":"json3","url":"https://x/api/timedtext?v=a&lang=en&tlang=fr","name":"French"},
                            {"ext":"vtt","url":"https://x/api/timedtext?v=a&lang=en","name":"French"}],
                      "de":[{"ext":"json3","url":"https://x/api/timedtext?tlang=de&v=a","name":"German"}],
                      "en":[{"ext":"json3","url":"https://x/api/timedtext?v=a&lang=en","name":"English"}],
                      "en-orig":[{"ext":"json3","url":"https://x/api/timedtext?v=a&lang=en&kind=asr","name":"English (Original)"}]}})J",
                  Json::parse(R"J([{"lang":"en","name":"English","auto":true},
                                  {"lang":"en-orig","name":"English (Original)","auto":true}])J")},
        TrackCase{"TlangInAManualTrackIsKept",
                  R"J({"subtitles":{"fr":[{"ext":"json3","url":"https://x/?v=a&tlang=fr","name":"French"}]}})J",
                  Json::parse(R"J([{"lang":"fr","name":"French","auto":false}])J")},
        TrackCase{"ManualBeforeAutomaticForTheSameLanguage",
                  R"J({"automatic_captions":{"en":[{"ext":"json3","url":"u","name":"auto"}]},
                      "subtitles":{"en":[{"ext":"json3","name":"manual"}]}})J",
                  Json::parse(R"J([{"lang":"en","name":"manual","auto":false},{"lang":"en","name":"auto","auto":true}])J")},
        TrackCase{"SortedByCodeWithinEachFamily",
                  R"J({"subtitles":{"es":[{"ext":"vtt"}],"en":[{"ext":"vtt"}],"de":[{"ext":"vtt"}],"de-AT":[{"ext":"vtt"}],"Zh":[{"ext":"vtt"}]}})J",
                  Json::parse(R"J([{"lang":"Zh","name":"","auto":false},{"lang":"de","name":"","auto":false},
                                  {"lang":"de-AT","name":"","auto":false},{"lang":"en","name":"","auto":false},
                                  {"lang":"es","name":"","auto":false}])J")},
        TrackCase{"OddMembersAddNothing",
                  R"J({"subtitles":["en"],"automatic_captions":{"en":[],"de":{"ext":"json3"},"fr":[5,"json3",{"ext":7}],
                      "it":[{"ext":"vtt"}]}})J",
                  Json::parse(R"J([{"lang":"it","name":"","auto":true}])J")},
        TrackCase{"NoCaptionMembers", R"J({"id":"abc","title":"t"})J", Json::array()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- parse_json3_captions ----

struct Json3Case {
  const char* name;
  std::string text;
  // A plain string stands for success and fail(...) for an error, so one comparison covers both
  // kinds of case.
  Result<std::string> expected;
};

class Json3Captions : public ::testing::TestWithParam<Json3Case> {};

TEST_P(Json3Captions, BecomeSrt) { EXPECT_EQ(parse_json3_captions(GetParam().text), GetParam().expected); }

// The end is start plus duration: 1500 and 2000 give 00:00:03,500. Fractions are rounded, so
// 1500.6 starts at 00:00:01,501. The start 3725042 is 1 hour, 2 minutes, 5 seconds and 42
// milliseconds. A start that is text and not a number counts as 0. Dropped events use up no
// number, so the cue after an appended event is number 2. Cues stay in event order even when a
// later one starts earlier. An events list that yields no cue and a missing list have different
// errors.
INSTANTIATE_TEST_SUITE_P(
    TimedText, Json3Captions,
    ::testing::Values(
        Json3Case{"StartAndDuration", R"J({"events":[{"tStartMs":1500,"dDurationMs":2000,"segs":[{"utf8":"Hello"}]}]})J",
                  "1\n00:00:01,500 --> 00:00:03,500\nHello"},
        Json3Case{"SegmentsJoinedAndTrimmedLineBreaksInsideKept",
                  R"J({"events":[{"tStartMs":0,"dDurationMs":1000,"segs":[{"utf8":"  one"},{"tOffsetMs":200},{"utf8":" two\nthree"},{"utf8":5},{"utf8":" \n"}]}]})J",
                  "1\n00:00:00,000 --> 00:00:01,000\none two\nthree"},
        Json3Case{"AppendEventDroppedEvenWithText",
                  R"J({"events":[{"tStartMs":0,"dDurationMs":4000,"segs":[{"utf8":"first"}]},
                                {"tStartMs":2000,"aAppend":1,"segs":[{"utf8":"appended text"}]},
                                {"tStartMs":4000,"dDurationMs":1000,"segs":[{"utf8":"second"}]}]})J",
                  "1\n00:00:00,000 --> 00:00:04,000\nfirst\n\n2\n00:00:04,000 --> 00:00:05,000\nsecond"},
        Json3Case{"LineBreakOnlyEventDropped",
                  R"J({"events":[{"tStartMs":0,"dDurationMs":900,"segs":[{"utf8":"\n"}]},{"tStartMs":100,"segs":[]},
                                {"tStartMs":200},{"tStartMs":300,"segs":"text"},
                                {"tStartMs":1000,"dDurationMs":500,"segs":[{"utf8":"kept"}]}]})J",
                  "1\n00:00:01,000 --> 00:00:01,500\nkept"},
        Json3Case{"FractionalStartRoundedToTheMillisecond",
                  R"J({"events":[{"tStartMs":1500.6,"dDurationMs":1000.2,"segs":[{"utf8":"a"}]}]})J",
                  "1\n00:00:01,501 --> 00:00:02,501\na"},
        Json3Case{"NoDurationEndsAtTheStart", R"J({"events":[{"tStartMs":3725042,"segs":[{"utf8":"a"}]}]})J",
                  "1\n01:02:05,042 --> 01:02:05,042\na"},
        Json3Case{"NoStartIsZero", R"J({"events":[{"tStartMs":"5","dDurationMs":250,"segs":[{"utf8":"a"}]}]})J",
                  "1\n00:00:00,000 --> 00:00:00,250\na"},
        Json3Case{"OverlappingCuesKeptInEventOrder",
                  R"J({"events":[{"tStartMs":5000,"dDurationMs":1000,"segs":[{"utf8":"late"}]},
                                {"tStartMs":1000,"dDurationMs":9000,"segs":[{"utf8":"early"}]}]})J",
                  "1\n00:00:05,000 --> 00:00:06,000\nlate\n\n2\n00:00:01,000 --> 00:00:10,000\nearly"},
        Json3Case{"EmptyEvents", R"J({"wireMagic":"pb3","events":[]})J", fail("That caption track turned out to be empty.")},
        Json3Case{"OnlyEmptyEvents", R"J({"events":[{"tStartMs":0,"segs":[{"utf8":"\n"}]}]})J",
                  fail("That caption track turned out to be empty.")},
        Json3Case{"MissingEvents", R"J({"wireMagic":"pb3"})J", fail("The caption data YouTube returned had no events.")},
        Json3Case{"EventsNotAList", R"J({"events":{}})J", fail("The caption data YouTube returned had no events.")},
        Json3Case{"TopLevelList", R"J([])J", fail("The caption data YouTube returned had no events.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Json3Captions, TextThatIsNotJsonNamesTheParserError) {
  auto result = parse_json3_captions("<transcript/>");
  ASSERT_FALSE(result);
  // Only the beginning and the words "parse error" are checked, because the rest of the message is
  // the parser's own wording.
  EXPECT_TRUE(result.error().starts_with("Could not read the caption data YouTube returned: ")) << result.error();
  EXPECT_NE(result.error().find("parse error"), std::string::npos) << result.error();
}

// ---- the fetch's run folder ----

constexpr const char* kJson3 = R"J({"events":[{"tStartMs":0,"dDurationMs":1000,"segs":[{"utf8":"from json3"}]}]})J";
// Its cue text differs from the one in kJson3, so the answer shows which of the two files was
// read.
constexpr const char* kVtt = "WEBVTT\nKind: captions\nLanguage: en\n\n00:00.000 --> 00:01.000\nfrom vtt\n";

TEST(FetchedCaptions, Json3IsPreferredOverVtt) {
  TempDir dir;
  write_file(dir / "abc.en.vtt", kVtt);
  write_file(dir / "abc.en.json3", kJson3);
  // The json3 file is turned into SRT on the way, with a cue number and commas before the
  // milliseconds.
  EXPECT_EQ(read_fetched_captions(dir.path()), "1\n00:00:00,000 --> 00:00:01,000\nfrom json3");
}

TEST(FetchedCaptions, VttOnlyIsAnsweredUnchanged) {
  TempDir dir;
  // Windows line ends and a tag are added because a conversion or clean-up would be likely to
  // change them; VTT has to come back byte for byte.
  std::string vtt = std::string(kVtt) + "\r\n00:01.000 --> 00:02.000\r\n<c>tagged</c>\r\n";
  write_file(dir / "abc.en.vtt", vtt);
  EXPECT_EQ(read_fetched_captions(dir.path()), vtt);
}

TEST(FetchedCaptions, NoCaptionFileAsksForAnotherLanguage) {
  TempDir dir;
  write_file(dir / "abc.en.srv1", "<timedtext/>");
  write_file(dir / "abc.en.VTT", kVtt);  // the extension's letter case counts
  // Without a dot the whole name is the stem and the extension is empty, so this file does not
  // count as json3.
  write_file(dir / "json3", kJson3);     // no extension at all
  EXPECT_EQ(read_fetched_captions(dir.path()),
            Result<std::string>(fail("YouTube did not return that caption track. Try another language.")));
}

TEST(FetchedCaptions, CaptionFileThatIsNotUtf8CannotBeRead) {
  TempDir dir;
  // The byte \xe9 opens a sequence of three bytes in UTF-8, and the line break after it cannot
  // continue one, so the file is not valid text.
  write_file(dir / "abc.en.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\ncaf\xe9\n");
  EXPECT_EQ(read_fetched_captions(dir.path()),
            Result<std::string>(fail("Could not read the downloaded captions: the file is not valid UTF-8 text")));
}

TEST(FetchedCaptions, AFolderNamedLikeACaptionFileIsTakenAndCannotBeRead) {
  TempDir dir;
  // The entry is picked by its name alone. That it is a folder shows only when it is read, and the
  // system's reason ends up in the message.
  fs::create_directories(dir / "abc.en.json3");
  EXPECT_EQ(read_fetched_captions(dir.path()),
            Result<std::string>(fail("Could not read the downloaded captions: Is a directory")));
}

TEST(FindFileWithExtension, AnswersNothingForAFolderThatCannotBeListed) {
  TempDir dir;
  // A folder that cannot be listed gives the same empty answer as one without a match, and no
  // exception.
  EXPECT_EQ(find_file_with_extension(dir / "missing", "vtt"), std::nullopt);
  // Only the part after the last dot is the extension, so this unfinished download is a "part"
  // file and is not taken for json3.
  write_file(dir / "a.json3.part", "x");
  EXPECT_EQ(find_file_with_extension(dir.path(), "json3"), std::nullopt);
  EXPECT_EQ(find_file_with_extension(dir.path(), "part"), dir / "a.json3.part");
}

}  // namespace
}  // namespace quillora
