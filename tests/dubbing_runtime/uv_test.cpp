// uv's argument lists, its runs with the fake uv (log, environment, cancel) and the
// sentence read from its log.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <tuple>

#include "core/text.h"
#include "dependencies/dubbing_runtime.h"
#include "download.h"
#include "runtime_env.h"
#include "testsupport/child_watch.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// Checks how the package installer is driven, from its argument lists to real child processes. The
// pure functions are compared with literal values, while the RunUv fixture gives each test its own
// folder, program path and cancel token, joined in one context. A process test may first set a
// scenario that tells the fake program how to act, then calls run_uv, and afterwards looks at the
// returned error, uv.log or the record the fake left of its arguments, folder and environment. The
// scenario has to be set before the run it is meant for.
TEST(UvArgs, PackageRunNamesBothIndexesAndTheHashedList) {
  const Endpoints& where = endpoints();
  for (auto [variant, index] : {std::pair{RuntimeVariant::Cpu, "/cpu"}, std::pair{RuntimeVariant::Cuda, "/cu124"}}) {
    // The vectors are compared element by element, so a reordered flag fails as well as a missing
    // one. Between the variants only the extra index differs: the same base address ends in /cpu
    // or /cu124.
    EXPECT_EQ(uv_pip_args("/s/python/bin/python3.11", "/w/requirements.txt", variant),
              (std::vector<std::string>{"pip", "install", "--python", "/s/python/bin/python3.11", "--no-deps",
                                        "--require-hashes", "--no-build", "--link-mode", "copy", "--index-url",
                                        where.python_index, "--extra-index-url", where.pytorch_index + index,
                                        "--index-strategy", "unsafe-best-match", "--no-progress", "--color", "never",
                                        "-r", "/w/requirements.txt"}));
  }
  // No index and no hashed list here, because the source folder itself is what gets installed.
  // With --no-build-isolation the build uses what that Python already has instead of a separate
  // build environment.
  EXPECT_EQ(uv_chatterbox_args("/s/python/bin/python3.11", "/w/chatterbox-src"),
            (std::vector<std::string>{"pip", "install", "--python", "/s/python/bin/python3.11", "--no-deps",
                                      "--no-build-isolation", "--no-progress", "--color", "never",
                                      "/w/chatterbox-src"}));
}

TEST(UvProgressMessage, CountsSecondsThenMinutesAndSeconds) {
  EXPECT_EQ(uv_progress_message("about 0.5 GB", 0s),
            "Installing the Python packages (about 0.5 GB to download, several minutes) - 0 s");
  EXPECT_EQ(uv_progress_message("about 0.5 GB", 59s),
            "Installing the Python packages (about 0.5 GB to download, several minutes) - 59 s");
  // 61 s is one full minute and 1 s over, so the minute form has taken over by here; 59 s above is
  // still plain seconds.
  EXPECT_EQ(uv_progress_message("about 2.7 GB", 61s),
            "Installing the Python packages (about 2.7 GB to download, several minutes) - 1 min 1 s");
  // Minutes are not carried into hours: 3600 / 60 gives 60 min, and the remainder of 0 s is still
  // written.
  EXPECT_EQ(uv_progress_message("about 2.7 GB", 3600s),
            "Installing the Python packages (about 2.7 GB to download, several minutes) - 60 min 0 s");
}

// Expected as the whole sentence: unlike the next two, it is not followed by lines of the log.
constexpr const char* kDiskFull =
    "There is not enough free disk space to install the dubbing runtime (it takes about 9 GB once installed, and "
    "more while it installs). Free some space and try again.";
constexpr const char* kConnection =
    "The connection was lost while downloading the Python packages. Check the internet connection and try again.";
constexpr const char* kFailed = "Installing the Python packages failed.";

struct UvLogCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  std::string log;
  std::string sentence;
};

class DescribeUvFailure : public ::testing::TestWithParam<UvLogCase> {};

TEST_P(DescribeUvFailure, GivesOneSentenceFromTheLog) { EXPECT_EQ(describe_uv_failure(GetParam().log), GetParam().sentence); }

