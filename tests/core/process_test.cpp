// What a run answers: how the program ended, why it could not start, what it wrote.
#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "core/process_streams.h"
#include "process_specs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using quillora::testing::TempDir;
using quillora::testing::program;
using quillora::testing::shell;
using quillora::testing::write_file;
using Lines = std::vector<std::string>;

// Collects the lines a callback receives (callbacks run on reader threads).
struct LineLog {
  // Taken for each append on a reader thread. The tests read lines without it, but only after
  // run_process() or wait() has returned.
  std::mutex mutex;
  Lines lines;
  LineCallback callback() {
    // The lambda keeps a pointer to this log, so the log must stay in place and alive until the
    // run is over. The tests therefore declare it before the run and never copy it.
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      // Builds an owned string from the view, so the log doesn't depend on how long the bytes
      // behind the view stay valid.
      lines.emplace_back(line);
    };
  }
};

// --- How the program ended ---------------------------------------------------------------

struct EndCase {
  const char* name;
  const char* script;
  ProcessOutcome outcome;
  // -1 when a signal ended the program; in turn, signal is 0 when the program exited by itself.
  int exit_code;
  int signal;
  Lines tail;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProcessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, ReportsExitCodeOrSignalAndTheErrorTail) {
  const EndCase& c = GetParam();
  // The tail size is left at the spec's default, so the cases with error text also need that
  // default to hold at least one line.
  ProcessResult result = run_process(shell(c.script));
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(result.stderr_tail, c.tail);
  // Both conditions count: exit 3 is an ordinary end but no success, and a signalled run is none
  // either.
  EXPECT_EQ(result.succeeded(), c.outcome == ProcessOutcome::Exited && c.exit_code == 0);
}

// In these scripts $$ is the shell's own process id, so the shell itself dies from the signal and
// no exit code exists. The last case writes before it kills itself, which shows that text already
// in the pipe still reaches the tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEnd,
    ::testing::Values(EndCase{"success", "exit 0", ProcessOutcome::Exited, 0, 0, {}},
                      EndCase{"exit_code_with_error_text", "echo 'could not open' >&2; exit 3",
                              ProcessOutcome::Exited, 3, 0, {"could not open"}},
                      EndCase{"exit_code_255", "exit 255", ProcessOutcome::Exited, 255, 0, {}},
                      EndCase{"terminated", "kill -TERM $$", ProcessOutcome::Signalled, -1, SIGTERM, {}},
                      EndCase{"killed_after_writing", "echo last words >&2; kill -KILL $$",
                              ProcessOutcome::Signalled, -1, SIGKILL, {"last words"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Starting failures -------------------------------------------------------------------

struct StartFailureCase {
  const char* name;
  // A function rather than a finished spec, because the parameters are built when the suite is
  // registered, while the temporary folder exists only once the test body runs.
  std::function<ProcessSpec(const TempDir&)> make;
  // Compared in full with the system's wording for the error, not searched for as a part.
  std::string expected_error;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, AnswersFailedToStartWithTheSystemsDescription) {
  TempDir dir;
  // The spec may name a path inside dir, so dir has to live until both starts below have been
  // tried.
  ProcessSpec spec = GetParam().make(dir);
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::FailedToStart);
  EXPECT_EQ(result.start_error, GetParam().expected_error);
  EXPECT_FALSE(result.succeeded());

  // The same spec goes through the second entry point: run_process() reports the failure inside
  // its result, start() hands back an error in place of a child, and both must carry the same
  // text.
  auto child = ChildProcess::start(spec);
  // Stops the test if a child did start, since error() is meaningful only when there is none.
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), GetParam().expected_error);
}

// Puts a file called "tool" into the folder and returns a spec that runs it by its full path.
// chmod() is not subject to the umask, so the file ends up with exactly the given mode.
ProcessSpec file_with_mode(const TempDir& dir, std::string_view content, mode_t mode) {
  auto path = dir / "tool";
  write_file(path, content);
  chmod(path.c_str(), mode);
  return program(path.string(), {});
}

