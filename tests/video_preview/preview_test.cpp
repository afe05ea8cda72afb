// prepare_video_preview and cached_video_preview with the fake FFmpeg installed in a
// temporary application-data folder: the command lines, the cache, the failures, the
// cancellation and the FFmpeg claim.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>

#include "core/json.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "types.h"
#include "video_preview.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::ScopedEnv;
using testing::TempDir;

// Calls the preview functions directly on an AppState with temporary folders, where a symlink puts
// a fake FFmpeg in the tool's place. The fake takes its behaviour from QUILLORA_FAKE_SCENARIO and
// logs its runs to the file named by QUILLORA_FAKE_LOG, so both have to be set before prepare
// starts it; runs() reads the log back to count the starts and see their arguments. Events are
// collected by the host, copies are looked for in the cache folder, and expect_clean_end checks
// that scratch file, job and tool claim are gone afterwards.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// The error_code overload turns a folder that does not exist into an empty range, so the answer is
// false and a cache that was never created passes the "no file left" checks.
bool has_entry_starting(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

// Lets a test wait for the first event.
class FirstEventHost : public RecordingHost {
  // Has to be declared before first_event, whose initialiser takes the future from this promise.
  std::promise<void> reached_;
  std::once_flag once_;

 public:
  void emit(std::string_view event, const Json& payload) override {
    RecordingHost::emit(event, payload);
    // A promise can be set only once and a second set_value throws, so later events skip it. The
    // base class has recorded the event by then, so a woken test already finds it there.
    std::call_once(once_, [this] { reached_.set_value(); });
  }
  std::shared_future<void> first_event = reached_.get_future().share();
};

class PreparePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.folders = folder_.folders();
    env_.set("QUILLORA_FAKE_LOG", log_.string());
    // Two progress reports, one second of media time apart. Together with the default duration of
    // 2.0 in prepare they come out as 50 and 100 percent.
    env_.set("QUILLORA_FAKE_SCENARIO", "progress=2,step-us=1000000");
    fs::create_directories(ffmpeg_.parent_path());
    fs::create_symlink(kFakeFfmpeg, ffmpeg_);
    fs::create_directories(video_.parent_path());
    // Plain text will do, as the fake writes a fixed output and the cache key needs only a file
    // that exists.
    testing::write_file(video_, "not really a video");
  }

  std::string cache_path(std::string_view kind) const {
    // Reads the video as it is at this moment, so after a change of its time this names the new
    // copy. It also uses the fixture's folders, not state_.folders, which one test replaces.
    auto entry = media_cache_entry(folder_.folders(), "video_preview", video_.string());
    EXPECT_TRUE(entry.has_value());
    return (cache_folder() / fmt::format("{}_v1_{}.mp4", kind, cache_key_text(entry->key))).string();
  }
  fs::path cache_folder() const { return folder_.cache() / "video_preview"; }
  fs::path temp_folder() const { return folder_.data_path("temp"); }

  std::vector<Json> runs() const {
    std::vector<Json> starts;
    std::istringstream lines(testing::read_file(log_));
    for (std::string line; std::getline(lines, line);) {
      Json entry = Json::parse(line);
      // The log has one JSON object per line and may hold other events too; one "start" stands for
      // one run of FFmpeg.
      if (entry["event"] == "start") starts.push_back(entry);
    }
    return starts;
  }

  Outcome<std::string> prepare(PreviewMode mode, double duration = 2.0) {
    return prepare_video_preview(host_, state_, video_.string(), mode, duration);
  }

  // Nothing of the run is left: no scratch file, no job, no claim.
  void expect_clean_end() {
    EXPECT_FALSE(has_entry_starting(temp_folder(), "preview_"));
    EXPECT_EQ(state_.preview_jobs.size(), 0u);
    EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  }

  // Comes first because the paths below are built from it while the members are initialised in
  // order.
  testing::TempAppFolder folder_;
  fs::path log_ = folder_.root() / "fake.log";
  fs::path ffmpeg_ = folder_.data_path("binaries/ffmpeg/ffmpeg");
  fs::path video_ = folder_.root() / "media/clip.mkv";
  ScopedEnv env_;
  RecordingHost host_;
  AppState state_;
};

