// The probe's `YoutubeVideo` from yt-dlp's description: key order, fallbacks for missing or
// odd members, and the watch address that was used rather than the site's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/answer_shapes.h"
#include "testsupport/shape_check.h"
#include "youtube/video_record.h"

namespace quillora {
namespace {

// Gives parsed descriptions to `youtube_video_record` and checks the result in three ways: the
// exact text of a full record, single members that are missing or of the wrong type, and agreement
// with the declared answer shape. The id and address passed in differ from those inside the
// descriptions, so a test can tell where a value came from: "linkId12345" comes from the link and
// "ytId1234567" from the description. Odd input is expected to give a fallback value, not a
// failure.
constexpr const char* kWatch = "https://www.youtube.com/watch?v=linkId12345";

// The text must be valid JSON, since it is parsed before the function under test sees it.
Json record_of(const char* description) { return youtube_video_record(Json::parse(description), "linkId12345", kWatch); }

TEST(YoutubeVideoRecord, CopiesAFullDescriptionInKeyOrder) {
  Json record = record_of(R"J({"id":"ytId1234567","title":"A title","uploader":"Up","channel":"Chan",
      "duration":212.5,"thumbnail":"https://i.ytimg.com/vi/x/maxres.jpg","webpage_url":"https://youtube.com/other",
      "language":"en","live_status":"not_live","is_live":false,"categories":["Film","MuSiC"],
      "subtitles":{"en":[{"ext":"json3","name":"English"}]},
      "automatic_captions":{"de":[{"ext":"vtt","url":"u","name":"German"}]}})J");
  // Collected in iteration order, because comparing two records as values would not point at a
  // changed order as clearly as a list of keys does.
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "uploader", "duration", "thumbnail", "webpageUrl",
                                            "language", "liveStatus", "isMusic", "tracks"}));
  // Comparing the text fixes order and number format together. "MuSiC" makes `isMusic` true, so
  // case is ignored; the uploader is taken although a channel is present; and the manual track
  // comes before the automatic one.
  EXPECT_EQ(json_text(record),
            R"J({"id":"ytId1234567","title":"A title","uploader":"Up","duration":212.5,)J"
            R"J("thumbnail":"https://i.ytimg.com/vi/x/maxres.jpg","webpageUrl":"https://www.youtube.com/watch?v=linkId12345",)J"
            R"J("language":"en","liveStatus":"not_live","isMusic":true,"tracks":[{"lang":"en","name":"English","auto":false},)J"
            R"J({"lang":"de","name":"German","auto":true}]})J");
}

struct MemberCase {
  const char* name;
  const char* description;
  const char* key;
  Json expected;
};

class RecordMembers : public ::testing::TestWithParam<MemberCase> {};

TEST_P(RecordMembers, FallBackWhenMissingOrOdd) {
  EXPECT_EQ(record_of(GetParam().description)[GetParam().key], GetParam().expected);
}

// Missing and odd members can differ. The channel stands in when there is no uploader key, but an
// uploader of null gives an empty text even with a channel present. For the live status, null does
// fall through to `is_live`, while a text such as "is_upcoming" wins over it. A duration written
// as text is not converted: "61" gives 0. A category has to match as a whole, so "Music Videos" is
// not music.
INSTANTIATE_TEST_SUITE_P(
    Members, RecordMembers,
    ::testing::Values(
        MemberCase{"IdFromTheLinkWhenNotAText", R"J({"id":5})J", "id", "linkId12345"},
        MemberCase{"UntitledWithoutTitle", R"J({})J", "title", "Untitled"},
        MemberCase{"UntitledForANumberTitle", R"J({"title":7})J", "title", "Untitled"},
        MemberCase{"ChannelWithoutUploader", R"J({"channel":"Chan"})J", "uploader", "Chan"},
        MemberCase{"UploaderPresentButNotTextIsEmpty", R"J({"uploader":null,"channel":"Chan"})J", "uploader", ""},
        MemberCase{"NeitherUploaderNorChannel", R"J({})J", "uploader", ""},
        MemberCase{"IntegerDuration", R"J({"duration":61})J", "duration", 61.0},
        MemberCase{"DurationAsTextIsZero", R"J({"duration":"61"})J", "duration", 0.0},
        MemberCase{"NoThumbnail", R"J({})J", "thumbnail", ""},
        MemberCase{"WebpageUrlIsTheAddressUsed", R"J({"webpage_url":"https://evil.example/x"})J", "webpageUrl", kWatch},
        MemberCase{"NoLanguage", R"J({"language":null})J", "language", ""},
        MemberCase{"LiveFromIsLiveWhenStatusIsNull", R"J({"live_status":null,"is_live":true})J", "liveStatus", "is_live"},
        MemberCase{"UpcomingStatusWins", R"J({"live_status":"is_upcoming","is_live":true})J", "liveStatus", "is_upcoming"},
        MemberCase{"NotLiveWhenNeither", R"J({"is_live":false})J", "liveStatus", ""},
        MemberCase{"MusicOnlyAsAWholeCategory", R"J({"categories":["Music Videos","musical"]})J", "isMusic", false},
        MemberCase{"CategoriesNotAList", R"J({"categories":"Music"})J", "isMusic", false},
        MemberCase{"NoCaptions", R"J({})J", "tracks", Json::array()}),
    [](const auto& info) { return std::string(info.param.name); });

// The record the page's generated `YoutubeVideo` type describes, with and without captions.
TEST(YoutubeVideoRecord, FollowsTheAnswerShape) {
  // Kept in a local variable because the iterator found below points into it and would dangle if
  // the vector were a temporary.
  const std::vector<Shape> shapes = answer_shapes();
  auto shape = std::ranges::find_if(shapes, [](const Shape& s) { return s->name == "YoutubeVideo"; });
  ASSERT_NE(shape, shapes.end());
  // The first description leaves every member to its fallback and gives an empty track list; the
  // second fills in a track, so the shape of a list entry is checked as well.
  for (const char* description : {R"J({})J", R"J({"id":"ytId1234567","duration":3,"subtitles":{"en":[{"ext":"vtt","name":"English"}]}})J"}) {
    // No value means that the record fits; otherwise the result tells the mismatch.
    EXPECT_EQ(testing::shape_mismatch(**shape, record_of(description)), std::nullopt) << description;
  }
}

// An array is valid JSON but has no named members, so the id comes from the link and the rest from
// the defaults.
TEST(YoutubeVideoRecord, ADescriptionThatIsNotAnObjectGivesTheFallbacks) {
  Json record = youtube_video_record(Json::parse("[1,2]"), "linkId12345", kWatch);
  EXPECT_EQ(record["id"], "linkId12345");
  EXPECT_EQ(record["title"], "Untitled");
  EXPECT_EQ(record["tracks"], Json::array());
}

}  // namespace
}  // namespace quillora
