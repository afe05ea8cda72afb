// The subtitle sync job in this process with the fake ffsubsync: its command line, id and
// time limit, what it answers and reports for each ending, cancellation and time-out with the
// whole process group gone, and no work file left behind.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "commands/answer.h"
#include "core/job_registry.h"
#include "subtitles.h"
#include "subtitles/sync.h"
#include "sync_support.h"
#include "testsupport/child_watch.h"
#include "testsupport/scoped_env.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace sync_detail;
using testing::event_steps;
using testing::sync_events;

// --- Command line, id, time limit --------------------------------------------------------------

struct ArgsCase {
  std::string name;
  // Filled in by position: reference, input, output, options, audio stream and FFmpeg path. The
  // last two are empty for a reference subtitle.
  FfsubsyncCall call;
  std::vector<std::string> args;
};

void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class FfsubsyncCommandLines : public ::testing::TestWithParam<ArgsCase> {};

// ffsubsync_args only builds the list and starts nothing, so made-up paths will do, and the order
// of the arguments is compared along with their text.
TEST_P(FfsubsyncCommandLines, PutEveryArgumentInItsPlace) { EXPECT_EQ(ffsubsync_args(GetParam().call), GetParam().args); }

// A true framerate gives --no-fix-framerate, so it switches the correction off. Three bools stand
// side by side, and swapping two of them would still compile.
SyncOptions options(bool framerate, bool gss, bool auditok, std::optional<std::int32_t> max) {
  return SyncOptions{framerate, gss, auditok, max};
}

// The reference comes first, then -i and -o, the option flags, and last the stream and the FFmpeg
// path. An offset of 60 is left out because ffsubsync uses it anyway; -5 is passed as an argument
// of its own after its flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfsubsyncCommandLines,
    ::testing::Values(
        ArgsCase{"VideoWithEveryOption",
                 {"/v/a.mkv", "/t/in.srt", "/t/out.srt", options(true, true, true, 120), "a:1", "/b/ffmpeg"},
                 {"/v/a.mkv", "-i", "/t/in.srt", "-o", "/t/out.srt", "--no-fix-framerate", "--gss", "--vad=auditok",
                  "--max-offset-seconds", "120", "--reference-stream", "a:1", "--ffmpeg-path", "/b/ffmpeg"}},
        ArgsCase{"SixtyIsFfsubsyncsOwnDefault",
                 {"/v/a.mkv", "/t/in.srt", "/t/out.srt", options(false, false, false, 60), "a:0", "/b"},
                 {"/v/a.mkv", "-i", "/t/in.srt", "-o", "/t/out.srt", "--reference-stream", "a:0", "--ffmpeg-path", "/b"}},
        ArgsCase{"NegativeMaxOffsetKeepsItsSign",
                 {"/v/a.mkv", "/t/in.srt", "/t/out.srt", options(false, true, false, -5), "a:0", "/b"},
                 {"/v/a.mkv", "-i", "/t/in.srt", "-o", "/t/out.srt", "--gss", "--max-offset-seconds", "-5",
                  "--reference-stream", "a:0", "--ffmpeg-path", "/b"}},
        ArgsCase{"ReferenceSubtitleHasNoStreamOrFfmpeg",
                 {"/t/ref.srt", "/t/in.srt", "/t/out.srt", options(false, false, true, 30), std::nullopt, std::nullopt},
                 {"/t/ref.srt", "-i", "/t/in.srt", "-o", "/t/out.srt", "--vad=auditok", "--max-offset-seconds", "30"}}),
    [](const auto& info) { return info.param.name; });

struct LimitCase {
  std::string name;
  bool is_video = true;
  // In seconds; no value stands for a video whose duration is not known.
  std::optional<double> duration;
  std::int64_t seconds = 0;
  // The limit in whole minutes, as the time-out sentence gives it.
  std::int64_t minutes_said = 0;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SyncTimeLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SyncTimeLimits, FollowTheReferenceAndTheDuration) {
  const LimitCase& c = GetParam();
  auto limit = sync_time_limit(c.is_video, c.duration);
  EXPECT_EQ(limit.count(), c.seconds);
  EXPECT_EQ(sync_timeout_message(limit),
            "Synchronization timed out after " + std::to_string(c.minutes_said) +
                " minutes. For a long video, syncing against a subtitle that is already in sync is much faster.");
}