struct ArgsCase {
  const char* name;
  PreviewMode mode;
  // The prefix of the cached file's name, which is not always the mode's own word: a transcode is
  // stored as "proxy".
  const char* kind;
  // Only the part of the command line that differs between the modes; the test adds the common
  // arguments on both sides.
  std::vector<std::string> codec_args;
};

// Every parameter gets a new fixture object, so the two modes share no cache, log or state.
class PreparePreviewArgs : public PreparePreview, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(PreparePreviewArgs, RunsFfmpegWithTheModesCommandLineAndCachesTheCopy) {
  auto made = prepare(GetParam().mode);
  ASSERT_TRUE(made.has_value()) << made.error().sentence;
  EXPECT_EQ(*made, cache_path(GetParam().kind));
  EXPECT_EQ(testing::read_file(*made), "fake mp4\n");

  auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  std::vector<std::string> args = logged[0]["args"];
  ASSERT_FALSE(args.empty());
  // The scratch name has a part that the test cannot predict, so it is taken from the logged
  // command line, its folder, prefix and extension are checked one by one, and then it is put into
  // the expected arguments.
  fs::path scratch = args.back();
  EXPECT_EQ(scratch.parent_path(), temp_folder());
  EXPECT_TRUE(scratch.filename().string().starts_with(
      fmt::format("preview_{}_", cache_key_text(media_cache_entry(folder_.folders(), "video_preview", video_.string())->key))));
  EXPECT_EQ(scratch.extension(), ".mp4");
  // "0:V:0" picks the first video stream that is not an attached picture such as cover art; -an,
  // -sn and -dn leave out sound, subtitles and data.
  std::vector<std::string> expected = {"-nostats", "-progress", "pipe:1", "-i", video_.string(), "-map", "0:V:0",
                                       "-an", "-sn", "-dn"};
  expected.insert(expected.end(), GetParam().codec_args.begin(), GetParam().codec_args.end());
  // +faststart moves the MP4 index to the front, so a player can begin before it has the whole
  // file.
  expected.insert(expected.end(), {"-movflags", "+faststart", "-f", "mp4", "-y", scratch.string()});
  EXPECT_EQ(args, expected);

  // Progress at 1 s and 2 s of 2 s, then the end block.
  std::vector<Json> events;
  for (const auto& record : host_.events()) events.push_back({{"event", record.event}, {"payload", record.payload}});
  Json half = {{"event", "video-preview-progress"}, {"payload", {{"videoPath", video_.string()}, {"percent", 50.0}}}};
  Json full = {{"event", "video-preview-progress"}, {"payload", {{"videoPath", video_.string()}, {"percent", 100.0}}}};
  // 1000000 of 2000000 microseconds is 50 percent and the second step is 100. The end block
  // reports once more, hence the second 100.
  EXPECT_EQ(events, (std::vector<Json>{half, full, full}));
  expect_clean_end();
}

