// ffprobe's stream summary, the check of a result against its original, and the one sentence
// for a failed FFmpeg run.
#include <gtest/gtest.h>

#include "embed.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct SummaryCase {
  const char* name;
  const char* json;
  // In the order of video streams, audio streams, subtitle streams and the longest length in
  // seconds, where 0 means that no length was found.
  StreamSummary expected;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class SummaryFromProbe : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryFromProbe, CountsAndLongestDuration) {
  auto summary = stream_summary_from_probe(GetParam().json);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  // Compares the seconds exactly, which works because the expected values, such as 12.5 and 3.25,
  // have exact binary forms.
  EXPECT_EQ(*summary, GetParam().expected);
}

// Only video and audio lengths count towards the longest. In the Matroska case 01:30:00 is 5400 s
// and beats the audio's 5399.5 s, while the subtitle's 9999 is passed over. Attachments and data
// streams are neither counted nor measured. An answer without a usable stream list gives zeros and
// no error. Elements without an exactly matching type are skipped, so of the six in
// "type_compared_exactly" only the last counts, and its "N/A" leaves the length at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryFromProbe,
    ::testing::Values(
        SummaryCase{"no_streams_key", R"({"programs":[]})", {0, 0, 0, 0}},
        SummaryCase{"streams_not_an_array", R"({"streams":{"codec_type":"video"}})", {0, 0, 0, 0}},
        SummaryCase{"answer_not_an_object", R"([1,2])", {0, 0, 0, 0}},
        SummaryCase{"matroska_tags_and_trailing_blanks",
                    "{\"streams\":[{\"codec_type\":\"video\",\"tags\":{\"DURATION\":\"01:30:00.000000000\"}},"
                    "{\"codec_type\":\"audio\",\"tags\":{\"DURATION\":\"01:29:59.500000000\"}},"
                    "{\"codec_type\":\"subtitle\",\"duration\":\"9999.0\"}]}\n \n",
                    {1, 1, 1, 5400}},
        SummaryCase{"subtitle_and_attachment_durations_do_not_count",
                    R"({"streams":[{"codec_type":"audio","duration":"12.5"},{"codec_type":"attachment","duration":"99"},
                                   {"codec_type":"data","duration":"99"},{"codec_type":"subtitle","duration":"99"}]})",
                    {0, 1, 1, 12.5}},
        SummaryCase{"type_compared_exactly",
                    R"({"streams":[{"codec_type":"Video"},{"codec_type":"video "},{"codec_type":5},{},"x",
                                   {"codec_type":"video","duration":"N/A"}]})",
                    {1, 0, 0, 0}},
        SummaryCase{"nan_is_ignored_and_the_longest_wins",
                    R"({"streams":[{"codec_type":"video","duration":"nan"},{"codec_type":"audio","duration":"3.25"},
                                   {"codec_type":"audio","duration":"+4"}]})",
                    {1, 2, 0, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryFromProbe, UnreadableAnswer) {
  // Text after the closing brace makes the answer unreadable, although blanks and line ends there
  // are accepted.
  for (const char* text : {"", "{\"streams\":[]} trailing", "not json"}) {
    auto summary = stream_summary_from_probe(text);
    ASSERT_FALSE(summary.has_value()) << text;
    EXPECT_TRUE(summary.error().starts_with("Failed to read FFprobe's answer: ")) << summary.error();
    // Being longer than the fixed opening shows that a reason follows it.
    EXPECT_GT(summary.error().size(), std::string("Failed to read FFprobe's answer: ").size());
  }
}

struct DurationCase {
  const char* name;
  const char* stream;
  // Empty when neither the duration nor the tag gives a readable time, which is different from a
  // length of 0.
  std::optional<double> seconds;
};

void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class StreamDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(StreamDuration, FromDurationOrTag) {
  EXPECT_EQ(probe_duration_seconds(Json::parse(GetParam().stream)), GetParam().seconds);
}