// The cases cover a path, a bare name that has to be searched for, and an empty name. The
// "not_a_program" file has its execute bit but no "#!" line, so the kernel refuses it; execvp()
// would hand such a file to /bin/sh, and this case demands the error instead. A folder has execute
// bits too, yet executing it is a permission error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    ::testing::Values(
        StartFailureCase{"missing_path", [](const TempDir& d) { return program((d / "absent").string(), {}); },
                         "No such file or directory"},
        StartFailureCase{"name_not_on_path",
                         [](const TempDir&) { return program("quillora-no-such-program", {}); },
                         "No such file or directory"},
        StartFailureCase{"empty_program", [](const TempDir&) { return program("", {}); },
                         "No such file or directory"},
        // Root may run any file with an execute bit, but none without one.
        StartFailureCase{"not_executable", [](const TempDir& d) { return file_with_mode(d, "#!/bin/sh\n", 0644); },
                         "Permission denied"},
        StartFailureCase{"not_a_program", [](const TempDir& d) { return file_with_mode(d, "echo hi\n", 0755); },
                         "Exec format error"},
        StartFailureCase{"a_folder", [](const TempDir& d) { return program(d.path().string(), {}); },
                         "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartFailureText, NamesTheMissingWorkingFolder) {
  TempDir dir;
  // A program that can be found, so that the failure can come only from the working folder.
  ProcessSpec spec = program("true", {});
  spec.working_dir = dir / "gone";
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::FailedToStart);
  // The system's text alone would read just like a missing program; the folder in brackets tells
  // the two apart.
  EXPECT_EQ(result.start_error, "No such file or directory (working folder " + (dir / "gone").string() + ")");
}

// --- Arguments, environment, working folder ------------------------------------------------

TEST(ProcessArguments, ReachTheProgramVerbatimWithoutAShell) {
  // The doubled backslash leaves "\n" for printf to interpret. printf repeats its format until the
  // arguments are used up, so three arguments give three bracketed lines, and the empty one must
  // still arrive to give "[]". A shell in between would expand $HOME, the backquotes and the star.
  ProcessSpec spec = program("printf", {"[%s]\\n", "a b; $HOME `id` *", "", "'q'\"d\""});
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  ASSERT_TRUE(result.succeeded()) << result.start_error;
  EXPECT_EQ(result.stdout_text, "[a b; $HOME `id` *]\n[]\n['q'\"d\"]\n");
}