// The rows show that matching ignores letter case and that the quoted tail is the last six
// non-blank lines, each trimmed, a carriage return included. In the six-line row the log has eight
// such lines (a to g and the error), so a and b fall away. With nothing but blanks, the general
// sentence stands alone without a line end.
INSTANTIATE_TEST_SUITE_P(
    Logs, DescribeUvFailure,
    ::testing::Values(
        UvLogCase{"NoSpaceLeftOnDevice", "Resolved 90 packages\nerror: No space left on device (os error 28)\n", kDiskFull},
        UvLogCase{"WindowsDiskFull", "error: failed to write: OS Error 112\n", kDiskFull},
        UvLogCase{"NotEnoughSpace", "warning: Not Enough Space\n", kDiskFull},
        UvLogCase{"ConnectionKeepsTheLastSixLines",
                  "a\nb\n c \n\nd\ne\nf\ng\nerror: error sending request for url (https://x/torch.whl)\n",
                  std::string(kConnection) + "\nc\nd\ne\nf\ng\nerror: error sending request for url (https://x/torch.whl)"},
        UvLogCase{"DnsError", "  error: dns error: failed to lookup address  \r\n", std::string(kConnection) +
                                                                                     "\nerror: dns error: failed to lookup address"},
        UvLogCase{"TimedOut", "Operation Timed Out\n", std::string(kConnection) + "\nOperation Timed Out"},
        UvLogCase{"OtherFailure", "error: Hash mismatch for torch\n  Expected: sha256:aa\n",
                  std::string(kFailed) + "\nerror: Hash mismatch for torch\nExpected: sha256:aa"},
        UvLogCase{"OnlyBlankLines", "\n  \n\t\n", kFailed}, UvLogCase{"Empty", "", kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

class RunUv : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = folder_.root() / "work";
    // The child runs in this folder and uv.log is read from it, so it exists before a test body
    // starts.
    fs::create_directories(work_);
    context_ = UvContext{fake_program("fake-uv"), folder_.root() / "python/bin/python3.11", work_, make_cancel_token()};
  }

  RuntimeFolder folder_;
  fs::path work_;
  UvContext context_;
};

TEST_F(RunUv, BothStreamsReachTheLogInTheOrderTheyWereWritten) {
  folder_.scenario("lines=40");
  ASSERT_TRUE(run_uv(context_, {"pip", "install"}));
  std::string expected;
  // Odd numbers go to stdout and even ones to stderr, so the streams alternate on every line. Any
  // reordering between them changes the text.
  for (int i = 1; i <= 40; ++i) expected += "line " + std::to_string(i) + (i % 2 ? " on stdout\n" : " on stderr\n");
  EXPECT_EQ(read_file(work_ / "uv.log"), expected);
}

TEST_F(RunUv, RunsFromTheWorkFolderWithItsOwnEnvironment) {
  // Set in the parent first, so that their absence in the child proves they were taken out.
  // UV_NO_CONFIG gets the opposite value to show that it is overwritten, not merely filled in when
  // missing.
  folder_.env().set("PYTHONHOME", "/elsewhere");
  folder_.env().set("PYTHONPATH", "/elsewhere/lib");
  folder_.env().set("VIRTUAL_ENV", "/venv");
  folder_.env().set("UV_NO_CONFIG", "0");
  ASSERT_TRUE(run_uv(context_, {"pip", "install", "x"}));
  auto runs = folder_.runs("uv");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"], Json({"pip", "install", "x"}));
  // The child may report its folder with symbolic links resolved, so the expected path is resolved
  // too.
  EXPECT_EQ(fs::path(runs[0]["cwd"].get<std::string>()), fs::canonical(work_));
  const Json& env = runs[0]["env"];
  EXPECT_EQ(env["UV_CACHE_DIR"], (work_ / "uv-cache").string());
  EXPECT_EQ(env["UV_NO_CONFIG"], "1");
  EXPECT_EQ(env["UV_PYTHON_DOWNLOADS"], "never");
  EXPECT_EQ(env["UV_HTTP_TIMEOUT"], "300");
  EXPECT_EQ(env["NO_COLOR"], "1");
  for (const char* gone : {"PYTHONHOME", "PYTHONPATH", "VIRTUAL_ENV"}) EXPECT_FALSE(env.contains(gone)) << gone;
  EXPECT_TRUE(env.contains("QUILLORA_FAKE_LOG"));  // the rest is inherited
}

TEST_F(RunUv, AFailedRunIsDescribedFromItsLog) {
  folder_.scenario("lines=2,no-space,exit=2");
  auto run = run_uv(context_, {"pip"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().sentence, kDiskFull);
  // Runs again in the same work folder. Getting the general sentence now shows that the first
  // run's disk message no longer counts.
  folder_.scenario("lines=8,exit=1");
  run = run_uv(context_, {"pip"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().sentence, std::string(kFailed) +
                                      "\nline 3 on stdout\nline 4 on stderr\nline 5 on stdout\nline 6 on stderr\n"
                                      "line 7 on stdout\nline 8 on stderr");
}

TEST_F(RunUv, AProgramThatCannotStartIsNamed) {
  context_.uv = work_ / "missing-uv";
  auto run = run_uv(context_, {"pip"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().sentence, "Could not start the package installer: No such file or directory");
}

TEST_F(RunUv, CancelKillsUvAtOnce) {
  folder_.scenario("lines=1,sleep=30");
  std::chrono::steady_clock::time_point woken_at;
  std::thread cancel([&] {
    // The fake's record shows that it has started. The deadline ends the loop even if it never
    // does, so the join below cannot hang on it.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (folder_.runs("uv").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // uv is asleep now
    // Written before the wake and read by the test only after the join, so it needs no lock.
    woken_at = std::chrono::steady_clock::now();
    context_.cancel->wake();
  });
  auto run = run_uv(context_, {"pip"});
  // Taken before the join, so that the helper thread's own ending is not counted in the delay.
  auto answered_at = std::chrono::steady_clock::now();
  cancel.join();
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().cancelled());
  EXPECT_LT(answered_at - woken_at, 300ms);
  auto runs = folder_.runs("uv");
  ASSERT_EQ(runs.size(), 1u);
  // Asks about the whole process group, so a process left behind by uv would be noticed as well.
  EXPECT_TRUE(group_is_gone(runs[0]["pgid"].get<pid_t>()));
  // A run that slept its full 30 s would have left an end record; none means that it was cut
  // short.
  EXPECT_TRUE(folder_.runs("uv", "end").empty());
}

TEST_F(RunUv, ReportsTheElapsedTimeAtOnceAndThenPeriodically) {
  folder_.scenario("lines=0,sleep=1");
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> reports;
  // Guards the list, so the callback may run on another thread than the test's.
  std::mutex mutex;
  UvProgress progress{"about 0.5 GB",
                      [&](std::string_view status, std::string_view message, std::uint32_t step) {
                        std::lock_guard lock(mutex);
                        reports.emplace_back(status, message, step);
                      },
                      300ms};
  ASSERT_TRUE(run_uv(context_, {"pip"}, progress));
  std::lock_guard lock(mutex);
  // A run of about 1 s with a 300 ms period reports near 0, 300, 600 and 900 ms. Asking for three
  // leaves room for a slow machine.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], std::make_tuple(std::string("installing"),
                                        uv_progress_message("about 0.5 GB", 0s), std::uint32_t{6}));
}

}  // namespace
}  // namespace quillora::testing
