// `sync_subtitles`, `sync_subtitles_with_reference` and `cancel_sync` through quillora-cli,
// with the fake ffsubsync and Debian's FFmpeg in a temporary application-data folder.
#include <gtest/gtest.h>

#include "sync_support.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The "sync-progress" payloads among the CLI's output lines.
std::vector<Json> cli_sync_events(const std::vector<Json>& lines) {
  std::vector<Json> payloads;
  for (const Json& line : lines) {
    // An answer has no "event" key, so value() falls back to "" and the line is passed over.
    // is_object() is tested first because value() throws on JSON that is not an object.
    if (line.is_object() && line.value("event", "") == "sync-progress") payloads.push_back(line["payload"]);
  }
  return payloads;
}

// The work files of a job as ffsubsync is given them.
struct WorkFiles {
  std::string input, output, reference;
};

// The paths depend only on the folder and the sync id, so a test can work them out once the first
// event has told it the id. The reference path is filled in for a video sync too, where no
// argument uses it.
WorkFiles work_files(const SyncFolder& folder, const std::string& id) {
  fs::path temp = folder.temp();
  return {(temp / (id + "_input.srt")).string(), (temp / (id + "_output.srt")).string(),
          (temp / (id + "_reference.srt")).string()};
}

class SyncCli : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so the tools are installed into a fresh
  // folder and the run log starts empty.
  void SetUp() override {
    folder_.install_ffsubsync();
    folder_.install_ffmpeg();
  }
  SyncFolder folder_;
};

TEST_F(SyncCli, VideoSyncReportsItsStagesAndAnswersTheShiftedSubtitle) {
  // kSubtitleLater is the answer expected for this 2.5 s shift. The same number goes into the log,
  // so that log and result agree.
  folder_.write_scenario({{"offset", 2.5}, {"stderr", video_log(2.5)}});
  // Each option is set so that it has to appear as a flag. The offset is 120 and not 60, since 60
  // would give no flag.
  Json options = {{"no_fix_framerate", true}, {"use_gss", true}, {"use_auditok", true}, {"max_offset_seconds", 120}};
  std::vector<Json> lines = run_cli_lines(
      cli_call(1, "sync_subtitles",
               {{"video_path", sync_video().string()}, {"audio_stream", 1}, {"subtitle_content", kSubtitle},
                {"options", options}}),
      folder_.cli_options());

  EXPECT_EQ(cli_answer(lines, 1), Json({{"id", 1}, {"ok", kSubtitleLater}}));
  std::vector<Json> events = cli_sync_events(lines);
  // The whole list is compared, so a step that is missing, added, repeated or out of order fails
  // as well as a wrong text.
  EXPECT_EQ(event_steps(events),
            (std::vector<Json>{{"starting", 0, "Starting synchronization..."},
                               {"syncing", 15, "Extracting audio from the video (this is the slow part)..."},
                               {"syncing", 20, "Extracting audio..."},
                               {"syncing", 52, "Extracting audio... ~00:01 remaining"},
                               {"syncing", 85, "Extracting audio..."},
                               {"syncing", 88, "Reading the subtitle to sync..."},
                               {"syncing", 90, "Computing alignment..."},
                               {"syncing", 95, "Writing synchronized subtitles..."},
                               {"completed", 100, "Synchronization complete!"}}));
  // No event follows the answer.
  auto answer_at = std::find(lines.begin(), lines.end(), cli_answer(lines, 1));
  EXPECT_TRUE(cli_sync_events(std::vector<Json>(answer_at, lines.end())).empty());

  ASSERT_FALSE(events.empty());
  // The id is made while the command runs, so the test reads it from the first event instead of
  // expecting a fixed one.
  std::string id = events[0]["sync_id"];
  // "sync_" is 5 characters long, so a size above 5 means that something follows the prefix.
  EXPECT_TRUE(id.starts_with("sync_") && id.size() > 5) << id;
  WorkFiles files = work_files(folder_, id);
  std::vector<Json> starts = folder_.runs("start");
  ASSERT_EQ(starts.size(), 1u);
  // Audio stream 1 is passed on as "a:1", and --ffmpeg-path is given the folder that holds FFmpeg,
  // not the program itself.
  EXPECT_EQ(starts[0]["args"], Json({sync_video().string(), "-i", files.input, "-o", files.output,
                                     "--no-fix-framerate", "--gss", "--vad=auditok", "--max-offset-seconds", "120",
                                     "--reference-stream", "a:1", "--ffmpeg-path", folder_.ffmpeg_folder().string()}));
  EXPECT_EQ(starts[0]["columns"], "400");
  // The job removes its work files after a success too, not just after a failure.
  EXPECT_EQ(folder_.sync_work_files(), std::vector<std::string>{});
}