TEST(ProcessEnvironment, SetsUnsetsAndRunsInTheWorkingFolder) {
  TempDir dir;
  // The variables are set in the test process itself, because the child starts from its parent's
  // environment before env_set and env_unset are applied.
  setenv("QUILLORA_TEST_INHERITED", "kept", 1);
  setenv("QUILLORA_TEST_DROPPED", "present", 1);
  setenv("QUILLORA_TEST_REPLACED", "old", 1);
  // "${NAME-unset}" prints "unset" only for a variable that does not exist; one that is merely
  // empty would print nothing. This tells removal from blanking.
  ProcessSpec spec = shell(
      "printf '%s|%s|%s|%s|' \"$QUILLORA_TEST_INHERITED\" \"${QUILLORA_TEST_DROPPED-unset}\" "
      "\"$QUILLORA_TEST_REPLACED\" \"$QUILLORA_TEST_ADDED\"; pwd -P");
  // One entry overrides an inherited value and the other adds a new name. The added value contains
  // "=" and a space and has to arrive whole.
  spec.env_set = {{"QUILLORA_TEST_REPLACED", "new"}, {"QUILLORA_TEST_ADDED", "a=b c"}};
  spec.env_unset = {"QUILLORA_TEST_DROPPED"};
  spec.working_dir = dir.path();
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  ASSERT_TRUE(result.succeeded()) << result.start_error;
  // "pwd -P" prints the path with symbolic links resolved, so the expected folder is resolved as
  // well; the temporary folder may lie behind a link.
  EXPECT_EQ(result.stdout_text,
            "kept|unset|new|a=b c|" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ProcessEnvironment, ProgramNamesAreLookedUpOnTheChildsPath) {
  TempDir dir;
  write_file(dir / "quillora-fake-tool", "#!/bin/sh\necho from fake tool\n");
  chmod((dir / "quillora-fake-tool").c_str(), 0755);
  ProcessSpec spec = program("quillora-fake-tool", {});
  // Only the child's PATH contains the temporary folder, so a search along the parent's PATH would
  // miss the tool. The first entry does not exist, and the search has to go on past it.
  spec.env_set = {{"PATH", "/nonexistent:" + dir.path().string() + ":/usr/bin:/bin"}};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  ASSERT_TRUE(result.succeeded()) << result.start_error;
  EXPECT_EQ(result.stdout_text, "from fake tool\n");
}

TEST(ProcessLimits, OpenFileSoftLimitRaisedOnlyWhenAsked) {
  struct rlimit kept {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
  // Raising must be visible: the hard limit has to differ from the lowered value of 64, and it has
  // to be finite so that ulimit prints a number to compare with.
  if (kept.rlim_max == RLIM_INFINITY || kept.rlim_max <= 64) GTEST_SKIP() << "no finite hard limit above 64 to raise to";
  struct rlimit lowered = kept;
  // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
  // not raise it again. Children inherit both limits.
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  for (const bool raise : {false, true}) {
    ProcessSpec spec = shell("ulimit -Sn");
    spec.raise_open_file_limit = raise;
    spec.capture_stdout = true;
    ProcessResult result = run_process(spec);
    // EXPECT rather than ASSERT, here and below: a fatal failure would leave the test before the
    // limit is put back after the loop.
    EXPECT_TRUE(result.succeeded()) << result.start_error;
    EXPECT_EQ(result.stdout_text, (raise ? std::to_string(kept.rlim_max) : std::string("64")) + "\n") << raise;
  }
  // The limit belongs to the whole test process, so later tests would otherwise run with 64 open
  // files.
  setrlimit(RLIMIT_NOFILE, &kept);
}

// --- Streams -------------------------------------------------------------------------------

std::string numbers(int from, int to) {
  // Gives the same text as "seq from to", with a line feed after each number: numbers(1, 3) is
  // "1\n2\n3\n". It is empty when from is greater than to.
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(ProcessStreams, MegabytesOnBothStreamsAtOnceNeverBlock) {
  LineLog errors;
  // One seq runs in the background, so about 2 MB go to each stream at the same time. If one pipe
  // were drained before the other, the second would fill up and block its writer. The final wait
  // keeps the shell alive until the background seq is done.
  ProcessSpec spec = shell("seq 1 300000 & seq 1 300000 >&2; wait");
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 5;
  spec.on_stderr_line = errors.callback();
  // Bounds the run, so that a blocked pipe shows up as a failed check rather than a test that
  // hangs.
  spec.timeout = 20s;
  ProcessResult result = run_process(spec);
  ASSERT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text, numbers(1, 300000));
  EXPECT_EQ(result.stderr_tail, (Lines{"299996", "299997", "299998", "299999", "300000"}));
  // Fatal on a mismatch, because front() and back() below need a log that is not empty.
  ASSERT_EQ(errors.lines.size(), 300000u);
  EXPECT_EQ(errors.lines.front(), "1");
  EXPECT_EQ(errors.lines.back(), "300000");
}

TEST(ProcessStreams, StandardInputAndOutputFlowTogether) {
  std::string input = numbers(1, 400000);  // well past any pipe buffer in both directions
  ProcessSpec spec = program("cat", {});
  // cat writes while it still reads. Sending all of the input before reading any output would fill
  // both pipes and leave each side waiting for the other.
  spec.stdin_data = input;
  spec.capture_stdout = true;
  spec.timeout = 20s;
  ProcessResult result = run_process(spec);
  ASSERT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text, input);
}

// cat returns only at end of input, so a child that was left with an open, silent standard input
// would run into the timeout.
TEST(ProcessStreams, WithoutStdinDataTheChildReadsEndOfInput) {
  ProcessSpec spec = program("cat", {});
  spec.capture_stdout = true;
  spec.timeout = 5s;
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text, "");
}

