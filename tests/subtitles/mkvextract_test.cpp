// mkvextract: its percentages, its arguments, Debian's mkvextract on the generated Matroska
// file (alone and behind a wrapper), the VobSub pair checks and cancel_extract during a run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "commands/answer.h"
#include "core/dispatcher.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/child_watch.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::fake_program;
using testing::subtitle_fixture;

// Checks how the program drives mkvextract, from its pure helpers up to whole runs. Value tables
// cover the percentage parser, the argument list and the .sub/.idx check; the runs then call
// extract_with_mkvextract with a request that MkvextractRun builds over its own temporary folder,
// recording host and AppState. Wrapped runs put a fake program in front of the real one, steered
// by environment variables that must be set before the run starts. The cancel test shares one
// AppState between the run and a command dispatcher, which is how cancel_extract finds the job.
constexpr std::int32_t kVobSubTrack = 5;
constexpr std::int32_t kPgsTrack = 4;

struct PercentCase {
  std::string line;
  std::optional<std::int32_t> percent;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class PercentTokens : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTokens, ReadTheDigitsBeforeTheFirstSign) {
  EXPECT_EQ(parse_percent_token(GetParam().line), GetParam().percent);
}

// The value is the unbroken run of digits right before the first percent sign. "12% of 3%" gives
// 12, "x-5%" gives 5 because the minus is no digit, and in "50 %" the space leaves no digits, so
// there is no value. 2147483647 is the largest int32; one more must give no value instead of
// wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Lines, PercentTokens,
    ::testing::Values(PercentCase{"Progress: 45%", 45}, PercentCase{"Progress: 100%", 100},
                      PercentCase{"Progress: 50 %", std::nullopt}, PercentCase{"%", std::nullopt},
                      PercentCase{"12% of 3%", 12}, PercentCase{"no sign", std::nullopt},
                      PercentCase{"x-5%", 5}, PercentCase{"007%", 7}, PercentCase{"2147483647%", 2147483647},
                      PercentCase{"2147483648%", std::nullopt}, PercentCase{"99999999999999999999%", std::nullopt}));

// Track and destination travel in one argument joined by a colon, so track 4 and /m/a.sub become
// "4:/m/a.sub", after the mode word and the source file.
TEST(MkvextractArgs, TakeTheLegacyTracksForm) {
  EXPECT_EQ(mkvextract_args("/m/a.mkv", 4, "/m/a.sub"), (std::vector<std::string>{"tracks", "/m/a.mkv", "4:/m/a.sub"}));
}

// --- The VobSub pair ---------------------------------------------------------------------------

struct PairCase {
  std::string name;
  std::optional<std::string> sub;  // none: no file
  bool idx;
  // Without a value here the pair must pass the check.
  std::optional<std::string> error;  // {sub} stands for the .sub path
};

class VobSubPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(VobSubPairs, NeedTheIdxAndANonEmptySub) {
  const PairCase& c = GetParam();
  testing::TempDir dir;
  auto sub = (dir / "a.sub").string();
  // An empty string still creates the file, with 0 bytes, while no value creates none. SubEmpty
  // and SubMissing differ only in this.
  if (c.sub) testing::write_file(sub, *c.sub);
  if (c.idx) testing::write_file(dir / "a.idx", "# VobSub index file, v7\n");
  Status checked = check_vobsub_pair(sub);
  if (!c.error) {
    EXPECT_TRUE(checked.has_value()) << checked.error();
    return;
  }
  // error() may be read only when there is no value, so a pair that wrongly passes ends the test
  // here.
  ASSERT_FALSE(checked.has_value());
  std::string expected = *c.error;
  // 5 is the length of "{sub}". kSubEmpty has no placeholder, so find gives npos and the sentence
  // is compared as it stands.
  if (auto at = expected.find("{sub}"); at != std::string::npos) expected.replace(at, 5, sub);
  EXPECT_EQ(checked.error(), expected);
}

const std::string kIdxMissing =
    "mkvextract produced {sub} but the companion .idx file is missing. The VobSub output is incomplete.";
const std::string kSubEmpty =
    "This subtitle track appears to be empty — mkvextract produced a 0-byte .sub file. The track may contain no "
    "subtitle data.";

// BothMissing expects the .idx sentence, so the .idx is looked at before the size of the .sub.
// SubMissing expects the 0-byte sentence, so an absent .sub counts as an empty one.
INSTANTIATE_TEST_SUITE_P(Files, VobSubPairs,
                         ::testing::Values(PairCase{"Complete", std::string(2048, '\0'), true, std::nullopt},
                                           PairCase{"IdxMissing", std::string(2048, '\0'), false, kIdxMissing},
                                           PairCase{"BothMissing", std::nullopt, false, kIdxMissing},
                                           PairCase{"SubEmpty", std::string(), true, kSubEmpty},
                                           PairCase{"SubMissing", std::nullopt, true, kSubEmpty}),
                         [](const auto& info) { return info.param.name; });

// --- Runs ----------------------------------------------------------------------------------

