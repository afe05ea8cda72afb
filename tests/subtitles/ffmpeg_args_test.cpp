// FFmpeg's subtitle runs: whole argument lists, the first run's plan, the retry hints and the
// muxing errors; and the lists run by Debian's FFmpeg on the generated media.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/job_registry.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using Args = std::vector<std::string>;
using Codec = std::optional<std::string>;

// One codec with the output the user asked for, the plan expected from them and the complete
// argument list. A codec of nullopt means that it is not known.
struct FirstRunCase {
  std::string name;
  Codec codec;
  std::string requested;
  SubtitleOutputPlan plan;
  Args args;
};

class FirstRun : public ::testing::TestWithParam<FirstRunCase> {};

// The list is built from the computed plan, not the expected one, so the two functions are checked
// in the sequence a real run uses. Stream 3 of the single input must appear as "0:3".
TEST_P(FirstRun, PlansTheOutputAndBuildsTheWholeList) {
  const FirstRunCase& c = GetParam();
  SubtitleOutputPlan plan = plan_subtitle_output(c.codec, c.requested);
  EXPECT_EQ(plan, c.plan);
  EXPECT_EQ(ffmpeg_first_run_args("/m/a.mkv", 3, c.codec, plan), c.args);
}

// Each row requests a.srt, and the plan changes the extension when the copied format needs its own
// file: PGS goes to .sup and SSA to .ass. MovText keeps .srt because it is converted, and its list
// has no options to drop other streams, chapters or metadata. The position of the options matters:
// FFmpeg applies those before -i to the input, so the probe limits and error tolerance must
// precede it, while the codec choice must follow it.
INSTANTIATE_TEST_SUITE_P(
    Codecs, FirstRun,
    ::testing::Values(
        FirstRunCase{"KnownTextIsCopiedByTheConversionList",
                     "subrip",
                     "/m/a.srt",
                     {"/m/a.srt", "copy"},
                     {"-y", "-nostdin", "-hide_banner", "-loglevel", "warning", "-i", "/m/a.mkv", "-map", "0:3", "-c:s",
                      "copy", "-vn", "-an", "-map_chapters", "-1", "-map_metadata", "-1", "/m/a.srt"}},
        FirstRunCase{"MovTextIsConvertedToSubRip",
                     "mov_text",
                     "/m/a.srt",
                     {"/m/a.srt", "srt"},
                     {"-y", "-nostdin", "-hide_banner", "-loglevel", "warning", "-i", "/m/a.mkv", "-map", "0:3", "-c:s",
                      "srt", "/m/a.srt"}},
        FirstRunCase{"PgsIsATolerantCopyToSup",
                     "hdmv_pgs_subtitle",
                     "/m/a.srt",
                     {"/m/a.sup", "copy"},
                     {"-nostdin", "-hide_banner", "-loglevel", "warning", "-analyzeduration", "10000000", "-probesize",
                      "10000000", "-err_detect", "ignore_err", "-fflags", "+discardcorrupt", "-i", "/m/a.mkv", "-map",
                      "0:3", "-c:s", "copy", "-vn", "-an", "-map_chapters", "-1", "-map_metadata", "-1", "-y",
                      "/m/a.sup"}},
        FirstRunCase{"NoCodecIsAPlainCopyAsRequested",
                     std::nullopt,
                     "/m/a.srt",
                     {"/m/a.srt", "copy"},
                     {"-nostdin", "-hide_banner", "-loglevel", "warning", "-analyzeduration", "500000", "-probesize",
                      "500000", "-i", "/m/a.mkv", "-map", "0:3", "-c:s", "copy", "-vn", "-an", "-map_chapters", "-1",
                      "-map_metadata", "-1", "-y", "/m/a.srt"}},
        FirstRunCase{"SsaIsCopiedToAss",
                     "ssa",
                     "/m/a.srt",
                     {"/m/a.ass", "copy"},
                     {"-y", "-nostdin", "-hide_banner", "-loglevel", "warning", "-i", "/m/a.mkv", "-map", "0:3", "-c:s",
                      "copy", "-vn", "-an", "-map_chapters", "-1", "-map_metadata", "-1", "/m/a.ass"}}),
    [](const auto& info) { return info.param.name; });

// FFmpeg's error output and the extension that the retry should write.
struct RetryCase {
  std::string name;
  std::string error_output;
  std::optional<std::string> extension;  // none: no retry
};

class Retries : public ::testing::TestWithParam<RetryCase> {};

