// The tool runner: the lines a handler sees, what the run answers, and cancellation of the
// whole process group.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "commands/answer.h"
#include "core/job_registry.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/child_watch.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::fake_program;

// Collects the handed-over lines for comparison after the run. The handler captures this, so the
// log must stay in place and outlive the run. The mutex guards the appends because lines can
// arrive on a reading thread; the test reads the lines without it, once the run has returned.
struct LineLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  ToolLineHandler handler() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
};

// One call of fake-output and what it must give. The arguments carry escapes as plain text:
// "a\\nb" reaches the fake as a backslash and an n and comes out as a real line feed, which is
// what stdout_bytes expects.
struct RunCase {
  std::string name;
  std::vector<std::string> args;  // of fake-output
  std::vector<std::string> lines;
  std::string stdout_bytes;
  std::int32_t exit_code = 0;
  std::string stderr_text;
};

class ToolRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ToolRun, HandsOverCheckedLinesAndAnswersTheWholeOutput) {
  const RunCase& c = GetParam();
  JobRegistry jobs;
  JobHandle job = jobs.register_job("run");
  LineLog log;
  auto run = run_tool_process(fake_program("fake-output"), c.args, job, log.handler());
  // A non-zero exit code still counts as a value, as the case with exit code 3 shows. An error
  // stands for a program that could not be started or a cancelled run.
  ASSERT_TRUE(run.has_value()) << run.error().sentence;
  EXPECT_EQ(log.lines, c.lines);
  EXPECT_EQ(run->stdout_bytes, c.stdout_bytes);
  EXPECT_EQ(run->exit_code, c.exit_code);
  EXPECT_EQ(run->stderr_text, c.stderr_text);
}

// Carriage return and line feed each end a line, so "x\r\n" hands over "x" and then an empty line.
// Text after the last line end reaches stdout_bytes but not the handler. Trimming and the skipping
// of invalid UTF-8 change what the handler sees and leave the kept bytes as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRun,
    ::testing::Values(
        RunCase{"LastLineWithoutLineEndIsNotHandedOver", {"--out", "a\\nb"}, {"a"}, "a\nb", 0, ""},
        RunCase{"CarriageReturnLineFeedGivesTheLineAndAnEmptyLine",
                {"--out", "x\\r\\ny\\r\\n"},
                {"x", "", "y", ""},
                "x\r\ny\r\n",
                0,
                ""},
        RunCase{"InvalidUtf8LineIsSkippedButKept",
                {"--out", "one\\n\\xff\\xfe\\ntwo\\n"},
                {"one", "two"},
                "one\n\xff\xfe\ntwo\n",
                0,
                ""},
        RunCase{"LinesAreTrimmed", {"--out", " \\t padded\\t \\n"}, {"padded"}, " \t padded\t \n", 0, ""},
        RunCase{"CarriageReturnProgressArrivesLineByLine",
                {"--out", "Progress: 10%\\rProgress: 20%\\rProgress: 30%"},
                {"Progress: 10%", "Progress: 20%"},
                "Progress: 10%\rProgress: 20%\rProgress: 30%",
                0,
                ""},
        RunCase{"ExitCodeAndStandardErrorAreAResult",
                {"--err", "first problem\\nlast problem\\n", "--exit", "3"},
                {},
                "",
                3,
                "first problem\nlast problem\n"},
        RunCase{"StandardErrorThatIsNotUtf8IsEmpty", {"--err", "bad \\xff\\n", "--exit", "1"}, {}, "", 1, ""},
        RunCase{"BothStreamsAtOnce",
                {"--out", "out\\n", "--err", "err\\r\\n", "--out", "more\\n"},
                {"out", "more"},
                "out\nmore\n",
                0,
                "err\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ToolRunFailure, AMissingProgramIsNamedWithTheSystemsText) {
  JobRegistry jobs;
  JobHandle job = jobs.register_job("run");
  auto run = run_tool_process("/nonexistent/quillora-tool", {"-v"}, job);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().ending, Ending::Failed);
  EXPECT_EQ(run.error().sentence, "Failed to run /nonexistent/quillora-tool: No such file or directory");
}