// A video gets half its duration but at least 900 s: 14400 s gives 7200, 1200 s would give 600 and
// is raised to 900, and 2001.9 s gives 1000 with the fraction dropped. The sentence rounds down
// too, so 1000 s is said as 16 minutes. An unknown, zero or negative duration gives 1800 s. A
// reference subtitle gets 600 s even when a duration of 14400 s is passed along.
INSTANTIATE_TEST_SUITE_P(Cases, SyncTimeLimits,
                         ::testing::Values(LimitCase{"FourHourVideo", true, 4 * 3600.0, 7200, 120},
                                           LimitCase{"TwentyMinuteVideo", true, 1200.0, 900, 15},
                                           LimitCase{"HalfOfAnOddDurationDropsTheFraction", true, 2001.9, 1000, 16},
                                           LimitCase{"UnknownDuration", true, std::nullopt, 1800, 30},
                                           LimitCase{"ZeroDuration", true, 0.0, 1800, 30},
                                           LimitCase{"NegativeDuration", true, -4.0, 1800, 30},
                                           LimitCase{"ReferenceSubtitle", false, 14400.0, 600, 10}),
                         [](const auto& info) { return info.param.name; });

// A time later than those before it gives a plain id; a repeated or earlier one gets a suffix. The
// count belongs to the maker and not to the time: it goes on from 1 to 2 for a different
// millisecond, and the plain id for ...001 does not reset it, so time 0 gets 3.
TEST(SyncIds, RepeatedOrEarlierMillisecondsGetACount) {
  SyncIdMaker maker;
  EXPECT_EQ(maker.next(1765800000000), "sync_1765800000000");
  EXPECT_EQ(maker.next(1765800000000), "sync_1765800000000_1");
  EXPECT_EQ(maker.next(1765799999999), "sync_1765799999999_2");
  EXPECT_EQ(maker.next(1765800000001), "sync_1765800000001");
  EXPECT_EQ(maker.next(0), "sync_0_3");
}

TEST(SyncIds, SyncsStartedTogetherGetDifferentIds) {
  std::vector<std::future<std::vector<std::string>>> makers;
  for (int t = 0; t < 4; ++t) {
    // std::launch::async gives each maker a thread of its own. With the default policy they might
    // run one after another inside get() and never meet.
    makers.push_back(std::async(std::launch::async, [] {
      std::vector<std::string> ids;
      for (int i = 0; i < 500; ++i) ids.push_back(make_sync_id());
      return ids;
    }));
  }
  std::set<std::string> distinct;
  for (auto& maker : makers) {
    for (std::string& id : maker.get()) {
      EXPECT_TRUE(id.starts_with("sync_")) << id;
      distinct.insert(std::move(id));
    }
  }
  // 4 threads with 500 ids each make 2000. The set drops duplicates, so a single repeated id would
  // lower the count.
  EXPECT_EQ(distinct.size(), 2000u);
}

// --- The job with the fake ffsubsync -----------------------------------------------------------

class SyncJobRun : public ::testing::Test {
 protected:
  // No tool is installed here. Each test installs the ones it needs, which lets some of them check
  // what happens when one is missing.
  SyncJobRun() {
    state_.folders = folder_.app().folders();
    // The job runs inside this process, so the fake's settings go into this process's own
    // environment, which a started program inherits.
    for (const auto& [name, value] : folder_.fake_environment()) env_.set(name, value);
    env_.set("HOME", (folder_.app().root() / "home").string());  // its .local/bin is searched for ffsubsync
  }

  // The empty braces leave the sync options at their defaults, so no option flag is expected on
  // the command line.
  static SyncRequest reference_request(std::string subtitle = std::string(testing::kSubtitle)) {
    return SyncRequest{SyncSubtitleReference{std::string(testing::kSubtitle)}, std::move(subtitle), {}};
  }
  // Uses audio stream 0. The path need not exist: the time-out cases pass a missing video on
  // purpose.
  static SyncRequest video_request(fs::path video = testing::sync_video()) {
    return SyncRequest{SyncVideoReference{video.string(), 0}, std::string(testing::kSubtitle), {}};
  }