// In the scale filter -2 chooses an even width that keeps the proportions, and the quotes protect
// the commas from the filter parser. A height of 241 gives 120 * 2 = 240, and 720 gives 480. With
// -g 48 a keyframe comes at least every 48 frames, which keeps seeking quick.
INSTANTIATE_TEST_SUITE_P(
    Modes, PreparePreviewArgs,
    ::testing::Values(ArgsCase{"Remux", PreviewMode::Remux, "remux", {"-c:v", "copy"}},
                      ArgsCase{"Transcode", PreviewMode::Transcode, "proxy",
                               {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "fastdecode", "-crf", "28", "-vf",
                                "scale=-2:'min(480,trunc(ih/2)*2)'", "-pix_fmt", "yuv420p", "-g", "48"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreparePreview, ACachedCopyIsAnsweredWithoutAnyRunOrEvent) {
  ASSERT_TRUE(prepare(PreviewMode::Transcode));
  // The first run has already sent events, so the test compares counts before and after instead of
  // expecting none.
  std::size_t events = host_.events().size();
  auto again = prepare(PreviewMode::Transcode);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, cache_path("proxy"));
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_EQ(host_.events().size(), events);
  expect_clean_end();
}

TEST_F(PreparePreview, ATouchedVideoIsMadeAgainUnderItsNewKey) {
  auto first = prepare(PreviewMode::Remux);
  ASSERT_TRUE(first.has_value());
  // Only the time changes while path, size and content stay the same, so the new key can come from
  // nothing else. Five seconds is more than any coarse timestamp would round away.
  fs::last_write_time(video_, fs::last_write_time(video_) + std::chrono::seconds(5));
  auto second = prepare(PreviewMode::Remux);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(fs::exists(*first));  // the old key's copy is never deleted
  EXPECT_EQ(runs().size(), 2u);
}

struct FailureCase {
  const char* name;
  PreviewMode mode;
  std::string sentence;
};

class PreparePreviewFailure : public PreparePreview, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreparePreviewFailure, IsWordedForTheMode) {
  // Replaces the scenario from SetUp: one progress report, twelve lines of error output, then exit
  // code 1.
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=1,stderr-lines=12,exit=1");
  auto made = prepare(GetParam().mode);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().ending, Ending::Failed);
  EXPECT_EQ(made.error().sentence, GetParam().sentence);
  // The run got as far as reporting progress, yet nothing may reach the cache under this mode's
  // prefix.
  EXPECT_FALSE(has_entry_starting(cache_folder(), GetParam().mode == PreviewMode::Remux ? "remux_" : "proxy_"));
  expect_clean_end();
}

