#pragma once
// quillora-cli as a child process of a test: JSON lines in, every output line parsed.
// Two forms: a run that is given all its input at once and ends when that input is
// answered, and a live one whose standard input stays open while the test watches it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"

namespace quillora::testing {

// build/quillora-cli.
std::filesystem::path quillora_cli_path();

struct CliOptions {
  // Added to the inherited environment. XDG_DATA_HOME and XDG_CACHE_HOME are removed
  // unless given here, so the application folders follow HOME (or what is given).
  std::map<std::string, std::string> env;
  std::vector<std::string> unset;  // further variables removed unless given in `env`
  std::vector<std::string> args;
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  std::size_t stderr_tail_lines = 50;
};

// Options with only HOME set: the application folders fall under it.
CliOptions cli_home(const std::filesystem::path& home);

// One JSON value per line of `text`; a line that does not parse is the string "<unparsable>".
std::vector<Json> parse_json_lines(std::string_view text);

struct CliRun {
  ProcessResult process;
  std::vector<Json> lines;
};

// Runs the CLI with `input` on standard input until it has answered everything.
CliRun run_cli(const std::string& input, const CliOptions& options);
// The same, answering only the output lines; throws std::runtime_error with the program's
// error output when it did not end normally (the test then fails with that text).
std::vector<Json> run_cli_lines(const std::string& input, const CliOptions& options);
// The payloads of the "download-progress" events among the output lines.
std::vector<Json> cli_progress(const std::vector<Json>& lines);

// {"id":..,"cmd":..,"args":..} as one input line (with its '\n').
std::string cli_call(const Json& id, const std::string& command, const Json& args = Json::object());
// Every call as one input line.
std::string cli_input(const std::vector<Json>& calls);
// The answer line of `id` ({"id","ok"} or {"id","err"}), or null.
Json cli_answer(const std::vector<Json>& lines, const Json& id);
// The answer lines by their id.
std::map<Json, Json> cli_answers(const std::vector<Json>& lines);

// quillora-cli kept running with standard input open; its output lines are collected as
// they arrive (a line that does not parse is kept as its text). Destroying it closes its
// input and waits for it.
class LiveCli {
 public:
  explicit LiveCli(const CliOptions& options);  // throws std::runtime_error when it cannot start
  ~LiveCli();
  LiveCli(const LiveCli&) = delete;
  LiveCli& operator=(const LiveCli&) = delete;

  // Writes `line` and a '\n'; false when standard input is closed.
  bool send(const std::string& line);
  void call(const Json& id, const std::string& command, const Json& args = Json::object());

  // Waits until some line satisfies `predicate`; false after `limit`.
  bool wait_for_line(const std::function<bool(const Json&)>& predicate, std::chrono::milliseconds limit);
  // Waits until a line equal to `expected` has been written (a minute by default: the program
  // may be slow to start on a busy machine or under the sanitizers).
  bool wait_for(const Json& expected, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The answer line of `id`, or null after `limit`.
  Json wait_answer(const Json& id, std::chrono::milliseconds limit = std::chrono::seconds(60));

  std::vector<Json> lines() const;
  pid_t pid() const;
  // Closes standard input and waits for the program to end.
  ProcessResult finish();

 private:
  std::unique_ptr<ChildProcess> child_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
};

}  // namespace quillora::testing