  // Blocks until the job is over, so a test that has to act during a run calls it through
  // std::async. The first timing replaces the time limit, the second says how long output is still
  // read after the exit.
  Outcome<std::string> run(const SyncRequest& request, SyncTimings timings = {}) {
    return run_subtitle_sync(host_, "main", state_, request, timings);
  }

  // No process of any fake run's group is alive, its child included.
  void expect_no_fake_left() const {
    for (const Json& start : folder_.runs("start")) {
      EXPECT_TRUE(testing::group_reaches(start["pgid"].get<pid_t>(), 0, 5s)) << json_text(start);
      // The value is a number only for a run that started a child, and get<pid_t>() would throw on
      // one that is not.
      if (start["child"].is_number()) {
        EXPECT_TRUE(testing::process_ends_within(start["child"].get<pid_t>(), 5s)) << json_text(start);
      }
    }
  }

  // What every ending leaves: no work file, no registered job, no tool claimed.
  void expect_clean_end() const {
    // Call this only when no job is running, since a job at work has its files, its registry entry
    // and its tool claims.
    EXPECT_EQ(folder_.sync_work_files(), std::vector<std::string>{});
    EXPECT_EQ(state_.sync_jobs.size(), 0u);
    EXPECT_EQ(state_.tool_locks.use_count("ffsubsync"), 0u);
    EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  }

  // Members are destroyed in reverse order, so env_ goes first and the folder its values point
  // into goes last.
  testing::SyncFolder folder_;
  AppState state_;
  testing::RecordingHost host_;
  testing::ScopedEnv env_;
};