// Each call's command line, read from the fake's log, with {input}, {output}, {reference},
// {video} and {ffmpeg} standing for the paths of that call.
struct CommandLineCase {
  std::string name;
  std::string command;
  // Holds only what sets this case apart. The test body adds the subtitle and either the video
  // path or the reference subtitle.
  Json args;
  std::vector<std::string> expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SyncCommandLines : public SyncCli, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(SyncCommandLines, FollowTheCallsArguments) {
  const CommandLineCase& c = GetParam();
  Json args = c.args;
  args["subtitle_content"] = kSubtitle;
  if (c.command == "sync_subtitles") args["video_path"] = sync_video().string();
  else args["reference_content"] = kSubtitle;
  std::vector<Json> lines = run_cli_lines(cli_call(1, c.command, args), folder_.cli_options());
  // No scenario is written for these cases, so the fake leaves the times alone and the answer
  // equals the subtitle sent in.
  ASSERT_EQ(cli_answer(lines, 1), Json({{"id", 1}, {"ok", kSubtitle}})) << json_text(lines);

  std::vector<Json> events = cli_sync_events(lines);
  ASSERT_FALSE(events.empty());
  // The work files carry the id of this run, which is why the cases name them by placeholder and
  // the real paths are filled in only now.
  WorkFiles files = work_files(folder_, events[0]["sync_id"]);
  Json expected = Json::array();
  for (const std::string& arg : c.expected) {
    if (arg == "{input}") expected.push_back(files.input);
    else if (arg == "{output}") expected.push_back(files.output);
    else if (arg == "{reference}") expected.push_back(files.reference);
    else if (arg == "{video}") expected.push_back(sync_video().string());
    else if (arg == "{ffmpeg}") expected.push_back(folder_.ffmpeg_folder().string());
    else expected.push_back(arg);
  }
  std::vector<Json> starts = folder_.runs("start");
  // Shows that one call runs ffsubsync once, and guards the reads of starts[0] below.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], expected);
  EXPECT_EQ(starts[0]["columns"], "400");
  EXPECT_EQ(folder_.sync_work_files(), std::vector<std::string>{});
}

// An options array is read by position: {true, nullptr, true, -90} gives --no-fix-framerate, no
// --gss, --vad=auditok and --max-offset-seconds -90. A null option counts as off, a null or absent
// audio stream as stream 0, and the key "unknown" changes nothing. With a reference subtitle the
// stream and FFmpeg arguments are left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncCommandLines,
    ::testing::Values(
        CommandLineCase{"NoAudioStreamIsTheFirst",
                        "sync_subtitles",
                        Json::object(),
                        {"{video}", "-i", "{input}", "-o", "{output}", "--reference-stream", "a:0", "--ffmpeg-path",
                         "{ffmpeg}"}},
        CommandLineCase{"MaxOffsetSixtyGivesNoFlag",
                        "sync_subtitles",
                        {{"audio_stream", nullptr}, {"options", {{"max_offset_seconds", 60}, {"use_gss", false}}}},
                        {"{video}", "-i", "{input}", "-o", "{output}", "--reference-stream", "a:0", "--ffmpeg-path",
                         "{ffmpeg}"}},
        CommandLineCase{"OptionsAsAnArrayOfFour",
                        "sync_subtitles",
                        {{"audio_stream", 2}, {"options", {true, nullptr, true, -90}}},
                        {"{video}", "-i", "{input}", "-o", "{output}", "--no-fix-framerate", "--vad=auditok",
                         "--max-offset-seconds", "-90", "--reference-stream", "a:2", "--ffmpeg-path", "{ffmpeg}"}},
        CommandLineCase{"ReferenceSubtitleHasNoStreamOrFfmpeg",
                        "sync_subtitles_with_reference",
                        {{"options", {{"use_gss", true}, {"max_offset_seconds", 5}, {"unknown", 1}}}},
                        {"{reference}", "-i", "{input}", "-o", "{output}", "--gss", "--max-offset-seconds", "5"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SyncCli, CancelFindsTheJobOnlyOnceItIsAnnounced) {
  // The fake sleeps for 60 s, far longer than the 10 s allowed for the sync's answer below, so
  // only the cancel can bring that answer in time.
  folder_.write_scenario({{"child", true}, {"stderr", video_log(1.0)}, {"sleep", 60}});
  LiveCli cli(folder_.cli_options());
  // An id that no job has is answered with false, not with an error.
  cli.call(1, "cancel_sync", {{"sync_id", "sync_1765800000000"}});
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"ok", false}}));

  cli.call(2, "sync_subtitles_with_reference", {{"reference_content", kSubtitle}, {"subtitle_content", kSubtitle}});
  std::string id;
  // The lambda also stores the id when it finds the "starting" event, because that event is the
  // first place where the id can be seen.
  ASSERT_TRUE(cli.wait_for_line(
      [&id](const Json& line) {
        if (!line.is_object() || line.value("event", "") != "sync-progress") return false;
        if (line["payload"]["status"] != "starting") return false;
        id = line["payload"]["sync_id"];
        return true;
      },
      20s));
  // The "starting" event is sent before the process is started, so the test waits for the fake's
  // own log entry as well. Without it the cancel could come before there is a process group to
  // check.
  ASSERT_TRUE(wait_for_logged(folder_.log_file(), "start").has_value());
  cli.call(3, "cancel_sync", {{"sync_id", id}});
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", true}}));
  // The cancelled call still gets an answer of its own under id 2, apart from the answer to the
  // cancel, and its ending says "cancelled" where a failure says "failed".
  EXPECT_EQ(cli.wait_answer(2, 10s), Json({{"id", 2}, {"err", "Sync cancelled"}, {"ending", "cancelled"}}));
  cli.call(4, "cancel_sync", {{"sync_id", id}});
  // The job has left the registry once it has answered, so the same id is now as unknown as the
  // one tried first.
  EXPECT_EQ(cli.wait_answer(4), Json({{"id", 4}, {"ok", false}}));

  for (const Json& event : cli_sync_events(cli.lines())) {
    // A cancelled job sends no closing event, neither "completed" nor "error".
    EXPECT_TRUE(event["status"] == "starting" || event["status"] == "syncing") << json_text(event);
  }
  std::vector<Json> starts = folder_.runs("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(group_reaches(starts[0]["pgid"].get<pid_t>(), 0, 5s));
  // The child the fake started is also looked up by its own pid, so the test does not rest on the
  // group count alone.
  EXPECT_TRUE(process_ends_within(starts[0]["child"].get<pid_t>(), 5s));
  // The CLI is still running at this point, so its list of children shows whether the job left a
  // process behind.
  EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
  EXPECT_EQ(folder_.sync_work_files(), std::vector<std::string>{});
}

