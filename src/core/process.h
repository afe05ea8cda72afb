#pragma once
// The one way the program runs an external program.
//
// A ProcessSpec goes in (program, argument vector, environment changes, working folder,
// cancel notifier, time limit, idle limit, line or byte callbacks); a ProcessResult comes
// out (how it ended, exit code, the last lines of standard error). Programs are never run through a shell.
// Every child gets its own process group, dies with the program (PR_SET_PDEATHSIG),
// and is killed with its whole group on cancellation, on time-out, and when the
// program exits. Its streams are read by their own threads, so a child that writes
// a lot to both never blocks.
//
// Lines (unless ProcessSpec::newline_only_lines is set): every '\n' and every '\r' ends a line, so "\r\n" gives the line and then an empty
// line, and progress redrawn with a lone '\r' arrives line by line. Callbacks get each line
// without its terminator, as raw bytes (not checked for UTF-8), on the stream's reader
// thread, one at a time and in order. Bytes after the last line end are not a line for
// the callbacks; they do count as the last line of the stderr tail (and stay in
// stdout_text). The stderr tail skips the empty line that a "\r\n" pair makes.
// A single line longer than 1 MiB is cut there; the rest of it up to its end is dropped.
// Binary output (raw samples) goes through the byte callback instead: standard output in
// the chunks it is read in, never split or cut.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace quillora {

using LineCallback = std::function<void(std::string_view line)>;
using ByteCallback = std::function<void(std::string_view bytes)>;

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env_set;   // added to or replacing the inherited environment
  std::vector<std::string> env_unset;           // removed from the inherited environment
  std::optional<std::filesystem::path> working_dir;
  CancelToken cancel;                           // optional
  std::optional<std::chrono::milliseconds> timeout;       // counted from the start
  // Counted from the last output: when neither piped output stream has delivered a byte
  // for this long (from the start, or since the last read), the run ends as TimedOut.
  // A stream that goes to /dev/null shows no output.
  std::optional<std::chrono::milliseconds> idle_timeout;
  LineCallback on_stdout_line;                  // optional; lines end at '\n' or '\r'
  // Optional: standard output as it is read, in chunks of up to 64 KiB, on its reader
  // thread, in order; the chunk boundaries fall anywhere (inside a sample, a character).
  ByteCallback on_stdout_bytes;
  LineCallback on_stderr_line;                  // optional; lines end at '\n' or '\r'
  std::size_t stderr_tail_lines = 8;            // how many last stderr lines to keep
  // Keep the whole standard error in the result, up to this many bytes (0: not kept). Past
  // the bound its beginning and its end are kept, with a line "[N bytes left out]" between.
  std::size_t stderr_capture_bytes = 0;
  bool capture_stdout = false;                  // keep the whole standard output in the result
  // Written to standard input by its own thread, then closed. When unset, run_process gives
  // the child /dev/null and ChildProcess keeps a pipe open for write_stdin.
  std::optional<std::string> stdin_data;
  // Standard error as a pipe the caller reads itself (ChildProcess::take_stderr), for a
  // reader that keeps its own pace and deadlines; the layer then neither reads it nor waits
  // for it, and the stderr callback, tail and capture above are not used. ChildProcess only.
  bool stderr_to_caller = false;
  // When 0 or above: an open file that standard output and standard error both write to (the
  // layer gives the child duplicates of it, sharing one file offset, so writes to the two
  // streams land in the file in the order they were made). The caller keeps and closes its
  // own descriptor. No callback, tail or capture reads either stream then.
  int shared_output_fd = -1;
  // Lines of both streams end at '\n' only, lose any '\r' just before their end and are
  // never cut, for a peer whose own protocol is line-based ('\r' is then no redraw). The
  // stderr tail counts these lines too.
  bool newline_only_lines = false;
  // Called once on standard output's reader thread when the stream has ended (end of stream,
  // a read error, or the reader stopped after the child's end), after its last line.
  std::function<void()> on_stdout_end;
  // Gives the child an open-file soft limit as high as its hard limit (set between fork and
  // exec; a failure leaves the inherited limit): for a program that opens one file per input.
  bool raise_open_file_limit = false;
  // An output stream with no callback, no capture and no tail goes to /dev/null.
};

// WaitFailed: the system would not report the child's end (for instance when SIGCHLD is
// ignored and the child was reaped elsewhere); its group has been killed.
enum class ProcessOutcome { Exited, Signalled, Cancelled, TimedOut, FailedToStart, WaitFailed };

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::FailedToStart;
  int exit_code = -1;                 // for Exited
  int signal = 0;                     // for Signalled
  std::string start_error;            // for FailedToStart and WaitFailed: the system's description
                                      // ("No such file or directory")
  std::vector<std::string> stderr_tail;
  std::string stdout_text;            // when capture_stdout
  std::string stderr_text;            // when stderr_capture_bytes > 0: every byte, as bounded there
  std::string stdout_read_error;      // the system's description when reading standard output
                                      // failed (the stream then ends there); empty otherwise
  bool succeeded() const { return outcome == ProcessOutcome::Exited && exit_code == 0; }
  std::string stderr_tail_text() const;  // the tail lines joined with '\n'
};

// Runs the program to its end (or its cancellation or time-out) and answers how it ended.
ProcessResult run_process(const ProcessSpec& spec);

// A started child for callers that talk to it while it runs (the dubbing engine, live
// streams). Destroying it kills its group and reaps it.
class ChildProcess {
 public:
  // The error is the system's description, as in ProcessResult::start_error.
  static Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const;
  // Writes to the child's standard input (kept open when stdin_data is unset); false when closed.
  bool write_stdin(std::string_view bytes);
  void close_stdin();
  // The read end of standard error when the ProcessSpec set stderr_to_caller: non-blocking and
  // close-on-exec, owned by the caller from now on. -1 when not asked for or already taken.
  int take_stderr();
  // Kills the child's whole process group (SIGKILL).
  void kill_group();
  // Waits for exit, the ProcessSpec's cancel notifier, or the time limit, whichever comes first;
  // kills the group on cancel and time-out. Joins the reader threads before answering.
  // Once the child has ended, later calls answer the same result at once.
  ProcessResult wait();
  // Waits at most `limit` for the child to end by itself, killing nothing; its result once it
  // has ended, none when it still runs.
  std::optional<ProcessResult> wait_for(std::chrono::milliseconds limit);

  struct Impl;

 private:
  friend ProcessResult run_process(const ProcessSpec& spec);
  friend ProcessResult wait_child_or_cancel(ChildProcess& child, const CancelNotifier& notifier);
  static Result<std::unique_ptr<ChildProcess>> start_with(const ProcessSpec& spec, bool keep_stdin_open);
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class WaitOutcome { Exited, Cancelled };

// Races the child's exit against a notifier; on cancellation the child's group is killed.
// (The ProcessSpec's own notifier and time limit still apply.) When the child has ended and the
// notifier has fired by the same wake-up, either answer may come: neither is favoured.
ProcessResult wait_child_or_cancel(ChildProcess& child, const CancelNotifier& notifier);

// Kills every child group still running; called once when the program ends.
void kill_all_child_processes();

}  // namespace quillora