TEST_F(SyncJobRun, ReferenceSyncReportsItsStagesAndAnswersTheShiftedSubtitle) {
  folder_.install_ffsubsync();
  // Five log lines lead to four "syncing" events, as the line with the offset reports no stage.
  // The file names in the log are not those of the work files, so the stage has to come from the
  // wording.
  folder_.write_scenario({{"offset", 2.5},
                          {"stderr",
                           {"INFO:ffsubsync:extracting speech segments from reference 'ref.srt'...\n",
                            "INFO:ffsubsync:extracting speech segments from subtitles file in.srt...\n",
                            "INFO:ffsubsync:computing alignments...\n", "INFO:ffsubsync:offset seconds: 2.500\n",
                            "INFO:ffsubsync:writing output to out.srt...\n"}}});
  auto synced = run(reference_request());
  ASSERT_TRUE(synced.has_value()) << synced.error().sentence;
  EXPECT_EQ(*synced, testing::kSubtitleLater);

  std::vector<Json> events = sync_events(host_);
  // A reference subtitle has no audio to extract, so the percentage goes from 15 straight to 88.
  EXPECT_EQ(event_steps(events), (std::vector<Json>{{"starting", 0, "Starting synchronization..."},
                                                    {"syncing", 15, "Reading the reference subtitle..."},
                                                    {"syncing", 88, "Reading the subtitle to sync..."},
                                                    {"syncing", 90, "Computing alignment..."},
                                                    {"syncing", 95, "Writing synchronized subtitles..."},
                                                    {"completed", 100, "Synchronization complete!"}}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::keys_of(events[0]), (std::vector<std::string>{"status", "percentage", "message", "sync_id"}));
  // One id runs through all the events of a job; it is the id by which the job can be cancelled.
  for (const Json& event : events) EXPECT_EQ(event["sync_id"], events[0]["sync_id"]);
  for (const auto& record : host_.events()) EXPECT_EQ(record.window, "main");

  std::vector<Json> starts = folder_.runs("start");
  ASSERT_EQ(starts.size(), 1u);
  std::string id = events[0]["sync_id"];
  fs::path temp = folder_.temp();
  // The reference text is written to a work file too, and that file stands where a video sync has
  // the video path.
  EXPECT_EQ(starts[0]["args"], Json({(temp / (id + "_reference.srt")).string(), "-i",
                                     (temp / (id + "_input.srt")).string(), "-o", (temp / (id + "_output.srt")).string()}));
  EXPECT_EQ(starts[0]["columns"], "400");
  EXPECT_EQ(starts[0]["stdin"], "empty");
  expect_clean_end();
}

TEST_F(SyncJobRun, SyncsRunningAtOnceKeepTheirOwnWorkFiles) {
  folder_.install_ffsubsync();
  // The half-second sleep makes the two runs overlap, so file names shared between them would mix
  // up the texts.
  folder_.write_scenario({{"offset", 1.0}, {"sleep", 0.5}});
  std::string first = "1\n00:00:01,000 --> 00:00:02,000\nOne\n";
  std::string second = "1\n00:00:05,000 --> 00:00:06,000\nTwo\n";
  // Both jobs use the same state_ and host_, as two syncs of one program would.
  auto one = std::async(std::launch::async, [&] { return run(reference_request(first)); });
  auto two = std::async(std::launch::async, [&] { return run(reference_request(second)); });
  auto first_synced = one.get();
  auto second_synced = two.get();
  ASSERT_TRUE(first_synced.has_value()) << first_synced.error().sentence;
  ASSERT_TRUE(second_synced.has_value()) << second_synced.error().sentence;
  // The fake shifts by 1.0 s, so 1 to 2 s becomes 2 to 3 s here and 5 to 6 s becomes 6 to 7 s in
  // the other text. Each answer keeps its own line of dialogue.
  EXPECT_EQ(*first_synced, "1\n00:00:02,000 --> 00:00:03,000\nOne\n");
  EXPECT_EQ(*second_synced, "1\n00:00:06,000 --> 00:00:07,000\nTwo\n");
  expect_clean_end();
}

struct EndingCase {
  std::string name;
  Json scenario;
  bool is_video = false;
  std::optional<std::string> answer;  // the synchronised text, or
  std::string failure;                // the failure sentence
  // Without a value the job sends no closing event, and the steps after the first must then all be
  // "syncing".
  std::optional<Json> last_event;     // [status, percentage, message]
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class SyncEndings : public SyncJobRun, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(SyncEndings, AnswerAndReportAsTheRunEnded) {
  const EndingCase& c = GetParam();
  folder_.install_ffsubsync();
  // The reference cases get FFmpeg as well, though they do not need it, so that one body serves
  // both kinds.
  folder_.install_ffmpeg();
  folder_.write_scenario(c.scenario);
  auto synced = run(c.is_video ? video_request() : reference_request());
  if (c.answer) {
    ASSERT_TRUE(synced.has_value()) << synced.error().sentence;
    EXPECT_EQ(*synced, *c.answer);
  } else {
    ASSERT_FALSE(synced.has_value());
    // Failed separates these endings from a time-out and from a cancel, which have values of their
    // own.
    EXPECT_EQ(synced.error().ending, Ending::Failed);
    EXPECT_EQ(synced.error().sentence, c.failure);
  }
  std::vector<Json> steps = event_steps(sync_events(host_));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), Json({"starting", 0, "Starting synchronization..."}));
  if (c.last_event) {
    EXPECT_EQ(steps.back(), *c.last_event);
  }
  // The last step is left out only when a closing event was compared above. With three steps and a
  // closing event, i = 1 is checked and i = 2 is skipped; without one, both are checked.
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (!c.last_event || i + 1 < steps.size()) {
      EXPECT_EQ(steps[i][0], "syncing") << json_text(steps[i]);
    }
  }
  expect_clean_end();
}

Json twenty_log_lines() {
  Json lines = Json::array();
  for (int i = 1; i <= 20; ++i) lines.push_back("INFO:ffsubsync:line " + std::to_string(i) + "\n");
  return lines;
}

// The braces hold three plain values, so Json makes an array of them, the same form that
// event_steps gives. A failure puts the percentage back to 0.
const Json kFailed = {"error", 0, "Synchronization failed"};
const Json kCompleted = {"completed", 100, "Synchronization complete!"};

