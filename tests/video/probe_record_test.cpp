// The VideoFile record read from ffprobe's JSON: defaults for missing and odd values, stream
// positions, codecs, frame rates and bit rates.
#include <gtest/gtest.h>

#include "video.h"

namespace quillora {
namespace {

// Feeds hand-written ffprobe answers to video_file_from_probe and compares the record that comes
// back, without running ffprobe. probe() joins a stream list and a format object into one answer,
// and record_of() turns that into text, parses it and hands back the record. The parameterised
// groups each vary one part, the first video stream, the format's bit rate or the whole answer
// text, and the refusal group calls the parser directly because it expects no record.
Json probe(const Json& streams, const Json& format) { return Json{{"streams", streams}, {"format", format}}; }

// A failed parse is reported here and answered with a null Json, so the caller's comparisons fail
// as well instead of reading a record that is not there. ASSERT_TRUE cannot be used because the
// function returns a value.
Json record_of(const Json& answer, const std::string& path = "/media/clips/talk.mkv") {
  auto record = video_file_from_probe(path, answer.dump());
  EXPECT_TRUE(record.has_value()) << record.error();
  return record ? *record : Json();
}

// Size, duration and bit rate are text, the way ffprobe writes them; the record has to turn size
// and duration into numbers.
const Json kFormat = {{"format_name", "matroska,webm"}, {"size", "123456"}, {"duration", "65.250000"}, {"bit_rate", "128000"}};

TEST(ProbeRecord, FullVideoWithAudioAndSubtitleStreams) {
  Json streams = Json::array({
      {{"codec_type", "video"}, {"codec_name", "h264"}, {"width", 1920}, {"height", 1080}, {"r_frame_rate", "24000/1001"}},
      {{"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2}, {"disposition", {{"default", 1}}}, {"tags", {{"language", "eng"}, {"title", "Stereo"}}}},
      {{"codec_type", "subtitle"}, {"codec_name", "subrip"}, {"tags", {{"language", "nld"}}}},
  });
  Json record = record_of(probe(streams, kFormat));
  // The worked values: 24000/1001 is 23.976, shown as 23.98 fps, and 128000 bits per second is 128
  // kbps. Codec names are put in capitals, and the subtitle has index 2 because the video and
  // audio streams come before it. Its missing title is null, not an empty string.
  EXPECT_EQ(record, (Json{{"info",
                           {{"path", "/media/clips/talk.mkv"},
                            {"filename", "talk.mkv"},
                            {"size", 123456},
                            {"duration", 65.25},
                            {"format", "matroska,webm"},
                            {"video_codec", "H264"},
                            {"audio_codec", "AAC"},
                            {"resolution", "1920x1080"},
                            {"framerate", "23.98 fps"},
                            {"bitrate", "128 kbps"}}},
                          {"video_streams", 1},
                          {"audio_streams", 1},
                          {"audio_tracks", Json::array({{{"language", "eng"}, {"title", "Stereo"}, {"codec", "AAC"}, {"channels", 2}, {"default", true}}})},
                          {"subtitle_tracks", Json::array({{{"index", 2}, {"codec", "SUBRIP"}, {"language", "nld"}, {"title", nullptr}, {"is_embedded", true}}})},
                          {"status", "ready"}}));
}

TEST(ProbeRecord, AudioOnlyFileKeepsTheVideoFieldsUnknown) {
  // The format holds nothing but its name, so this also covers the fallbacks for size, duration
  // and bit rate: zero for the two numbers and Unknown for the text.
  Json record = record_of(probe(Json::array({{{"codec_type", "audio"}, {"codec_name", "mp3"}}}), {{"format_name", "mp3"}}));
  EXPECT_EQ(record["video_streams"], 0);
  EXPECT_EQ(record["info"]["video_codec"], "Unknown");
  EXPECT_EQ(record["info"]["resolution"], "Unknown");
  EXPECT_EQ(record["info"]["framerate"], "Unknown");
  EXPECT_EQ(record["info"]["audio_codec"], "MP3");
  // A track without tags, channels or disposition still gets every key, so a reader of the record
  // need not test for absent ones.
  EXPECT_EQ(record["audio_tracks"][0], (Json{{"language", "und"}, {"title", nullptr}, {"codec", "MP3"}, {"channels", 0}, {"default", false}}));
  EXPECT_EQ(record["info"]["bitrate"], "Unknown");
  EXPECT_EQ(record["info"]["size"], 0);
  EXPECT_EQ(record["info"]["duration"], 0.0);
}

struct FrameRateCase {
  const char* name;
  Json stream;
  const char* framerate;
  const char* resolution;
};

class FrameRate : public ::testing::TestWithParam<FrameRateCase> {};

TEST_P(FrameRate, IsReadFromTheFirstVideoStream) {
  // The second video stream is a decoy: reading its rate would give 90000 fps. It must still be
  // counted, hence the 2 below.
  Json streams = Json::array({GetParam().stream, {{"codec_type", "video"}, {"codec_name", "png"}, {"r_frame_rate", "90000/1"}}});
  Json record = record_of(probe(streams, kFormat));
  EXPECT_EQ(record["info"]["framerate"], GetParam().framerate);
  EXPECT_EQ(record["info"]["resolution"], GetParam().resolution);
  EXPECT_EQ(record["video_streams"], 2);
}

// A missing rate and an unusable one differ: no r_frame_rate at all gives 0.00 fps, while 0/0 or a
// rate without a slash gives Unknown. 30000/1001 is 29.97. A missing width or height reads as 0,
// and so does a width that is not a whole number, which leaves the height of 720 as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRate,
    ::testing::Values(
        FrameRateCase{"Ntsc", {{"codec_type", "video"}, {"codec_name", "h264"}, {"r_frame_rate", "30000/1001"}, {"width", 640}, {"height", 360}}, "29.97 fps", "640x360"},
        FrameRateCase{"MissingRate", {{"codec_type", "video"}, {"codec_name", "h264"}}, "0.00 fps", "0x0"},
        FrameRateCase{"ZeroOverZero", {{"codec_type", "video"}, {"codec_name", "h264"}, {"r_frame_rate", "0/0"}}, "Unknown", "0x0"},
        FrameRateCase{"NoSlash", {{"codec_type", "video"}, {"codec_name", "h264"}, {"r_frame_rate", "25"}}, "Unknown", "0x0"},
        FrameRateCase{"FractionalWidthReadsAsZero", {{"codec_type", "video"}, {"codec_name", "h264"}, {"r_frame_rate", "25/1"}, {"width", 1.5}, {"height", 720}}, "25.00 fps", "0x720"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BitrateCase {
  const char* name;
  Json format;
  const char* bitrate;
};

class Bitrate : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(Bitrate, IsReadFromTheFormat) {
  // The empty stream array is accepted, so nothing but the format decides the answer.
  EXPECT_EQ(record_of(probe(Json::array(), GetParam().format))["info"]["bitrate"], GetParam().bitrate);
}

// Text that is no number gives 0 kbps, but a value that is missing or not text gives Unknown, even
// the plain number 128000. 2500 is 2.5 kbps, and the half goes to the even neighbour, 2; rounding
// up would give 3.
INSTANTIATE_TEST_SUITE_P(Cases, Bitrate,
                         ::testing::Values(BitrateCase{"Plain", {{"bit_rate", "128000"}}, "128 kbps"},
                                           BitrateCase{"NotANumber", {{"bit_rate", "N/A"}}, "0 kbps"},
                                           BitrateCase{"Missing", Json::object(), "Unknown"},
                                           BitrateCase{"NotText", {{"bit_rate", 128000}}, "Unknown"},
                                           BitrateCase{"HalfGoesToEven", {{"bit_rate", "2500"}}, "2 kbps"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeRecord, EveryStreamCountsInTheSubtitlePosition) {
  // The data stream is 0 and the attachment 1, so the subtitle is 2. Counting subtitles alone
  // would give 0 and point at the wrong stream of the file.
  Json streams = Json::array({{{"codec_type", "data"}}, {{"codec_type", "attachment"}}, {{"codec_type", "subtitle"}}});
  Json record = record_of(probe(streams, kFormat));
  EXPECT_EQ(record["subtitle_tracks"][0]["index"], 2);
  EXPECT_EQ(record["subtitle_tracks"][0]["codec"], "UNKNOWN");
  EXPECT_EQ(record["subtitle_tracks"][0]["language"], "und");
}

struct RefusalCase {
  const char* name;
  std::string answer;
  const char* starts_with;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsOneSentence) {
  auto record = video_file_from_probe("/a.mp4", GetParam().answer);
  ASSERT_FALSE(record.has_value());
  // Just the beginning is compared because the parser's own wording follows the colon in the
  // NotJson case.
  EXPECT_TRUE(record.error().starts_with(GetParam().starts_with)) << record.error();
}

// Streams given as an object count as no streams, while an empty array passes that check and the
// missing format is reported instead. StreamsCheckedFirst lacks both parts, which fixes the order
// of the two checks.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal,
                         ::testing::Values(RefusalCase{"NotJson", "{oops", "Failed to parse ffprobe output: "},
                                           RefusalCase{"NoStreams", R"({"format":{}})", "No streams found"},
                                           RefusalCase{"StreamsCheckedFirst", R"({"streams":{}})", "No streams found"},
                                           RefusalCase{"NoFormat", R"({"streams":[]})", "No format info found"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeRecord, AFileNameThatIsNotUtf8ReadsUnknown) {
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this name cannot be written as JSON
  // text.
  EXPECT_EQ(record_of(probe(Json::array(), kFormat), "/media/\xff\xfe.mkv")["info"]["filename"], "Unknown");
}

}  // namespace
}  // namespace quillora