TEST(ToolRunFailure, AProgramEndedByASignalReportsANonZeroCode) {
  JobRegistry jobs;
  JobHandle job = jobs.register_job("run");
  // $$ is the shell's own process id, so the shell ends itself with SIGTERM after writing its
  // line. SIGTERM is 15 on Linux, which gives 128 + 15 = 143, the code a shell would report.
  auto run = run_tool_process("/bin/sh", {"-c", "echo going >&2; kill -TERM $$"}, job);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exit_code, 128 + SIGTERM);
  EXPECT_EQ(run->stderr_text, "going\n");
}

// The sentence the extraction's command answers for the outcome.
std::string edge_answer(const Outcome<ToolRunOutput>& run) {
  // Both success paths give "value", so a run that was not cancelled cannot match the cancellation
  // sentence the tests compare with.
  if (run) return "value";
  auto answered = answer(Outcome<Json>(std::unexpected(run.error())), kExtractionCancelled);
  return answered ? "value" : answered.error().sentence;
}

// Every process the fake started is gone: its group (the grandchild is in it) has no live member.
void expect_run_gone(const std::filesystem::path& log) {
  // With an empty log this loop checks nothing. A test that needs proof that the fake ran must
  // check the number of entries itself.
  for (const Json& entry : testing::read_run_log(log)) {
    auto pgid = entry.at("pgid").get<pid_t>();
    EXPECT_TRUE(testing::group_reaches(pgid, 0, 5s)) << "group " << pgid << " still has live members";
  }
}

TEST(ToolRunCancel, ACancelBeforeTheWaitEndsTheRunAsCancelled) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("QUILLORA_FAKE_LOG", (dir / "runs.jsonl").string());
  JobRegistry jobs;
  JobHandle job = jobs.register_job("video.mkv:2");
  // The cancel is issued before the program is started, so the job has to remember it until the
  // run looks. A forgotten cancel would leave the fake sleeping for 60 seconds.
  ASSERT_TRUE(jobs.wake_job("video.mkv:2"));
  auto run = run_tool_process(fake_program("fake-output"), {"--grandchild", "--sleep", "60"}, job);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(run.error().cancelled());
  EXPECT_EQ(edge_answer(run), "Extraction cancelled");
  expect_run_gone(dir / "runs.jsonl");
}

TEST(ToolRunCancel, ACancelWhileRunningKillsTheGrandchildToo) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("QUILLORA_FAKE_LOG", (dir / "runs.jsonl").string());
  JobRegistry jobs;
  JobHandle job = jobs.register_job("video.mkv:2");
  // Written by the handler during the run and read after it. It stays 0 if no grandchild line
  // arrives, which the later ASSERT_GT catches before the id is used.
  pid_t grandchild = 0;
  // The cancel comes from the reading thread once the grandchild is known to run.
  auto handler = [&](std::string_view line) {
    if (line.starts_with("grandchild ")) {
      // The prefix "grandchild " is 11 characters long, so "grandchild 4711" leaves "4711" for the
      // process id.
      grandchild = std::stoi(std::string(line.substr(11)));
      jobs.wake_job("video.mkv:2");
    }
  };
  auto started = std::chrono::steady_clock::now();
  auto run = run_tool_process(fake_program("fake-output"), {"--grandchild", "--sleep", "60"}, job, handler);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(run.error().cancelled());
  EXPECT_EQ(edge_answer(run), "Extraction cancelled");
  // The limit lies well under the fake's 60 seconds of sleep, so passing it shows that the run was
  // cut short and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(testing::process_ends_within(grandchild, 5s));
  // Exactly one logged start makes sure that the group check below has an entry to work on.
  ASSERT_EQ(testing::read_run_log(dir / "runs.jsonl").size(), 1u);
  expect_run_gone(dir / "runs.jsonl");
}

}  // namespace
}  // namespace quillora