struct MkvextractRun {
  testing::TempDir dir;
  testing::RecordingHost host;
  AppState state;

  // The request carries plain pointers to this object's job registry and host, so it must not
  // outlive the MkvextractRun that made it.
  MkvextractRequest request(std::optional<fs::path> program, std::int32_t track, std::string codec) {
    MkvextractRequest r;
    r.program = std::move(program);
    r.jobs = &state.extract_jobs;
    r.video = subtitle_fixture("tracks.mkv").string();
    r.track_index = track;
    r.codec = std::move(codec);
    // The name is a.sup for each codec. For dvd_subtitle the tests expect the result in a.sub
    // instead, and no a.sup left in the folder.
    r.output = (dir / "a.sup").string();
    // r.video has to be filled in before this line, since the progress context takes the path from
    // it.
    r.progress = ExtractProgressContext{&host, "main", r.video, track};
    return r;
  }
};

TEST(MkvextractRealRun, VobSubGivesASubBesideItsIdxWithProgressEvents) {
  MkvextractRun t;
  auto request = t.request("/usr/bin/mkvextract", kVobSubTrack, "dvd_subtitle");
  auto written = extract_with_mkvextract(request);
  ASSERT_TRUE(written.has_value()) << written.error().sentence;
  // The result has two layers: the outer one separates failure from success, the inner optional
  // separates a written path from a run that produced nothing.
  ASSERT_TRUE(written->has_value());
  EXPECT_EQ(**written, (t.dir / "a.sub").string());
  EXPECT_GT(fs::file_size(t.dir / "a.sub"), 0u);
  EXPECT_TRUE(fs::exists(t.dir / "a.idx"));
  EXPECT_FALSE(fs::exists(t.dir / "a.sup"));

  auto events = testing::extract_events(t.host);
  ASSERT_FALSE(events.empty());
  for (const Json& event : events) {
    // The vectors are compared element by element, so the order of the keys is fixed here as well
    // as their presence.
    EXPECT_EQ(testing::keys_of(event), (std::vector<std::string>{"video", "track", "status", "percentage"}));
    EXPECT_EQ(event["video"], request.video);
    EXPECT_EQ(event["track"], kVobSubTrack);
    EXPECT_EQ(event["status"], "extracting");
  }
  EXPECT_EQ(events.back()["percentage"], 100);
  // The key is made of the video path and the track. It must have left the registry by the time
  // the call returns, or a later cancel_extract would still find a job.
  EXPECT_FALSE(t.state.extract_jobs.contains(extract_job_key(request.video, kVobSubTrack)));
}

TEST(MkvextractRealRun, PgsKeepsTheSupAndNeedsNoPair) {
  MkvextractRun t;
  auto written = extract_with_mkvextract(t.request("/usr/bin/mkvextract", kPgsTrack, "hdmv_pgs_subtitle"));
  ASSERT_TRUE(written.has_value()) << written.error().sentence;
  ASSERT_TRUE(written->has_value());
  // With this codec the path asked for is the path answered, unlike the VobSub run, where a.sup
  // turns into a.sub.
  EXPECT_EQ(**written, (t.dir / "a.sup").string());
  EXPECT_GT(fs::file_size(t.dir / "a.sup"), 0u);
}

struct NothingCase {
  std::string name;
  std::optional<std::string> program;  // none: no path; "" is a missing file in the test folder
  std::int32_t track;
};

class NothingProduced : public ::testing::TestWithParam<NothingCase> {};