// After a bad exit an error line wins, so "ValueError: bad input" becomes "bad input"; else the
// last lines are joined, at most three, with time, level and source position cut off. With no log
// the exit code is named. 59.7 s is refused for lying too near the 60 s limit, although the fake
// ended well. A missing output and one that is not UTF-8 share a sentence and send no closing
// event, while an empty output is a success.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncEndings,
    ::testing::Values(
        EndingCase{"VideoSyncThroughItsStages",
                   {{"offset", 2.5}, {"stderr", testing::video_log(2.5)}},
                   true,
                   std::string(testing::kSubtitleLater),
                   "",
                   kCompleted},
        EndingCase{"ExitCodeWithAnErrorLine",
                   {{"stderr", {"ffsubsync: error: unrecognized arguments: -B -S -I -c\n", "ValueError: bad input\n"}},
                    {"exit", 1}},
                   false,
                   std::nullopt,
                   "Synchronization failed: bad input",
                   kFailed},
        EndingCase{"ExitCodeWithTwentyLogLines",
                   {{"stderr", twenty_log_lines()}, {"exit", 2}},
                   false,
                   std::nullopt,
                   "Synchronization failed: INFO:ffsubsync:line 18 \u2014 INFO:ffsubsync:line 19 \u2014 "
                   "INFO:ffsubsync:line 20",
                   kFailed},
        EndingCase{"ExitCodeWithRecordsInTheLogsOwnLayout",
                   {{"stderr",
                     {"[12/17/26 22:40:01] INFO     extracting speech segments from reference 'gone.mkv'...    "
                      "                                        ffsubsync.py:285\n",
                      "                    ERROR    [Errno 2] No such file or directory: 'gone.mkv'               "
                      "                                        ffsubsync.py:674\n"}},
                    {"exit", 1}},
                   false,
                   std::nullopt,
                   "Synchronization failed: extracting speech segments from reference 'gone.mkv'... \u2014 [Errno 2] "
                   "No such file or directory: 'gone.mkv'",
                   kFailed},
        EndingCase{"ExitCodeAlone", {{"exit", 3}}, false, std::nullopt,
                   "Synchronization failed (ffsubsync exited with code 3).", kFailed},
        EndingCase{"OffsetAtTheEdgeIsRefused",
                   {{"offset", 59.7}, {"stderr", testing::video_log(59.7)}},
                   true,
                   std::nullopt,
                   "No good match found: ffsubsync's best guess (+59.7 s) sits at the edge of the 60 s Max offset, so "
                   "the subtitle was left as it was. Try again: pick another audio track if the video has several, or "
                   "raise Max offset if the subtitle really is that far off.",
                   kFailed},
        EndingCase{"NoOutputFile", {{"output", "none"}}, false, std::nullopt,
                   "ffsubsync finished but wrote no synchronized subtitle.", std::nullopt},
        EndingCase{"OutputThatIsNotUtf8", {{"output", "bytes"}, {"output_hex", "310aff0a"}}, false,
                   std::nullopt, "ffsubsync finished but wrote no synchronized subtitle.", std::nullopt},
        EndingCase{"EmptyOutputIsAnEmptyAnswer", {{"output", "bytes"}, {"output_text", ""}}, false, std::string(), "",
                   kCompleted}),
    [](const auto& info) { return info.param.name; });

