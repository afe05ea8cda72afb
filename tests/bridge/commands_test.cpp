// The command bodies bound in this build, through the real dispatcher and AppState.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include <filesystem>

#include "commands/bindings.h"
#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

// Calls the real command bodies by name and checks both the answer and the effect left in AppState
// or on the recording host. A test usually plants a job, token or request in bridge.state under
// the exact key the command has to build, makes the call, and then inspects the handle it kept.
// Each test has a fresh Bridge, so no jobs or flags carry over. The folder tests extend this
// fixture and replace the state's folders before their first call.
class Commands : public ::testing::Test {
 protected:
  Bridge bridge{make_command_bindings(), make_record_readers()};
};

// Cancels that remove the key and wake the job: (command, arguments, registry, key).
struct CancelCase {
  const char* command;
  Json args;
  // A pointer to member lets one test body serve several registries; it is applied to the AppState
  // of the test's own Bridge.
  JobRegistry AppState::*registry;
  std::string key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.command; }

class CancelCommand : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelCommand, CancelsTheRegisteredJobAndAnswersWhetherOneWasFound) {
  const CancelCase& c = GetParam();
  Bridge bridge(make_command_bindings(), make_record_readers());
  JobRegistry& registry = bridge.state.*c.registry;

  // Nothing is registered yet: a cancel that finds no job answers false and is not an error.
  EXPECT_EQ(bridge.call(c.command, c.args), Result<Json>(false));

  // A second job in the same registry shows that the cancel reaches its own key and no other.
  JobHandle other = registry.register_job("unrelated");
  JobHandle job = registry.register_job(c.key);
  EXPECT_EQ(bridge.call(c.command, c.args), Result<Json>(true));
  EXPECT_TRUE(job.cancelled());
  EXPECT_FALSE(other.cancelled());
  // The key is gone as soon as the cancel has answered, while the handle still reports the
  // cancellation.
  EXPECT_FALSE(registry.contains(c.key));
}

// Registries are shared, so prefixes keep jobs on the same file apart: "/v/a.wav" is diarized
// under "diarize:/v/a.wav", and a mix of "/v/a.mp4" has its own key beside the bare path used for
// embedding. The live phrase has no path; its key starts with a NUL, which no file path can hold.
// Its length of 12, one NUL and 11 letters and hyphens, must be given, because a string built from
// the bare literal would stop at the NUL and be empty.
INSTANTIATE_TEST_SUITE_P(
    Families, CancelCommand,
    ::testing::Values(
        CancelCase{"cancel_transcribe", {{"video_path", "/v/a.mp4"}}, &AppState::transcription_jobs, "/v/a.mp4"},
        CancelCase{"cancel_diarization", {{"audio_path", "/v/a.wav"}}, &AppState::transcription_jobs,
                   "diarize:/v/a.wav"},
        CancelCase{"cancel_live_phrase", Json::object(), &AppState::transcription_jobs,
                   std::string("\0live-phrase", 12)},
        CancelCase{"cancel_sync", {{"sync_id", "s1"}}, &AppState::sync_jobs, "s1"},
        CancelCase{"cancel_video_preview", {{"video_path", "/v/a.mp4"}}, &AppState::preview_jobs, "/v/a.mp4"},
        CancelCase{"cancel_workflow_task", {{"task_id", "t-9"}}, &AppState::workflow_jobs, "t-9"},
        CancelCase{"cancel_dubbing_media", {{"project_dir", "/p/one"}}, &AppState::media_jobs,
                   "dubbing-media:/p/one"},
        CancelCase{"cancel_dubbing_mix", {{"source", "/v/a.mp4"}}, &AppState::media_jobs, "dubbing-mix:/v/a.mp4"}),
    [](const auto& info) { return std::string(info.param.command); });

// Extraction and embedding cancels wake the job and leave the key to it.
struct WakeCase {
  const char* command;
  Json args;
  JobRegistry AppState::*registry;
  std::string key;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.command; }

class WakeCommand : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeCommand, WakesTheJobAndLeavesItsKey) {
  const WakeCase& c = GetParam();
  Bridge bridge(make_command_bindings(), make_record_readers());
  JobRegistry& registry = bridge.state.*c.registry;
  EXPECT_EQ(bridge.call(c.command, c.args), Result<Json>(false));
  JobHandle job = registry.register_job(c.key);
  EXPECT_EQ(bridge.call(c.command, c.args), Result<Json>(true));
  EXPECT_TRUE(job.cancelled());
  // This is where the two families differ: the cancelled job is still registered after the answer.
  EXPECT_TRUE(registry.contains(c.key));
}