// Subtitles without a cue never reach ffsubsync, which answers them with an empty or a wrong
// result: the command refuses them before anything runs.
struct CuelessCase {
  std::string name;
  std::string command;
  std::string subtitle;
  std::string reference;  // the reference subtitle (sync_subtitles_with_reference)
  std::string refusal;
};

void PrintTo(const CuelessCase& c, std::ostream* os) { *os << c.name; }

class SyncCuelessSubtitles : public SyncCli, public ::testing::WithParamInterface<CuelessCase> {};

TEST_P(SyncCuelessSubtitles, AreRefusedBeforeAnythingRuns) {
  const CuelessCase& c = GetParam();
  Json args = {{"subtitle_content", c.subtitle}};
  if (c.command == "sync_subtitles") args["video_path"] = sync_video().string();
  else args["reference_content"] = c.reference;
  std::vector<Json> lines = run_cli_lines(cli_call(1, c.command, args), folder_.cli_options());
  EXPECT_EQ(cli_answer(lines, 1), Json({{"id", 1}, {"err", c.refusal}, {"ending", "failed"}})) << json_text(lines);
  // Not even the "starting" event is sent: the refusal comes before the job is announced.
  EXPECT_EQ(cli_sync_events(lines), std::vector<Json>{});
  EXPECT_EQ(folder_.runs("start"), std::vector<Json>{});
  EXPECT_EQ(folder_.sync_work_files(), std::vector<std::string>{});
}