// The "duration" text is tried first, and the tag is used when that text is missing or unreadable.
// A tag time needs hours, minutes and seconds: "0:1:2.5:99" gives 0 + 60 + 2.5 = 62.5, and the
// part after the third colon is dropped. The tag's key matches in any case, but the first match
// decides, so an earlier "x" gives nothing even though the next key holds a good time. A blank
// inside a part makes the whole time unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamDuration,
    ::testing::Values(
        DurationCase{"duration_text", R"({"duration":"62.500000"})", 62.5},
        DurationCase{"duration_wins_over_tag", R"({"duration":"1","tags":{"DURATION":"00:00:09.0"}})", 1.0},
        DurationCase{"unreadable_duration_falls_to_tag", R"({"duration":"N/A","tags":{"DURATION":"00:01:02.5"}})",
                     62.5},
        DurationCase{"numeric_duration_is_not_text", R"({"duration":5})", std::nullopt},
        DurationCase{"matroska_tag", R"({"tags":{"DURATION":"01:30:00.000000000"}})", 5400.0},
        DurationCase{"tag_key_in_any_case", R"({"tags":{"Duration":"00:01:02.500000000"}})", 62.5},
        DurationCase{"first_matching_key_decides", R"({"tags":{"duration":"x","DURATION":"00:00:01"}})",
                     std::nullopt},
        DurationCase{"one_separator_is_nothing", R"({"tags":{"DURATION":"1:30"}})", std::nullopt},
        DurationCase{"third_separator_ends_the_seconds", R"({"tags":{"DURATION":"0:1:2.5:99"}})", 62.5},
        DurationCase{"part_that_is_not_a_number", R"({"tags":{"DURATION":"00:aa:02"}})", std::nullopt},
        DurationCase{"blank_part", R"({"tags":{"DURATION":"00: 01:02"}})", std::nullopt},
        DurationCase{"tag_not_text", R"({"tags":{"DURATION":62}})", std::nullopt},
        DurationCase{"tags_not_an_object", R"({"tags":"00:00:01"})", std::nullopt},
        DurationCase{"nothing", R"({})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
  const char* name;
  StreamSummary original;
  StreamSummary result;
  // The result's audio is compared with this number and not with the original's count, because a
  // run may add or drop tracks. Only the video count is taken from the original.
  std::uint32_t expected_audio;
  std::uint32_t expected_subtitles;
  // Empty when the result passes.
  std::optional<std::string> complaint;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckEmbedded : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckEmbedded, PassesOrComplains) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(check_embedded_streams(c.original, c.result, c.expected_audio, c.expected_subtitles), c.complaint);
}

// The checks run in order: video and audio counts, then subtitles, then length, and the first
// failure gives the complaint. The result may be shorter by 1 s or by 0.2 % of the original,
// whichever is more. For 3600 s that is 7.2 s, so 3593 passes and 3592 fails. For 100 s it is 1 s,
// so 99.2 passes and 98.9 fails, shown rounded as 99. A longer result passes, and a length of 0 on
// either side counts as unknown and skips this check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckEmbedded,
    ::testing::Values(
        CheckCase{"lost_video", {1, 1, 0, 60}, {0, 1, 1, 60}, 1, 1,
                  "the new file has 0 video and 1 audio streams, not 1 and 1"},
        CheckCase{"wrong_audio_count", {1, 2, 0, 60}, {1, 3, 0, 60}, 1, 0,
                  "the new file has 1 video and 3 audio streams, not 1 and 1"},
        CheckCase{"streams_before_subtitles", {1, 1, 0, 60}, {1, 0, 5, 60}, 1, 1,
                  "the new file has 1 video and 0 audio streams, not 1 and 1"},
        CheckCase{"wrong_subtitle_count", {1, 1, 2, 60}, {1, 1, 2, 60}, 1, 3, "the new file has 2 subtitle tracks, not 3"},
        CheckCase{"within_two_per_mille", {1, 1, 0, 3600}, {1, 1, 1, 3593}, 1, 1, std::nullopt},
        CheckCase{"beyond_two_per_mille", {1, 1, 0, 3600}, {1, 1, 1, 3592}, 1, 1,
                  "the new file is 3592 s long, the original 3600 s"},
        CheckCase{"within_one_second", {1, 1, 0, 100}, {1, 1, 1, 99.2}, 1, 1, std::nullopt},
        CheckCase{"beyond_one_second", {1, 1, 0, 100}, {1, 1, 1, 98.9}, 1, 1,
                  "the new file is 99 s long, the original 100 s"},
        CheckCase{"longer_always_passes", {1, 1, 0, 100}, {1, 1, 1, 5000}, 1, 1, std::nullopt},
        CheckCase{"unknown_result_length_passes", {1, 1, 0, 100}, {1, 1, 1, 0}, 1, 1, std::nullopt},
        CheckCase{"unknown_original_length_passes", {1, 1, 0, 0}, {1, 1, 1, 1}, 1, 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  std::string error_output;
  // Empty when the run left no exit code, in which case the sentence can name none.
  std::optional<std::int32_t> exit_code;
  // Completes "FFmpeg could not ...". As a view it owns no text, so it must point at something
  // that outlives the case, such as a literal.
  std::string_view action;
  std::string sentence;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FfmpegFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FfmpegFailure, OneSentence) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(describe_ffmpeg_failure(c.error_output, c.exit_code, c.action), c.sentence);
}