// An extraction key joins path and track index with a colon, and a negative index is kept as
// written: -1 gives "/v/a.mkv:-1". The index is added to the test name because cancel_extract
// appears twice and names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Families, WakeCommand,
    ::testing::Values(WakeCase{"cancel_extract", {{"video_path", "/v/a.mkv"}, {"track_index", 3}},
                               &AppState::extract_jobs, "/v/a.mkv:3"},
                      WakeCase{"cancel_extract", {{"video_path", "/v/a.mkv"}, {"track_index", -1}},
                               &AppState::extract_jobs, "/v/a.mkv:-1"},
                      WakeCase{"cancel_embed", {{"video_path", "/v/a.mkv"}}, &AppState::media_jobs, "/v/a.mkv"}),
    [](const auto& info) { return std::string(info.param.command) + std::to_string(info.index); });

TEST_F(Commands, CancelDubbingMediaRefusesTheRootFolder) {
  // The job has the key that "/" would produce, so a cancel that slipped past the refusal would
  // show on the handle.
  JobHandle job = bridge.state.media_jobs.register_job("dubbing-media:/");
  auto answer = bridge.call("cancel_dubbing_media", {{"project_dir", "/"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "The dubbing project folder cannot be the root of a drive.");
  EXPECT_FALSE(job.cancelled());
}

// The folder passes the dubbing path rules before a key is built, and the key holds its
// normal form, so a folder written with doubled or trailing separators reaches its job.
TEST_F(Commands, CancelDubbingMediaChecksTheFolderAndBuildsTheKeyFromItsNormalForm) {
  JobHandle job = bridge.state.media_jobs.register_job("dubbing-media:/p/one");
  struct Refusal {
    const char* project_dir;
    const char* sentence;
  };
  // An empty path, a relative path and a path that only becomes the root once ".." is resolved;
  // the last shows that the root check looks at the normal form.
  const Refusal refusals[] = {
      {"", "A dubbing file path is empty."},
      {"p1", "The path \"p1\" cannot be used for dubbing: it must be a full path starting at a drive or the root "
             "folder."},
      {"/p/..", "The dubbing project folder cannot be the root of a drive."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.project_dir);
    EXPECT_EQ(bridge.call("cancel_dubbing_media", {{"project_dir", refusal.project_dir}}),
              Result<Json>(fail(refusal.sentence)));
  }
  EXPECT_FALSE(job.cancelled());
  // "/p//one/" becomes "/p/one", which gives the key registered above.
  EXPECT_EQ(bridge.call("cancel_dubbing_media", {{"project_dir", "/p//one/"}}), Result<Json>(true));
  EXPECT_TRUE(job.cancelled());
}

TEST_F(Commands, CancelDownloadSetsTheFlagAndAnswersNothingAlsoWhenNoneRuns) {
  // Unlike the job cancels, this one answers null whether or not a download was found.
  EXPECT_EQ(bridge.call("cancel_download", {{"dependency", "ffmpeg"}}), Result<Json>(nullptr));
  CancelToken token = make_cancel_token();
  {
    // The lock ends with this block, so it is not held while the call below waits for a command
    // that works on the same map.
    std::lock_guard lock(bridge.state.downloads_mutex);
    bridge.state.downloads["whisper-base"] = token;
  }
  EXPECT_EQ(bridge.call("cancel_download", {{"dependency", "whisper-base"}}), Result<Json>(nullptr));
  // The map entry and this local token share one flag, so the wake is visible here.
  EXPECT_TRUE(token->woken());
}

TEST_F(Commands, DubbingWorkerCancelWithoutIdCancelsEveryRequest) {
  EXPECT_EQ(bridge.call("dubbing_worker_cancel", Json::object()), Result<Json>(false));
  JobHandle one = bridge.state.dubbing.dubbing_jobs.register_job("dub-1");
  JobHandle two = bridge.state.dubbing.dubbing_jobs.register_job("dub-2");
  // An explicit null means the same as a missing id: every dubbing request is cancelled.
  EXPECT_EQ(bridge.call("dubbing_worker_cancel", {{"request_id", nullptr}}), Result<Json>(true));
  EXPECT_TRUE(one.cancelled());
  EXPECT_TRUE(two.cancelled());
}

TEST_F(Commands, DubbingWorkerCancelWithIdCancelsThatRequestOnly) {
  JobHandle one = bridge.state.dubbing.dubbing_jobs.register_job("dub-1");
  JobHandle two = bridge.state.dubbing.dubbing_jobs.register_job("dub-2");
  EXPECT_EQ(bridge.call("dubbing_worker_cancel", {{"request_id", "dub-2"}}), Result<Json>(true));
  EXPECT_FALSE(one.cancelled());
  EXPECT_TRUE(two.cancelled());
  // An unknown id answers false and does not fall back to cancelling everything.
  EXPECT_EQ(bridge.call("dubbing_worker_cancel", {{"request_id", "dub-7"}}), Result<Json>(false));
}

TEST_F(Commands, DubbingWorkerCancelWithANumberIdCancelsNothing) {
  // The job is named "5" so that a number turned into text would hit it. A bad id must not count
  // as a missing one either, since that would cancel every request.
  JobHandle one = bridge.state.dubbing.dubbing_jobs.register_job("5");
  auto answer = bridge.call("dubbing_worker_cancel", {{"request_id", 5}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "invalid args `request_id` for command `dubbing_worker_cancel`: invalid type: integer `5`, expected a string");
  EXPECT_FALSE(one.cancelled());
}

TEST_F(Commands, AcknowledgeQuitSetsTheFlag) {
  // The surplus key is ignored and does not fail the call.
  EXPECT_EQ(bridge.call("acknowledge_quit", {{"ignored", 1}}), Result<Json>(nullptr));
  EXPECT_TRUE(bridge.state.quit_acknowledged.load());
}

TEST_F(Commands, ConfirmQuitAllowsTheQuitAndClosesTheWindow) {
  EXPECT_EQ(bridge.call("confirm_quit"), Result<Json>(nullptr));
  EXPECT_TRUE(bridge.state.quit_allowed.load());
  auto records = bridge.host.records();
  ASSERT_FALSE(records.empty());
  // The close request must be the first thing the host records.
  EXPECT_EQ(records.front().kind, HostRecord::Kind::CloseWindow);
}

TEST_F(Commands, ConfirmQuitAnswersTheCloseFailure) {
  bridge.host.set_close_status(fail("the window is gone"));
  auto answer = bridge.call("confirm_quit");
  ASSERT_FALSE(answer.has_value());
  // The host's own failure text reaches the page unchanged as the command's error.
  EXPECT_EQ(answer.error(), "the window is gone");
}

TEST_F(Commands, TakeOpenRequestsEmptiesTheQueueInArrivalOrder) {
  {
    // The queue is filled under its mutex, which is released before the command is called.
    std::lock_guard lock(bridge.state.open_requests_mutex);
    bridge.state.open_requests.push_back({OpenAction::Transcribe, {"a.mp4"}});
    bridge.state.open_requests.push_back({OpenAction::Extract, {"b.mkv", "c.mkv"}});
  }
  // Each action crosses the bridge as a lower-case word, with its paths in their given order.
  EXPECT_EQ(bridge.call("take_open_requests"),
            Result<Json>(Json::parse(R"([{"action":"transcribe","paths":["a.mp4"]},
                                         {"action":"extract","paths":["b.mkv","c.mkv"]}])")));
  // The first call took everything, and an empty queue answers an empty array, not null.
  EXPECT_EQ(bridge.call("take_open_requests"), Result<Json>(Json::array()));
}

}  // namespace
}  // namespace quillora::testing

namespace quillora::testing {
namespace {

// The folder commands with a temporary application folder.
class FolderCommands : public Commands {
 protected:
  // Runs after the Bridge is built but before any call, so the commands create folders in the
  // temporary place and not in the user's own data folder.
  void SetUp() override { bridge.state.folders = folder_.folders(); }
  std::filesystem::path app_dir() const { return folder_.data(); }

  TempAppFolder folder_;
};

struct FolderCase {
  const char* command;
  const char* relative;  // under the application-data folder
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.command; }

// FolderCommands already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FolderCommand : public FolderCommands, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderCommand, CreatesTheFolderAndAnswersItsPathEveryTime) {
  const std::string relative = GetParam().relative;
  // Joining an empty path would add a trailing separator and make the comparison fail, so the
  // application folder itself is used as it is.
  const auto expected = relative.empty() ? app_dir() : app_dir() / relative;
  // The first round creates the folder, the second finds it there and must give the same answer.
  for (int i = 0; i < 2; ++i) {
    auto answer = bridge.call(GetParam().command);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(std::filesystem::path(answer->get<std::string>()), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderCommand,
                         ::testing::Values(FolderCase{"get_app_data_dir", ""}, FolderCase{"get_models_dir", "models"},
                                           FolderCase{"get_binaries_dir", "binaries"}),
                         [](const auto& info) { return std::string(info.param.command); });

TEST_F(FolderCommands, OpenFileLocationOfAMissingFileFailsWithFileNotFound) {
  auto answer = bridge.call("open_file_location", {{"file_path", (folder_.root() / "absent.srt").string()}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "File not found");
}

TEST_F(FolderCommands, OpenDependencyLocationRefusesAToolThatIsNotInTheTable) {
  auto answer = bridge.call("open_dependency_location", {{"dependency", "notatool"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Unknown dependency: notatool");
  // The name is refused before a folder for it is made under binaries.
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "binaries" / "notatool"));
}

}  // namespace
}  // namespace quillora::testing

namespace quillora::testing {
namespace {

// A body bound under a name the table does not have could never be called.
TEST(Bindings, EveryBoundNameIsACommandOfTheTable) {
  // Only this direction is checked: a table command without a bound body does not fail here.
  for (const std::string& name : make_command_bindings().names()) {
    EXPECT_NE(find_command(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace quillora::testing