struct SplitCase {
  const char* name;
  // Written in the escape notation of printf's %b: "\\n" is a backslash and an n here, and the
  // child's printf turns it into a line feed.
  const char* bytes;
  // Differs from tail in two ways: callbacks also get the empty rest of a "\r\n", but they don't
  // get a last line that has no line end.
  Lines callback_lines;
  Lines tail;  // with room for 10
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ChildLineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ChildLineSplitting, CallbacksAndTailSeeTheLinesOfBothStreams) {
  const SplitCase& c = GetParam();
  LineLog out, err;
  ProcessSpec spec = program("printf", {"%b", c.bytes});
  spec.on_stdout_line = out.callback();
  spec.capture_stdout = true;
  run_process(spec);
  // The bytes are pasted between single quotes in the script, so a case must not contain a single
  // quote.
  ProcessSpec to_stderr = shell(std::string("printf '%b' '") + c.bytes + "' >&2");
  to_stderr.on_stderr_line = err.callback();
  to_stderr.stderr_tail_lines = 10;
  ProcessResult result = run_process(to_stderr);
  EXPECT_EQ(out.lines, c.callback_lines);
  EXPECT_EQ(err.lines, c.callback_lines);
  EXPECT_EQ(result.stderr_tail, c.tail);
}

// In "a\r\nb\r\n" the carriage return ends "a" and the line feed then ends an empty line, so
// callbacks see four lines and the tail two. In "a\n\nb\n" the empty line is a real one, and both
// keep it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildLineSplitting,
    ::testing::Values(
        SplitCase{"line_feeds", "one\\ntwo\\n", {"one", "two"}, {"one", "two"}},
        SplitCase{"carriage_returns_split", "10%\\r20%\\r30%\\n", {"10%", "20%", "30%"}, {"10%", "20%", "30%"}},
        SplitCase{"crlf_gives_an_empty_line_for_callbacks_only", "a\\r\\nb\\r\\n", {"a", "", "b", ""}, {"a", "b"}},
        SplitCase{"blank_lines_are_lines", "a\\n\\nb\\n", {"a", "", "b"}, {"a", "", "b"}},
        SplitCase{"unterminated_last_line_only_in_the_tail", "a\\nb", {"a"}, {"a", "b"}},
        SplitCase{"nothing", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TailCase {
  const char* name;
  std::size_t room;
  int lines_written;
  Lines tail;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class StderrTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(StderrTail, KeepsExactlyTheLastLines) {
  ProcessSpec spec = shell("seq 1 " + std::to_string(GetParam().lines_written) + " >&2");
  spec.stderr_tail_lines = GetParam().room;
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.stderr_tail, GetParam().tail);
}

// With room for 3 and 1000 lines written, each new line pushes out the oldest until 998 to 1000
// remain. "exactly_room" is the edge at which nothing may be dropped yet.
INSTANTIATE_TEST_SUITE_P(Cases, StderrTail,
                         ::testing::Values(TailCase{"no_room", 0, 5, {}},
                                           TailCase{"fewer_lines_than_room", 8, 2, {"1", "2"}},
                                           TailCase{"exactly_room", 3, 3, {"1", "2", "3"}},
                                           TailCase{"more_lines_than_room", 3, 1000, {"998", "999", "1000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessStreams, TailTextJoinsLinesWithLineFeeds) {
  ProcessResult result;
  // Filled in by hand, with no child involved. Line feeds go between lines only: the empty middle
  // line gives two in a row, and none follows "last".
  result.stderr_tail = {"first", "", "last"};
  EXPECT_EQ(result.stderr_tail_text(), "first\n\nlast");
}

TEST(ProcessStreams, AThrowingLineHandlerDoesNotStopTheRun) {
  int calls = 0;
  ProcessSpec spec = shell("seq 1 1000");
  spec.capture_stdout = true;
  // The first exception ends the calls to this handler, hence the count of 1, while the capture
  // still has to receive all 1000 lines.
  spec.on_stdout_line = [&](std::string_view) {
    ++calls;
    throw std::runtime_error("handler bug");
  };
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text, numbers(1, 1000));
  EXPECT_EQ(calls, 1);
}

// --- Talking to a running child ------------------------------------------------------------

// --- The whole standard error, within a bound --------------------------------------------

TEST(StderrCapture, KeepsEveryByteAsWrittenBesideTheTail) {
  // "\377" is the byte 0xFF, which is not valid UTF-8 and must come through unchanged. The
  // captured text keeps "\r\n" as written, while the tail holds the lines without their ends.
  ProcessSpec spec = shell("printf 'one\\r\\ntwo \\377\\n' >&2; printf out");
  spec.stderr_capture_bytes = std::size_t{1} << 20;
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.stderr_text, "one\r\ntwo \xff\n");
  EXPECT_EQ(result.stderr_tail, (Lines{"one", "two \xff"}));
  EXPECT_EQ(result.stdout_text, "out");
}

TEST(StderrCapture, AFloodKeepsItsBeginningAndItsEnd) {
  ProcessSpec spec = shell("echo first >&2; seq 1 200000 >&2; echo last >&2");
  spec.stderr_capture_bytes = 4096;
  ProcessResult result = run_process(spec);
  // The limit covers the bytes kept from the stream. The line that reports the gap comes on top of
  // it, and 40 bytes leave room for that.
  EXPECT_LE(result.stderr_text.size(), 4096u + 40u);
  EXPECT_TRUE(result.stderr_text.starts_with("first\n1\n2\n")) << result.stderr_text.substr(0, 40);
  EXPECT_TRUE(result.stderr_text.ends_with("199999\n200000\nlast\n"));
  // The number in front of this text depends on where the cuts fall, so only the fixed part is
  // looked for.
  EXPECT_NE(result.stderr_text.find(" bytes left out]\n"), std::string::npos);
}

struct CaptureCase {
  const char* name;
  // 0 keeps nothing and kUnbounded keeps everything. The note about the bytes left out is not
  // counted, so kept can be longer than limit.
  std::size_t limit;
  std::string input;
  std::string kept;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class BoundedCaptures : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(BoundedCaptures, KeepTheSameBytesHoweverTheyArrive) {
  const CaptureCase& c = GetParam();
  // Single bytes split every two-byte character, sevens cut at uneven places, and size + 1 hands
  // over the whole input in one call. The result must not depend on which was used.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.input.size() + 1}) {
    process_detail::BoundedCapture capture(c.limit);
    for (std::size_t at = 0; at < c.input.size(); at += piece) capture.append(std::string_view(c.input).substr(at, piece));
    EXPECT_EQ(capture.take(), c.kept) << "pieces of " << piece;
  }
}

// Each character takes two bytes, so this is 18 bytes without a line end; an odd cut falls inside
// a character.
const std::string kNineE = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // nine "é"

// Half the limit goes to the beginning and half to the end. For 30 bytes and limit 20, each half
// of 10 is trimmed to one whole 6-byte line, leaving out 18. Without line ends the cuts move to
// whole characters: limit 7 splits into 3 and 4, the 3 shrinks to one character, and 18 - 2 - 4 =
// 12 bytes are left out. Limit 9 splits into 4 and 5, and the 5 shrinks to 4, leaving out 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCaptures,
    ::testing::Values(
        CaptureCase{"not_kept", 0, "abc\n", ""},
        CaptureCase{"unbounded", process_detail::BoundedCapture::kUnbounded, "a\r\nb\xff", "a\r\nb\xff"},
        CaptureCase{"within_the_bound", 20, "short\n", "short\n"},
        CaptureCase{"exactly_the_bound", 20, "0123456789012345678\n", "0123456789012345678\n"},
        CaptureCase{"cut_at_line_ends", 20, "line1\nline2\nline3\nline4\nline5\n",
                    "line1\n[18 bytes left out]\nline5\n"},
        CaptureCase{"one_long_line_whole_characters", 8, kNineE, "\xC3\xA9\xC3\xA9\n[10 bytes left out]\n\xC3\xA9\xC3\xA9"},
        CaptureCase{"beginning_ends_inside_a_character", 7, kNineE,
                    "\xC3\xA9\n[12 bytes left out]\n\xC3\xA9\xC3\xA9"},
        CaptureCase{"end_starts_inside_a_character", 9, kNineE,
                    "\xC3\xA9\xC3\xA9\n[10 bytes left out]\n\xC3\xA9\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChildStdin, WritesReachTheChildUntilStdinIsClosed) {
  LineLog out;
  ProcessSpec spec = program("cat", {});
  spec.on_stdout_line = out.callback();
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE((*child)->write_stdin("hello\n"));
  EXPECT_TRUE((*child)->write_stdin("world\n"));
  (*child)->close_stdin();
  // Once stdin is closed a write is refused with false, and "late" must not turn up in the log
  // below.
  EXPECT_FALSE((*child)->write_stdin("late\n"));
  // cat runs until its input ends, which is why stdin was closed before this wait.
  ProcessResult result = (*child)->wait();
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(out.lines, (Lines{"hello", "world"}));
}

TEST(ChildStdin, WritingToAChildThatIsGoneAnswersFalse) {
  ProcessSpec spec = program("true", {});
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  (*child)->wait();
  // The child has already been waited for. Writing to a pipe without a reader raises SIGPIPE by
  // default, yet the caller must get a plain false. One MiB is more than a pipe usually buffers.
  EXPECT_FALSE((*child)->write_stdin(std::string(1 << 20, 'x')));
}

// --- Standard output as bytes ------------------------------------------------------------------

// Collects the chunks a byte callback receives.
struct ChunkLog {
  std::mutex mutex;
  std::string bytes;
  // Size of the biggest single chunk, for checking the 64 KiB bound.
  std::size_t largest = 0;
  std::size_t chunks = 0;
  ByteCallback callback() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mutex);
      bytes.append(chunk);
      largest = std::max(largest, chunk.size());
      ++chunks;
    };
  }
};

struct ByteCase {
  const char* name;
  const char* script;
  std::string expected;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

class StdoutBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(StdoutBytes, ArriveUnsplitAndUncutInChunksOfAtMost64KiB) {
  ChunkLog log;
  ProcessSpec spec = shell(GetParam().script);
  spec.on_stdout_bytes = log.callback();
  spec.timeout = 20s;
  ProcessResult result = run_process(spec);
  ASSERT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(log.bytes.size(), GetParam().expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes; the size check above
  // gives the useful number.
  EXPECT_TRUE(log.bytes == GetParam().expected);
  EXPECT_LE(log.largest, 64u * 1024u);
  EXPECT_EQ(result.stdout_read_error, "");
}

// The first expected string states its length of 9 because it contains a NUL; built from the bare
// literal, it would end after "a\r\nb".
INSTANTIATE_TEST_SUITE_P(
    Cases, StdoutBytes,
    ::testing::Values(
        // Line ends and NULs are bytes like any other: nothing is dropped or added.
        ByteCase{"line_ends_and_nuls", "printf 'a\\r\\nb\\0\\rc\\n\\n'", std::string("a\r\nb\0\rc\n\n", 9)},
        // Three MiB without a line end: a line callback would cut it at 1 MiB.
        ByteCase{"three_mebibytes_without_a_line_end", "head -c 3145728 /dev/zero | tr '\\0' 'x'", std::string(3145728, 'x')},
        ByteCase{"nothing", "true", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StdoutBytesBesideLines, BothCallbacksSeeTheSameOutput) {
  ChunkLog chunks;
  LineLog lines;
  ProcessSpec spec = shell("seq 1 50000");
  spec.on_stdout_bytes = chunks.callback();
  spec.on_stdout_line = lines.callback();
  ASSERT_TRUE(run_process(spec).succeeded());
  EXPECT_EQ(chunks.bytes, numbers(1, 50000));
  ASSERT_EQ(lines.lines.size(), 50000u);
  EXPECT_EQ(lines.lines.back(), "50000");
}

TEST(StdoutBytesHandler, AThrowingHandlerGetsNoMoreAndTheRunGoesOn) {
  std::size_t calls = 0;
  // One MiB in chunks of at most 64 KiB takes at least 16 chunks, so a count of 1 shows that the
  // later ones were withheld from the handler while the capture went on.
  ProcessSpec spec = shell("head -c 1048576 /dev/zero");
  spec.capture_stdout = true;
  spec.on_stdout_bytes = [&](std::string_view) {
    ++calls;
    throw std::runtime_error("handler bug");
  };
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text.size(), 1048576u);
  EXPECT_EQ(calls, 1u);
}

// --- The line splitter on its own ------------------------------------------------------------

struct SplitterCase {
  const char* name;
  // Each element is passed to feed() on its own, so the border between two elements plays the part
  // of a read boundary.
  std::vector<std::string> chunks;
  Lines lines;          // each emitted line; "~" marks the empty rest of a "\r\n"
  // Text after the last line end, which is never emitted as a line.
  std::string rest;
};

void PrintTo(const SplitterCase& c, std::ostream* os) { *os << c.name; }

class LineSplitterChunks : public ::testing::TestWithParam<SplitterCase> {};

TEST_P(LineSplitterChunks, SplitsAcrossReadBoundaries) {
  process_detail::LineSplitter splitter;
  Lines seen;
  // The same splitter takes all chunks, since it has to remember an unfinished line and whether
  // the last byte was a carriage return. The "~" makes the rest of a "\r\n" distinguishable from a
  // real blank line.
  for (const auto& chunk : GetParam().chunks)
    splitter.feed(chunk, [&](std::string_view line, bool crlf_rest) { seen.emplace_back(crlf_rest ? "~" : line); });
  EXPECT_EQ(seen, GetParam().lines);
  EXPECT_EQ(splitter.rest(), GetParam().rest);
}

// For "a\r" followed by "\nb\n", the carriage return emits "a" at once, and the line feed opening
// the next chunk is recognised as its rest. In "a\n\rb\r" the order is reversed, so the two bytes
// are separate ends with a real empty line between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterChunks,
    ::testing::Values(SplitterCase{"line_in_pieces", {"ab", "c", "d\nef"}, {"abcd"}, "ef"},
                      SplitterCase{"crlf_across_chunks", {"a\r", "\nb\n"}, {"a", "~", "b"}, ""},
                      SplitterCase{"lf_cr_is_two_ends", {"a\n\rb\r"}, {"a", "", "b"}, ""},
                      SplitterCase{"cr_then_text_is_no_crlf", {"a\r", "b\n"}, {"a", "b"}, ""},
                      SplitterCase{"empty_chunks", {"", "x", "", "\n"}, {"x"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineSplitterLimits, AnOverlongLineIsCutAndTheNextLineIsWhole) {
  process_detail::LineSplitter splitter;
  Lines seen;
  auto emit = [&](std::string_view line, bool) { seen.emplace_back(line); };
  // 1000 bytes over the limit, fed in two parts, so the length must be counted across calls.
  // Exactly two emitted lines show that the surplus is dropped and does not come out as a line of
  // its own.
  std::string huge(process_detail::LineSplitter::kMaxLineBytes + 1000, 'x');
  splitter.feed(huge.substr(0, 700000), emit);
  splitter.feed(huge.substr(700000) + "\nnext\n", emit);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].size(), process_detail::LineSplitter::kMaxLineBytes);
  EXPECT_EQ(seen[1], "next");
}

}  // namespace
}  // namespace quillora