// A missing program and exit code 2 are no failures: the outer result holds a value and the inner
// optional is empty, so the caller can carry on without this file.
TEST_P(NothingProduced, LetsTheJobGoOn) {
  MkvextractRun t;
  std::optional<fs::path> program;
  if (GetParam().program) program = GetParam().program->empty() ? t.dir / "mkvextract" : fs::path(*GetParam().program);
  auto written = extract_with_mkvextract(t.request(program, GetParam().track, "dvd_subtitle"));
  ASSERT_TRUE(written.has_value()) << written.error().sentence;
  EXPECT_FALSE(written->has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingProduced,
    ::testing::Values(NothingCase{"NoPath", std::nullopt, kVobSubTrack}, NothingCase{"NotInstalled", "", kVobSubTrack},
                      // Debian's mkvextract exits with 2 for a track the file does not have.
                      NothingCase{"ExitCode2", "/usr/bin/mkvextract", 9}),
    [](const auto& info) { return info.param.name; });

// The real mkvextract behind fake-wrapper, in the scenario given.
struct WrappedRun : MkvextractRun {
  testing::ScopedEnv env;
  // dir belongs to the base class, which is built before this member, so the path can be derived
  // from it here.
  fs::path log = dir / "runs.jsonl";

  explicit WrappedRun(const std::string& scenario) {
    // The wrapper takes its environment when it is started, so these variables have to be in place
    // before the extraction begins.
    env.set("QUILLORA_FAKE_WRAPPED", "/usr/bin/mkvextract");
    env.set("QUILLORA_FAKE_SCENARIO", scenario);
    env.set("QUILLORA_FAKE_LOG", log.string());
  }
};

TEST(MkvextractWrapped, AMissingIdxIsAnError) {
  WrappedRun t("delete-idx");
  auto written = extract_with_mkvextract(t.request(fake_program("fake-wrapper"), kVobSubTrack, "dvd_subtitle"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().ending, Ending::Failed);
  EXPECT_EQ(written.error().sentence, "mkvextract produced " + (t.dir / "a.sub").string() +
                                          " but the companion .idx file is missing. The VobSub output is incomplete.");
  // A limit of 0 ms still reads the log once before the deadline is checked. That is enough,
  // because the run is already over.
  auto start = testing::wait_for_logged(t.log, "start", 0ms);
  ASSERT_TRUE(start.has_value());
  // The arguments name a.sub although the request said a.sup, so the extension is changed before
  // the program starts.
  EXPECT_EQ((*start)["args"], Json::array({"tracks", subtitle_fixture("tracks.mkv").string(),
                                           std::to_string(kVobSubTrack) + ":" + (t.dir / "a.sub").string()}));
}

// A host whose events wait at a gate once it is closed: a progress handler stuck in a send
// holds the run's reader, so the run cannot end (and give up its key) until the gate opens.
class GatedHost : public testing::RecordingHost {
 public:
  void emit_to_window(std::string_view window, std::string_view event, const Json& payload) override {
    // Recording comes before the wait, so an event held at the gate already shows up in
    // extract_events.
    RecordingHost::emit_to_window(window, event, payload);
    std::unique_lock lock(mutex_);
    // The count is never lowered: it tells how many sends have reached the gate, so
    // wait_for_held_send also succeeds for a send that has since passed.
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool wait_for_held_send(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    // Nothing sets this back to false, so once the gate is open later sends go straight through.
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// A dispatcher over the state, to call cancel_extract as the page does.
struct Commands {
  testing::RecordingHost host;
  CommandContext context;
  std::uint64_t next = 1;

  explicit Commands(AppState& state) : context{state, host, make_command_bindings(), make_record_readers(), {}} {}
  // The destructor's body runs before the members are destroyed, so tasks still at work finish
  // while context and host exist.
  ~Commands() { context.tasks.wait_idle(); }

  // The answer as text: the value's JSON, or "error: " and the sentence.
  std::string call(const std::string& name, Json args) {
    // Each call takes a fresh id, so wait_answer picks out the answer to this call and not to an
    // earlier one.
    CallId id{next++};
    dispatch_command(context, CommandCall{"main", name, std::move(args), id});
    auto answer = host.wait_answer(id);
    if (!answer) return "no answer";
    return *answer ? json_text(**answer) : "error: " + answer->error();
  }
};

TEST(MkvextractWrapped, CancelExtractTwiceStopsTheRunOnce) {
  WrappedRun t("slow");
  GatedHost gate;
  Commands commands(t.state);
  auto request = t.request(fake_program("fake-wrapper"), kVobSubTrack, "dvd_subtitle");
  // The request points at t.host by default. The gate takes its place, so this run's progress
  // events go to the gate and none to t.host.
  request.progress.host = &gate;
  auto running = std::async(std::launch::async, [&] { return extract_with_mkvextract(request); });
  // mkvextract is at work (its first percentage is held) and the wrapper keeps the run open.
  ASSERT_TRUE(gate.wait_for_held_send(20s));
  Json args = {{"video_path", request.video}, {"track_index", kVobSubTrack}};
  EXPECT_EQ(commands.call("cancel_extract", args), "true");
  // The held send keeps the run's key registered, so the second call still finds the job and
  // answers true although it was cancelled already.
  EXPECT_EQ(commands.call("cancel_extract", args), "true");
  // This has to come before the wait below: with the gate closed the reader stays in its send and
  // the future does not become ready.
  gate.open();

  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  auto outcome = running.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().cancelled());
  auto answered = answer(Outcome<Json>(std::unexpected(outcome.error())), kExtractionCancelled);
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error().sentence, "Extraction cancelled");
  EXPECT_TRUE(answered.error().cancelled());
  // Cancelled before the checks: the progress events are all there is.
  for (const Json& event : testing::extract_events(gate)) EXPECT_EQ(event["status"], "extracting");

  // The run's key went with it; a key that never ran is not found either.
  EXPECT_EQ(commands.call("cancel_extract", args), "false");
  EXPECT_EQ(commands.call("cancel_extract", {{"video_path", "/never/ran.mkv"}, {"track_index", 0}}), "false");
  auto start = testing::wait_for_logged(t.log, "start", 0ms);
  ASSERT_TRUE(start.has_value());
  // The count is taken over the whole process group, so the cancel must end what the wrapper
  // started as well as the wrapper.
  EXPECT_TRUE(testing::group_reaches((*start)["pgid"].get<pid_t>(), 0, 5s));
}

}  // namespace
}  // namespace quillora