// Expected whatever the action is: a recognised cause replaces the sentence built from the action.
const std::string kDiskFull =
    "The disk is full. Free up space and try again (embedding writes a complete copy of the video first).";

const std::string kOutOfMemory =
    "FFmpeg ran out of memory while writing the new file. Close other programs and try again; the original is "
    "unchanged.";

// Known causes are looked for first, in any letter case and anywhere in the output, since the line
// that names them is often followed by "Conversion failed!". They count even with exit code 0.
// Otherwise the last line that is not blank is trimmed and quoted. With only blank lines the exit
// code is given, and with neither text nor code the sentence just says that FFmpeg stopped. A byte
// that is not UTF-8 is quoted as the replacement character, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfmpegFailure,
    ::testing::Values(
        FailureCase{"disk_full_in_any_case", "[matroska] write failed\nav_interleaved_write_frame(): NO SPACE LEFT on device\n",
                    1, "mix the dub", kDiskFull},
        FailureCase{"disk_full_before_the_last_line", "No space left on device\nConversion failed!\n", 1,
                    kEmbedSubtitlesAction, kDiskFull},
        FailureCase{"out_of_memory_before_the_last_line",
                    "[matroska @ 0x55d0] Cannot allocate memory\nError writing trailer: Cannot allocate memory\n"
                    "Conversion failed!\n",
                    1, kEmbedSubtitlesAction, kOutOfMemory},
        FailureCase{"out_of_memory_with_a_zero_exit", "av_malloc: Out of memory\n", 0, kAddTracksAction, kOutOfMemory},
        FailureCase{"permission_denied", "/films/x.tmp: Permission Denied\n", 1, kAddTracksAction,
                    "FFmpeg was not allowed to write where it needed to."},
        FailureCase{"last_line_trimmed", "first problem\n  Invalid data found when processing input \r\n\n  \n", 1,
                    kAddTracksAction, "FFmpeg could not add the tracks: Invalid data found when processing input"},
        FailureCase{"blank_lines_with_exit_code", "\n  \n\t\n", 1, kEmbedSubtitlesAction,
                    "FFmpeg could not embed the subtitles (exit code 1)."},
        FailureCase{"negative_exit_code", "", -1073741819, kEmbedSubtitlesAction,
                    "FFmpeg could not embed the subtitles (exit code -1073741819)."},
        FailureCase{"nothing_at_all", "", std::nullopt, kEmbedSubtitlesAction, "FFmpeg stopped before it finished."},
        FailureCase{"invalid_bytes_are_replaced", "bad \xFF byte\n", 1, kAddTracksAction,
                    "FFmpeg could not add the tracks: bad \xEF\xBF\xBD byte"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeStreamSummary, ProgramThatCannotStart) {
  TempDir dir;
  auto summary = probe_stream_summary(dir / "no-ffprobe", dir / "video.mkv");
  ASSERT_FALSE(summary.has_value());
  // The reason is the system's own text for a missing file. It concerns the program and not the
  // video, which does not exist here either.
  EXPECT_EQ(summary.error(), "Failed to run FFprobe: No such file or directory");
}

TEST(ProbeStreamSummary, UnreadableFileNamesItAndGivesFfprobesText) {
  TempDir dir;
  // The blank in the name shows that the path reaches ffprobe as one argument. This test runs the
  // real program, so it needs ffprobe installed at /usr/bin/ffprobe.
  write_file(dir / "broken video.mkv", "this is no video");
  auto summary = probe_stream_summary("/usr/bin/ffprobe", dir / "broken video.mkv");
  ASSERT_FALSE(summary.has_value());
  // ffprobe's whole error output, trimmed (its demuxer may add lines before the last).
  EXPECT_TRUE(summary.error().starts_with("FFprobe could not read broken video.mkv: ")) << summary.error();
  // The message opens with the bare file name, while ffprobe's own text at its end repeats the
  // full path it was given.
  EXPECT_TRUE(summary.error().ends_with((dir / "broken video.mkv").string() +
                                        ": Invalid data found when processing input"))
      << summary.error();
}

}  // namespace
}  // namespace quillora
