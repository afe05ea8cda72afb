// Clip cutting: FFmpeg's arguments, the checks of a request, and real runs of Debian's FFmpeg on
// spoken audio (espeak-ng): in this process for the cancel between clips and the empty clip,
// through quillora-cli for the answer and its events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/job_registry.h"
#include "dubbing_media.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/recording_host.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

// The command's cancel sentence, which the job reports in its last event.
constexpr std::string_view kCancelSentence = "Audio preparation cancelled";

namespace fs = std::filesystem;
using testing::cli_answer;
using testing::cli_call;
using testing::RecordingHost;
using testing::run_cli_lines;
using testing::system_program_output;
using testing::TempAppFolder;

// The fade length is the smaller of 0.01 s and half the part. The first part lasts 1.5 s, so it
// fades for 0.0100 s and its fade-out starts at 1.5 - 0.01 = 1.4900. The second lasts 0.012 s, so
// both fades shrink to 0.0060 s and meet in the middle without overlapping. The fade times count
// from zero because asetpts resets each trimmed part's clock before afade sees it.
TEST(CutClipArgs, EveryPartTrimmedFadedAndJoined) {
  // The clip's own out_path must not show up in the arguments: FFmpeg is pointed at the temporary
  // file given as the third argument.
  const ClipRequest clip{"x", {{1.0, 2.5}, {4.0, 4.012}}, "/p/x.wav"};
  const std::vector<std::string> want = {
      "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", "/p/source.wav", "-filter_complex",
      "[0:a]atrim=start=1.0000:end=2.5000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0100,afade=t=out:st=1.4900:d=0.0100[p0];"
      "[0:a]atrim=start=4.0000:end=4.0120,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0060,afade=t=out:st=0.0060:d=0.0060[p1];"
      "[p0][p1]concat=n=2:v=0:a=1[out]",
      "-map", "[out]", "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", "/p/.x.wav.writing-1.tmp"};
  EXPECT_EQ(cut_clip_args("/p/source.wav", clip, "/p/.x.wav.writing-1.tmp"), want);

  const ClipRequest one{"y", {{0.0, 1.0}}, "/p/y.wav"};
  // Index 8 is the filter graph, the value that follows -filter_complex at index 7.
  EXPECT_EQ(cut_clip_args("/s.wav", one, "/t.wav")[8],
            "[0:a]atrim=start=0.0000:end=1.0000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0100,afade=t=out:st=0.9900:d=0.0100[p0];"
            "[p0]concat=n=1:v=0:a=1[out]")
      << "one part still goes through the concat";
}