constexpr std::string_view kNoCueInput = "The subtitle to sync has no cues, so there is nothing to line up.";
constexpr std::string_view kNoCueReference = "The reference subtitle has no cues to sync against.";
// Numbers and text but no timing line: nothing a reader takes as a cue.
constexpr std::string_view kUntimed = "1\nHello there.\n\n2\nGoodbye.\n";

// Each case lacks cues on one side only, so the sentence shows which side was refused. For the
// video case the reference field stays empty and is not sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncCuelessSubtitles,
    ::testing::Values(
        CuelessCase{"EmptyInputAgainstAVideo", "sync_subtitles", "", "", std::string(kNoCueInput)},
        CuelessCase{"BlankInputAgainstAReference", "sync_subtitles_with_reference", " \r\n\n", std::string(kSubtitle),
                    std::string(kNoCueInput)},
        CuelessCase{"UntimedInput", "sync_subtitles_with_reference", std::string(kUntimed), std::string(kSubtitle),
                    std::string(kNoCueInput)},
        CuelessCase{"EmptyReference", "sync_subtitles_with_reference", std::string(kSubtitle), "",
                    std::string(kNoCueReference)},
        CuelessCase{"UntimedReference", "sync_subtitles_with_reference", std::string(kSubtitle),
                    std::string(kUntimed), std::string(kNoCueReference)}),
    [](const auto& info) { return info.param.name; });

// The user's own ffsubsync, found on PATH while the program has no copy of its own.
TEST(SyncWithTheSystemsFfsubsync, RunsItFromPathAndNamesTheWayToGetItOnceItIsGone) {
  // A plain SyncFolder is used because the SyncCli fixture would install the program's own copy of
  // ffsubsync.
  SyncFolder folder;
  folder.install_ffmpeg();
  TempDir system_bin;
  fs::path program = system_bin / "ffsubsync";
  fs::copy_file(fake_program("fake-ffsubsync"), program);
  // add keeps the bits the copy already has and gives the owner read, write and execute on top.
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  folder.write_scenario({{"offset", 2.5}, {"stderr", video_log(2.5)}});
  CliOptions options = folder.cli_options();
  options.env["PATH"] = system_bin.path().string();  // nothing else of the system's
  // The same text is sent twice, so the removed program is the only difference between the two
  // runs.
  const std::string call =
      cli_call(1, "sync_subtitles", {{"video_path", sync_video().string()}, {"subtitle_content", kSubtitle}});

  std::vector<Json> lines = run_cli_lines(call, options);
  EXPECT_EQ(cli_answer(lines, 1), Json({{"id", 1}, {"ok", kSubtitleLater}})) << json_text(lines);
  EXPECT_EQ(cli_sync_events(lines).back()["status"], "completed");
  std::vector<Json> starts = folder.runs("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"][0], sync_video().string());
  EXPECT_FALSE(fs::exists(folder.program())) << "nothing is copied into the program's own folder";

  fs::remove(program);
  lines = run_cli_lines(call, options);
  EXPECT_EQ(cli_answer(lines, 1),
            Json({{"id", 1},
                  {"err", "ffsubsync is not installed. Install ffsubsync with pipx (pipx install ffsubsync), and it is "
                          "found on the next check."}, {"ending", "failed"}}));
  // The second call is refused before a job is announced, so it has no events at all.
  EXPECT_EQ(cli_sync_events(lines), std::vector<Json>{});
  // The log still holds the entry of the first run, so a count of 1 means that the second call
  // started nothing.
  EXPECT_EQ(folder.runs("start").size(), 1u) << "no second run";
}

}  // namespace
}  // namespace quillora::testing