TEST_F(SyncJobRun, MissingBusyOrUnstartableFfsubsyncIsRefusedWithItsSentence) {
  // ffsubsync missing, and none of the system's either.
  testing::TempDir empty_path;
  // An empty folder as PATH hides an ffsubsync installed on the machine, which would otherwise be
  // used and let the sync succeed.
  env_.set("PATH", empty_path.path().string());
  auto missing = run(reference_request());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().sentence, "ffsubsync is not installed. Download it from Settings → Dependencies first.");
  // Where this build cannot install it, the refusal gives the reason its card gives.
  SyncRequest unavailable = reference_request();
  // This text takes the place of the advice to download; the first sentence of the refusal stays
  // the same.
  unavailable.ffsubsync_unavailable = "FFsubsync publishes no ready-made Linux build.";
  auto refused = run(unavailable);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().sentence, "ffsubsync is not installed. FFsubsync publishes no ready-made Linux build.");

  // Being updated: the refusal names the first tool that is.
  folder_.install_ffsubsync();
  {
    auto updating = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
    ASSERT_TRUE(updating.has_value());
    // FFmpeg is not installed in this test at all, so the answer shows that a running update is
    // noticed before a missing tool.
    auto refused = run(video_request());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().sentence, "ffmpeg is being updated. Try again in a moment.");
    EXPECT_TRUE(run(reference_request()).has_value()) << "a reference subtitle needs no FFmpeg";
  }
  // Not startable: it fails after the start was announced.
  std::size_t before = sync_events(host_).size();
  // The file stays in place and only loses its execute bits, so ffsubsync still counts as
  // installed and the failure comes from starting it.
  fs::permissions(folder_.program(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  auto unstartable = run(reference_request());
  ASSERT_FALSE(unstartable.has_value());
  EXPECT_EQ(unstartable.error().sentence, "Failed to start ffsubsync: Permission denied");
  std::vector<Json> steps = event_steps(sync_events(host_));
  // A failed start sends no "error" event: the "starting" event remains the only one of this run.
  EXPECT_EQ(std::vector<Json>(steps.begin() + static_cast<std::ptrdiff_t>(before), steps.end()),
            (std::vector<Json>{{"starting", 0, "Starting synchronization..."}}));
  expect_clean_end();
}

TEST_F(SyncJobRun, VideoSyncNeedsAnFfmpeg) {
  folder_.install_ffsubsync();
  testing::TempDir empty_path;
  env_.set("PATH", empty_path.path().string());  // no FFmpeg of the system either
  auto refused = run(video_request());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().sentence,
            "Syncing to a video needs FFmpeg. Download it from Settings → Dependencies first.");
  // FFmpeg is looked for before the job is announced, so not even "starting" is sent.
  EXPECT_TRUE(sync_events(host_).empty());
  expect_clean_end();
}

struct TimeOutCase {
  std::string name;
  bool is_video = false;
  // When false, the request names a video that does not exist, so no duration can be read and the
  // limit for an unknown one applies.
  bool video_exists = true;
  int minutes = 0;  // the limit the sentence names
};

void PrintTo(const TimeOutCase& c, std::ostream* os) { *os << c.name; }