TEST(ClipChecks, FirstFaultInRequestOrder) {
  // NaN compares false with everything, so a test for an end before the start would not catch it;
  // the wanted sentence shows that it is refused as not being a time.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<ClipRequest> clips;
    const char* error;  // nullptr: accepted
  };
  // All cases are checked against a recording of 10 s. Ids are compared as given, so "a" and "a "
  // are two clips, yet an id of nothing but whitespace counts as missing. An end may pass the
  // recording by a small margin: 10.0005 is accepted and 10.002 refused, although the sentence
  // rounds both figures to 10.00.
  const Case cases[] = {
      {"no clips", {}, "There are no clips to cut."},
      {"ids a and a+space differ", {{"a", {{0, 1}}, "/p/a.wav"}, {"a ", {{0, 1}}, "/p/b.wav"}}, nullptr},
      {"an id of spaces", {{"a", {{0, 1}}, "/p/a.wav"}, {"  \t", {{0, 1}}, "/p/b.wav"}}, "A clip has no id."},
      {"a repeated id", {{"a", {{0, 1}}, "/p/a.wav"}, {"a", {{0, 1}}, "/p/b.wav"}}, "Two clips are called \"a\"."},
      {"a repeated output", {{"a", {{0, 1}}, "/p/a.wav"}, {"b", {{0, 1}}, "/p/a.wav"}},
       "Two clips would be written to /p/a.wav."},
      {"no parts", {{"a", {}, "/p/a.wav"}}, "Clip \"a\" has no part of the recording to cut."},
      {"start after end", {{"a", {{0, 1}, {3.5, 2.25}}, "/p/a.wav"}}, "Clip \"a\" ends (2.25 s) before it starts (3.50 s)."},
      {"start at end", {{"a", {{2, 2}}, "/p/a.wav"}}, "Clip \"a\" ends (2.00 s) before it starts (2.00 s)."},
      {"a negative start", {{"a", {{-0.5, 1}}, "/p/a.wav"}}, "Clip \"a\" has a start or end that is not a time in the recording."},
      {"a NaN start", {{"a", {{nan, 1}}, "/p/a.wav"}}, "Clip \"a\" has a start or end that is not a time in the recording."},
      {"an endless end", {{"a", {{0, inf}}, "/p/a.wav"}}, "Clip \"a\" has a start or end that is not a time in the recording."},
      {"0.0005 s past the end", {{"a", {{9, 10.0005}}, "/p/a.wav"}}, nullptr},
      {"0.002 s past the end", {{"a", {{9, 10.002}}, "/p/a.wav"}},
       "Clip \"a\" runs to 10.00 s, past the end of the recording (10.00 s)."},
      {"the fault of the second clip", {{"a", {{0, 1}}, "/p/a.wav"}, {"b", {{0, 12}}, "/p/b.wav"}},
       "Clip \"b\" runs to 12.00 s, past the end of the recording (10.00 s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_clip_requests(c.clips, 10.0);
    if (!c.error) {
      // The streamed text is evaluated only when the expectation fails, so error() is not read
      // from a result that holds a value.
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      // This has to stop the test, since the next line reads error(), which is valid only when
      // there is no value.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// Spoken audio in the project, as the separation would leave it.
class ClipRuns : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The voices folder is deliberately not
  // created: RefusedRequestsWriteNothing takes its absence as proof that nothing was written.
  void SetUp() override {
    state_.folders = folder_.folders();
    fs::create_directories(project() / "source");
    auto spoken = system_program_output(
        "espeak-ng", {"-w", source().string(), "Hello there. These words are cut into clips for a voice to copy."});
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    auto info = read_wav(source());
    ASSERT_TRUE(info.has_value());
    // The rate is read from the spoken file instead of being assumed; the CLI test uses it for its
    // one-sample tolerance and as the rate the clips must keep.
    source_rate_ = info->sample_rate;
  }
  fs::path project() const { return folder_.data_path("dubbing_projects/film"); }
  fs::path source() const { return project() / "source" / "speech.wav"; }
  // The output path follows from the id, so clip("a", {}).out_path also serves as a short way to
  // get a path without cutting anything.
  ClipRequest clip(std::string id, std::vector<ClipPart> parts) const {
    return {id, std::move(parts), (project() / "voices" / (id + ".wav")).string()};
  }
  // With the error_code overload a missing folder gives an empty list instead of throwing, so an
  // empty result does not tell a missing folder from an empty one. Names that start with a dot are
  // listed too, which is how a leftover temporary file would show. Sorting is needed because
  // directory order is unspecified.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempAppFolder folder_;
  AppState state_;
  std::uint32_t source_rate_ = 0;
};

// A host that cancels the folder's media job as soon as it sees a given percentage.
class CancellingHost : public RecordingHost {
 public:
  CancellingHost(AppState& state, std::string key, int percentage) : state_(state), key_(std::move(key)), at_(percentage) {}
  // The cancel happens inside the emit call, on the thread that reports the progress, so it lands
  // at the same point in every run without any waiting. The event is recorded first and therefore
  // stays in the list.
  void emit_to_window(std::string_view window, std::string_view event, const Json& payload) override {
    RecordingHost::emit_to_window(window, event, payload);
    if (payload.value("percentage", Json()) == at_) cancelled_ = cancel_job(state_.media_jobs, key_);
  }
  // Holds what cancel_job returned, and stays false if the percentage never comes up.
  bool cancelled_ = false;

 private:
  AppState& state_;
  std::string key_;
  int at_;
};

TEST_F(ClipRuns, CancelBetweenClipsKeepsTheFirstAndLeavesNoTemporaryFile) {
  // One clip of three done is 100 / 3, rounded down to 33, so the cancel arrives after the first
  // clip and before the second. The key must be the one the job is registered under, or cancel_job
  // would find nothing to cancel.
  CancellingHost host(state_, media_job_key(project()), 33);
  CutClipsRequest request{project().string(), source().string(),
                          {clip("one", {{0.2, 1.0}}), clip("two", {{1.0, 2.0}}), clip("three", {{2.0, 2.5}})}};
  auto result = cut_dubbing_clips(host, state_, "main", request, kCancelSentence);
  EXPECT_TRUE(host.cancelled_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
  // The finished clip survives the cancel, and the exact list also rules out a second clip or a
  // temporary file.
  EXPECT_EQ(names_in(project() / "voices"), (std::vector<std::string>{"one.wav"}));
  const auto events = host.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload, (Json{{"project_dir", project().string()}, {"status", "error"}, {"percentage", nullptr},
                                         {"message", kCancelSentence}}));
  // A cancelled run must give back both its job entry and its hold on FFmpeg, just as a finished
  // one would.
  EXPECT_EQ(state_.media_jobs.size(), 0u);
  EXPECT_FALSE(state_.tool_locks.tool_in_use("ffmpeg"));
}

TEST_F(ClipRuns, ARangeOfNoWholeSampleComesOutEmpty) {
  RecordingHost host;
  // The range is 0.00001 s long, which even at 48000 samples a second is only 0.48 of a sample.
  // Its end still lies after its start, so the request checks let it through and the fault shows
  // only once the clip has been cut.
  CutClipsRequest request{project().string(), source().string(), {clip("x", {{1.0, 1.00001}})}};
  auto result = cut_dubbing_clips(host, state_, "main", request, kCancelSentence);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().sentence, "Clip \"x\" came out empty; its time range holds no audio.");
  EXPECT_TRUE(names_in(project() / "voices").empty());
}

TEST_F(ClipRuns, RefusedRequestsWriteNothing) {
  struct Case {
    const char* name;
    CutClipsRequest request;
    std::string error;
  };
  const std::string dir = project().string();
  // The order of the checks shows here: with a missing source and no clips, the source's error
  // wins, so the source is read before the clips are looked at. The speech.mp3 file does not exist
  // either, yet it is refused for not being a WAV, so that check comes before the read. In the
  // first and fourth cases the first clip is sound, and still nothing may be written.
  const Case cases[] = {
      {"a repeated output", {dir, source().string(), {clip("a", {{0, 1}}), {"b", {{1, 2}}, clip("a", {}).out_path}}},
       "Two clips would be written to " + clip("a", {}).out_path + "."},
      {"no clips after the source was read", {dir, (project() / "gone.wav").string(), {}},
       (project() / "gone.wav").string() + " could not be read ("},
      {"no clips", {dir, source().string(), {}}, "There are no clips to cut."},
      {"an output outside the project", {dir, source().string(), {clip("a", {{0, 1}}), {"b", {{0, 1}}, "/tmp/b.wav"}}},
       "The path \"/tmp/b.wav\" is outside the folders dubbing may use (the project folder and the app's own)."},
      {"a source that is not a WAV", {dir, (project() / "source" / "speech.mp3").string(), {clip("a", {{0, 1}})}},
       "\"" + (project() / "source" / "speech.mp3").string() + "\" is not a WAV file; dubbing reads and writes WAV audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    auto result = cut_dubbing_clips(host, state_, "main", c.request, kCancelSentence);
    ASSERT_FALSE(result.has_value());
    // Only the start is compared, because the sentence for an unreadable source goes on after the
    // bracket with a reason that the case leaves open.
    EXPECT_TRUE(result.error().sentence.starts_with(c.error)) << result.error().sentence;
    // The cases share one project folder, so a folder made by an earlier case would fail the later
    // ones as well.
    EXPECT_FALSE(fs::exists(project() / "voices"));
    ASSERT_EQ(host.events().size(), 2u);
    EXPECT_EQ(host.events().back().payload["status"], "error");
  }
}

TEST_F(ClipRuns, ThreeClipsThroughTheCli) {
  // Clips and parts are accepted both as objects with named fields and as plain arrays in field
  // order.
  const Json clips = Json::array({
      Json{{"id", "one"}, {"parts", Json::array({Json{{"start_s", 0.2}, {"end_s", 1.0}}})}, {"out_path", clip("one", {}).out_path}},
      // Parts as arrays, out of time order.
      Json{{"id", "two"}, {"parts", Json::array({Json::array({2.0, 2.5}), Json::array({0.5, 0.75})})}, {"out_path", clip("two", {}).out_path}},
      Json::array({"three", Json::array({Json{{"start_s", 1.0}, {"end_s", 1.012}}}), clip("three", {}).out_path}),
  });
  auto lines = run_cli_lines(
      cli_call(1, "dubbing_cut_clips", {{"project_dir", project().string()}, {"source_wav", source().string()}, {"clips", clips}}),
      folder_.cli_options());
  const Json answer = cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // Clip "two" lasts 0.5 + 0.25 = 0.75 s, the sum of its parts whatever their order in time.
  const std::vector<std::pair<std::string, double>> want = {{"one", 0.8}, {"two", 0.75}, {"three", 0.012}};
  ASSERT_EQ(answer["ok"].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    const Json& row = answer["ok"][i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    // The order of the keys counts too: id comes before duration_s, which sorted keys would
    // reverse.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "duration_s"}));
    EXPECT_EQ(row["id"], want[i].first);
    // A cut can only fall on whole samples, so the length may differ from the request by up to one
    // sample.
    EXPECT_NEAR(row["duration_s"].get<double>(), want[i].second, 1.0 / source_rate_);
    auto info = read_wav(clip(want[i].first, {}).out_path);
    ASSERT_TRUE(info.has_value()) << info.error().text;
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->bits_per_sample, 16);
    EXPECT_EQ(info->sample_rate, source_rate_);
    // The reported duration must match the written file's own length, not the length that was
    // asked for.
    EXPECT_DOUBLE_EQ(wav_seconds(*info), row["duration_s"].get<double>());
  }
  std::vector<Json> progress;
  for (const Json& line : lines) {
    // The object check comes first because value() throws on JSON that is not an object.
    if (line.is_object() && line.value("event", "") == "dubbing-media-progress") {
      progress.push_back(Json::array({line["payload"]["status"], line["payload"]["percentage"], line["payload"]["message"]}));
    }
  }
  // The percentage is null until a clip is done, then rises by thirds rounded down; 100 appears
  // twice, for the last clip and for the completed job.
  EXPECT_EQ(progress, (std::vector<Json>{Json::array({"working", nullptr, "Cutting clips…"}),
                                         Json::array({"working", 33, "Cutting clips…"}),
                                         Json::array({"working", 66, "Cutting clips…"}),
                                         Json::array({"working", 100, "Cutting clips…"}),
                                         Json::array({"completed", 100, "The clips are ready."})}));
  EXPECT_EQ(names_in(project() / "voices"), (std::vector<std::string>{"one.wav", "three.wav", "two.wav"}));
}

}  // namespace
}  // namespace quillora