// The extension decides the other fields of the retry, so the table holds only the extension and
// the body checks the rest.
TEST_P(Retries, FollowTheHintsInFfmpegsErrorOutput) {
  auto retry = ffmpeg_retry_for(GetParam().error_output);
  // Both sides must agree on whether there is a retry. This has to be an ASSERT, since the lines
  // below dereference both optionals.
  ASSERT_EQ(retry.has_value(), GetParam().extension.has_value());
  if (!retry) return;
  EXPECT_EQ(retry->extension, *GetParam().extension);
  // The ASS retry is a strict one with a small probe size. The image retry probes far more of the
  // file and tolerates damaged data.
  if (retry->extension == "ass") {
    EXPECT_EQ(retry->notice, "Extracting ASS/SSA subtitle...");
    EXPECT_EQ(retry->probe_size, "500000");
    EXPECT_FALSE(retry->error_tolerant);
    EXPECT_FALSE(retry->image_based);
  } else {
    EXPECT_EQ(retry->notice, "Retrying as image-based subtitle extraction...");
    EXPECT_EQ(retry->probe_size, "15000000");
    EXPECT_TRUE(retry->error_tolerant);
    EXPECT_TRUE(retry->image_based);
  }
}

// The first row holds both kinds of hint and must give "ass", so the ASS check takes precedence.
// Upper and lower case both count here: "Codec: ASS" and "codec: ssa" match, as do
// "HDMV_PGS_SUBTITLE" and "pgssub". Text without a hint, or no text, gives no retry.
INSTANTIATE_TEST_SUITE_P(
    Hints, Retries,
    ::testing::Values(RetryCase{"AssHintWinsOverImageHint", "Codec: ASS\nBitmap to bitmap", "ass"},
                      RetryCase{"SsaHint", "stream codec: ssa", "ass"},
                      RetryCase{"EncodingOnlyPossible",
                                "Subtitle encoding currently only possible from text to text or bitmap to bitmap",
                                "sup"},
                      RetryCase{"UnsupportedSubtitlesCodec", "Unsupported subtitles codec: 94213", "sup"},
                      RetryCase{"PgsCodecName", "Stream #0:4: Subtitle: HDMV_PGS_SUBTITLE", "sup"},
                      RetryCase{"PgsSub", "pgssub", "sup"},
                      RetryCase{"NoHint", "Conversion failed!", std::nullopt},
                      RetryCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct MuxCase {
  std::string text;
  bool mux_error;
};

// The quotes keep the row with empty text visible in the test output.
void PrintTo(const MuxCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class MuxErrors : public ::testing::TestWithParam<MuxCase> {};

TEST_P(MuxErrors, AreMatchedCaseSensitively) { EXPECT_EQ(is_ffmpeg_mux_error(GetParam().text), GetParam().mux_error); }

// The first two rows differ only in the capital E, and just the capitalised one matches. A phrase
// also counts in the middle of a line, as after the "[sup]" prefix.
INSTANTIATE_TEST_SUITE_P(
    Texts, MuxErrors,
    ::testing::Values(MuxCase{"Error muxing a packet", true}, MuxCase{"error muxing a packet", false},
                      MuxCase{"[sup] Invalid data found when processing input", true},
                      MuxCase{"Error submitting a packet to the muxer: Invalid argument", true},
                      MuxCase{"[matroska] Not enough data, skipping", true},
                      MuxCase{"FFmpeg extraction failed", false}, MuxCase{"", false}));

// --- What FFmpeg's raw log means for the user ---------------------------------------------

struct CauseCase {
  // A log with the two answers drawn from it: the sentence for the user, or nullopt when the log
  // names no known cause, and whether the input ended early. The two are independent, so a damaged
  // file need not count as an early end.
  const char* name;
  std::string log;
  std::optional<std::string> sentence;
  bool early_end;
};
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class FfmpegCauses : public ::testing::TestWithParam<CauseCase> {};

// The 3 is the track number to put in the sentence. It has to be passed in, because a log such as
// "Output file #0 does not contain any stream" does not mention the track.
TEST_P(FfmpegCauses, NameWhatTheUserCanActOn) {
  EXPECT_EQ(ffmpeg_failure_cause(GetParam().log, 3), GetParam().sentence);
  EXPECT_EQ(ffmpeg_saw_early_end(GetParam().log), GetParam().early_end);
}

const std::string kDamagedFile = "The video file is damaged or cut short, so this track could not be read.";

// TruncatedPacket holds both a truncation line and an element line. ElementOnly shows that the
// element line alone means damage but no early end, so it is the truncation line that sets the
// flag in the first row.
INSTANTIATE_TEST_SUITE_P(
    Logs, FfmpegCauses,
    ::testing::Values(
        CauseCase{"TruncatedPacket",
                  "Truncating packet of size 3840 to 1797\n[matroska,webm @ 0x55d3c1a0] Element at 0x45 ending at "
                  "0x5a exceeds containing master element\n",
                  kDamagedFile, true},
        CauseCase{"EndedPrematurely", "[matroska,webm @ 0x562ab7241940] File ended prematurely\n", kDamagedFile, true},
        CauseCase{"ElementOnly", "[matroska,webm @ 0x55] Element at 0x1f3 ending at 0x9e1 exceeds the file\n",
                  kDamagedFile, false},
        CauseCase{"NoStreamInTheOutput", "Output file #0 does not contain any stream\n",
                  "Track 3 is not a subtitle track, so there is nothing to extract from it.", false},
        CauseCase{"MapMatchesNothing", "Stream map '0:3' matches no streams.\n",
                  "Track 3 is not a subtitle track, so there is nothing to extract from it.", false},
        CauseCase{"SomethingElse", "Invalid argument\n", std::nullopt, false},
        CauseCase{"Nothing", "", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The lists run by FFmpeg --------------------------------------------------------------

struct RealRunCase {
  // A fixture file, a track in it and the codec reported to the planner, which may be unknown.
  std::string name;
  std::string file;
  std::int32_t track;
  Codec codec;
  std::string written;  // the plan's output file name
};

class RealRuns : public ::testing::TestWithParam<RealRunCase> {};

TEST_P(RealRuns, DebiansFfmpegWritesThePlannedOutput) {
  const RealRunCase& c = GetParam();
  testing::TempDir dir;
  // The request is out.srt in each row, so a different name in the plan shows that the planner
  // replaced the extension.
  SubtitleOutputPlan plan = plan_subtitle_output(c.codec, (dir / "out.srt").string());
  EXPECT_EQ(std::filesystem::path(plan.output).filename(), c.written);
  JobRegistry jobs;
  // Running a tool needs a job handle. The registry is declared first and so is destroyed after
  // the handle.
  JobHandle job = jobs.register_job("run");
  auto video = testing::subtitle_fixture(c.file).string();
  auto run = run_tool_process("/usr/bin/ffmpeg", ffmpeg_first_run_args(video, c.track, c.codec, plan), job);
  // A value here means only that the process ran; FFmpeg's own failure shows in the exit code,
  // which is checked separately with its error output as the message.
  ASSERT_TRUE(run.has_value()) << run.error().sentence;
  EXPECT_EQ(run->exit_code, 0) << run->stderr_text;
  // FFmpeg can exit with 0 and still leave an empty file, so the size is checked too.
  EXPECT_GT(std::filesystem::file_size(plan.output), 0u);
}

// The first three rows name the codec and so follow the planned conversion or copy. The last has
// none and keeps the requested out.srt.
INSTANTIATE_TEST_SUITE_P(Media, RealRuns,
                         ::testing::Values(RealRunCase{"MovTextToSubRip", "movtext.mp4", 2, "mov_text", "out.srt"},
                                           RealRunCase{"PgsToSup", "tracks.mkv", 4, "hdmv_pgs_subtitle", "out.sup"},
                                           RealRunCase{"AssToAss", "tracks.mkv", 3, "ass", "out.ass"},
                                           RealRunCase{"UnknownCodecCopy", "lavf.mkv", 2, std::nullopt, "out.srt"}),
                         [](const auto& info) { return info.param.name; });

// A bitmap stream copied into a text file: the error output holds the image hint.
TEST(RealRunFailure, PgsIntoSubRipGivesTheImageRetry) {
  testing::TempDir dir;
  JobRegistry jobs;
  JobHandle job = jobs.register_job("run");
  auto video = testing::subtitle_fixture("tracks.mkv").string();
  // This calls the copy list directly instead of planning the output, since the plan would turn
  // out.srt into out.sup and the run would succeed. Track 4 is the PGS stream that the PgsToSup
  // row extracts.
  auto args = ffmpeg_subtitle_copy_args(video, ffmpeg_stream_map(4), (dir / "out.srt").string(),
                                        kProbeSizeUnknownCodec, false);
  auto run = run_tool_process("/usr/bin/ffmpeg", args, job);
  ASSERT_TRUE(run.has_value());
  EXPECT_NE(run->exit_code, 0);
  // The hint is taken from what the installed FFmpeg really prints, so this fails if its wording
  // moves away from the fixed texts in the Retries table.
  auto retry = ffmpeg_retry_for(run->stderr_text);
  ASSERT_TRUE(retry.has_value()) << run->stderr_text;
  EXPECT_EQ(retry->extension, "sup");
}

}  // namespace
}  // namespace quillora