// Of the twelve error lines the transcode message keeps the last eight, 5 to 12. The remux
// sentence has no FFmpeg output at all.
INSTANTIATE_TEST_SUITE_P(
    Modes, PreparePreviewFailure,
    ::testing::Values(FailureCase{"Remux", PreviewMode::Remux, "This video cannot be repackaged for the preview."},
                      FailureCase{"Transcode", PreviewMode::Transcode,
                                  "Could not make a preview of this video.\n\nerror line 5\nerror line 6\nerror line 7\n"
                                  "error line 8\nerror line 9\nerror line 10\nerror line 11\nerror line 12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreparePreview, ACancelStopsTheRunAndLeavesNoFile) {
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=1,hang");
  FirstEventHost host;
  // prepare_video_preview blocks until FFmpeg ends, so it needs its own thread. The host is
  // declared before this future, whose destructor waits for the thread, so the host outlives the
  // run.
  auto made = std::async(std::launch::async, [this, &host] {
    return prepare_video_preview(host, state_, video_.string(), PreviewMode::Transcode, 2.0);
  });
  // The first progress event shows FFmpeg running; it then waits to be killed.
  ASSERT_EQ(host.first_event.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(cancel_job(state_.preview_jobs, video_.string()));
  // Jobs are found by video path, and only the first cancel gets true, even though the run may
  // still be winding down at this point.
  EXPECT_FALSE(cancel_job(state_.preview_jobs, video_.string()));
  // Waits for the run to end; the checks for files, job and claim mean nothing before that.
  auto ended = made.get();
  ASSERT_FALSE(ended.has_value());
  EXPECT_TRUE(ended.error().cancelled());
  EXPECT_FALSE(has_entry_starting(cache_folder(), "proxy_"));
  expect_clean_end();
}

TEST_F(PreparePreview, ACacheOnAnotherFileSystemGetsTheCopyThroughAPartFile) {
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // six X characters.
  char shm[] = "/dev/shm/quillora-test-XXXXXX";
  if (!mkdtemp(shm)) GTEST_SKIP() << "no /dev/shm here";
  struct Cleanup {
    fs::path path;
    // Runs on every way out, including a skip or a failed ASSERT. The error_code keeps the
    // destructor from throwing.
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{shm};
  struct stat shm_info {}, data_info {};
  ASSERT_EQ(stat(shm, &shm_info), 0);
  ASSERT_EQ(stat(folder_.root().c_str(), &data_info), 0);
  // A rename works only within one file system. With equal device numbers the copy could simply be
  // renamed into place and the part file would not be tested.
  if (shm_info.st_dev == data_info.st_dev) GTEST_SKIP() << "/dev/shm is not another file system here";
  // Application data (and so the scratch file) on disk, the cache on tmpfs.
  state_.folders = AppFolders(folder_.data(), fs::path(shm) / "cache");

  auto made = prepare(PreviewMode::Transcode);
  ASSERT_TRUE(made.has_value()) << made.error().sentence;
  // Only the start of the path is compared, since cache_path would point into the fixture's own
  // cache.
  EXPECT_TRUE(made->starts_with(std::string(shm) + "/cache/video_preview/proxy_v1_")) << *made;
  EXPECT_EQ(testing::read_file(*made), "fake mp4\n");
  EXPECT_FALSE(fs::exists(*made + ".part"));
  expect_clean_end();
}

TEST_F(PreparePreview, WithoutFfmpegItSaysWhereToGetIt) {
  // Removes just the symlink; the fake program it points to stays for the other tests.
  fs::remove(ffmpeg_);
  env_.set("PATH", folder_.data_path("no-programs").string());  // none from the system either
  auto made = prepare(PreviewMode::Remux);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().sentence, "FFmpeg not found. Please download FFmpeg from Settings first.");
  expect_clean_end();
}

TEST_F(PreparePreview, WhileFfmpegIsUpdatedOnlyTheCachedLookupAnswers) {
  // Makes the copy first, so the refusal below happens although the cache could have answered.
  ASSERT_TRUE(prepare(PreviewMode::Remux));
  {
    // The claim lasts as long as this variable, that is to the end of the block.
    auto update = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
    ASSERT_TRUE(update.has_value());
    auto refused = prepare(PreviewMode::Remux);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().sentence, tool_being_updated_message("ffmpeg"));
    // This lookup is given the folders but no AppState, so the claim cannot hold it back.
    auto found = cached_video_preview(folder_.folders(), video_.string(), PreviewMode::Remux);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, cache_path("remux"));
  }
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(PreparePreview, TheCachedLookupAnswersNothingForAnUnmadeCopyAndFailsForAMissingVideo) {
  auto unmade = cached_video_preview(folder_.folders(), video_.string(), PreviewMode::Transcode);
  ASSERT_TRUE(unmade.has_value()) << unmade.error();
  // Success holding no path: the caller can tell "not made yet" from the failure below.
  EXPECT_EQ(*unmade, std::nullopt);
  std::string missing = (folder_.root() / "media/gone.mkv").string();
  auto gone = cached_video_preview(folder_.folders(), missing, PreviewMode::Transcode);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "Could not read " + missing + ": No such file or directory");
  EXPECT_TRUE(runs().empty());
}

TEST(PreviewMode, ReadsOnlyItsTwoWords) {
  EXPECT_EQ(preview_mode_from_text("remux"), PreviewMode::Remux);
  EXPECT_EQ(preview_mode_from_text("transcode"), PreviewMode::Transcode);
  EXPECT_EQ(preview_mode_from_text("Remux"), std::nullopt);
  // "proxy" is a file name prefix and not a mode, and the match above is case-sensitive.
  EXPECT_EQ(preview_mode_from_text("proxy"), std::nullopt);
}

}  // namespace
}  // namespace quillora