class SyncTimeOuts : public SyncJobRun, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(SyncTimeOuts, EndTheWholeGroupAndNameTheLimit) {
  const TimeOutCase& c = GetParam();
  folder_.install_ffsubsync();
  folder_.install_ffmpeg();
  // The child makes the process group larger than the fake alone, and the 60 s sleep outlasts the
  // limit used below, so the run can end only by the time-out.
  folder_.write_scenario({{"child", true},
                          {"stderr", {"INFO:ffsubsync:extracting speech segments from reference 'x'...\n"}},
                          {"sleep", 60}});
  testing::TempDir gone;
  SyncRequest request = !c.is_video       ? reference_request()
                        : c.video_exists ? video_request()
                                         : video_request(gone / "missing.mkv");
  auto started = std::chrono::steady_clock::now();
  // Long enough for the fake's interpreter to start and log its run on a busy machine.
  auto synced = run(request, SyncTimings{3s});
  // 20 s leaves room for a slow machine but stays well under the fake's 60 s sleep, so a job that
  // merely waited for it would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().ending, Ending::TimedOut);
  // The run was stopped after 3 s, yet the sentence names the limit worked out for the reference:
  // 10 minutes for a subtitle, 15 for the short video and 30 without a duration.
  EXPECT_EQ(synced.error().sentence, "Synchronization timed out after " + std::to_string(c.minutes) +
                                         " minutes. For a long video, syncing against a subtitle that is already "
                                         "in sync is much faster.");
  std::vector<Json> steps = event_steps(sync_events(host_));
  ASSERT_FALSE(steps.empty());
  // A time-out closes with an "error" event, whereas a cancel sends no closing event.
  EXPECT_EQ(steps.back(), Json({"error", 0, "Synchronization timed out"}));
  ASSERT_EQ(folder_.runs("start").size(), 1u);
  // No end entry in the log shows that the fake was stopped in its sleep and did not finish by
  // itself.
  EXPECT_TRUE(folder_.runs("end").empty());
  expect_no_fake_left();
  expect_clean_end();
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncTimeOuts,
                         ::testing::Values(TimeOutCase{"ReferenceSubtitle", false, true, 10},
                                           TimeOutCase{"ShortVideo", true, true, 15},
                                           TimeOutCase{"VideoWithoutADuration", true, false, 30}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncJobRun, CancelEndsTheWholeGroupWithoutAnEvent) {
  folder_.install_ffsubsync();
  folder_.install_ffmpeg();
  folder_.write_scenario({{"child", true}, {"stderr", testing::video_log(1.0)}, {"sleep", 60}});
  // No job has started yet, so there is nothing under this id and the cancel reports false.
  EXPECT_FALSE(cancel_job(state_.sync_jobs, "sync_1765800000000"));

  auto job = std::async(std::launch::async, [&] { return run(video_request()); });
  // Once the fake has logged its start, the "starting" event has already been sent, so the id can
  // be read from the host below and the cancel meets a live process.
  ASSERT_TRUE(testing::wait_for_logged(folder_.log_file(), "start").has_value());
  std::vector<Json> events = sync_events(host_);
  ASSERT_FALSE(events.empty());
  std::string id = events[0]["sync_id"];
  EXPECT_TRUE(cancel_job(state_.sync_jobs, id));
  // Far below the 60 s sleep, so the future is ready in time only if the cancel really ended the
  // run.
  ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
  auto synced = job.get();
  ASSERT_FALSE(synced.has_value());
  EXPECT_TRUE(synced.error().cancelled());
  // synced is handed over here, so it has to be checked before this line. answer() turns the
  // cancelled ending into the sentence the page shows.
  auto answered = answer(std::move(synced), kSyncCancelled);
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error().sentence, "Sync cancelled");
  EXPECT_TRUE(answered.error().cancelled());
  // The events are read again now that the job is over, so one sent late, after the cancel, would
  // be caught too.
  for (const Json& step : event_steps(sync_events(host_))) {
    EXPECT_TRUE(step[0] == "starting" || step[0] == "syncing") << json_text(step);
  }
  // The finished job has given up its id, so cancelling it a second time finds nothing.
  EXPECT_FALSE(cancel_job(state_.sync_jobs, id));
  expect_no_fake_left();
  expect_clean_end();
}

TEST_F(SyncJobRun, ReaderGivesUpOnAStreamKeptOpenAfterTheExit) {
  folder_.install_ffsubsync();
  // The child holds the error stream open for up to 30 s after the fake itself has exited, so the
  // end of the stream does not come with the end of the process.
  folder_.write_scenario({{"offset", 2.5}, {"child", true}, {"child_keeps_stderr", true}, {"child_seconds", 30}});
  auto started = std::chrono::steady_clock::now();
  // No value for the time limit keeps the usual one; the 200 ms limit how long the reader goes on
  // after the exit.
  auto synced = run(reference_request(), SyncTimings{std::nullopt, 200ms});
  // Measured right after the run, so the log reading and the checks below do not count.
  auto took = std::chrono::steady_clock::now() - started;
  std::vector<Json> starts = folder_.runs("start");
  ASSERT_EQ(starts.size(), 1u);
  ::kill(starts[0]["child"].get<pid_t>(), SIGKILL);  // left running by the fake on purpose
  // The result is checked only after the child has been killed, so a failure here does not leave
  // it running for the rest of its 30 s.
  ASSERT_TRUE(synced.has_value()) << synced.error().sentence;
  EXPECT_EQ(*synced, testing::kSubtitleLater);
  // 10 s lies between the 200 ms drain limit and the child's 30 s, so a reader that waits for the
  // stream to close fails this check.
  EXPECT_LT(took, 10s) << "the reader waited for the stream's end, not for the drain limit";
  expect_clean_end();
}

}  // namespace
}  // namespace quillora
