/*
 * Starts quillora-cli as a child process and reads its output as JSON lines, in two ways that
 * share cli_spec. run_cli passes all input at once and parses the captured text afterwards;
 * LiveCli parses each line as it arrives, stores it under mutex_ and wakes the waiting test. The
 * free functions build request lines and pick answers or events out of the collected ones.
 */
#include "testsupport/cli_runner.h"
#include "testsupport/build_dirs.h"

#include <algorithm>
#include <stdexcept>

namespace quillora::testing {
namespace {

ProcessSpec cli_spec(const CliOptions& options) {
  ProcessSpec spec;
  spec.program = quillora_cli_path();
  spec.args = options.args;
  spec.env_set = options.env;
  spec.env_unset = {"XDG_DATA_HOME", "XDG_CACHE_HOME"};
  spec.env_unset.insert(spec.env_unset.end(), options.unset.begin(), options.unset.end());
  // A variable given in env must not be unset too: with XDG_DATA_HOME in env, only XDG_CACHE_HOME
  // stays of the two defaults.
  std::erase_if(spec.env_unset, [&](const std::string& key) { return options.env.contains(key); });
  spec.timeout = options.timeout;
  spec.stderr_tail_lines = options.stderr_tail_lines;
  return spec;
}

// The object check comes first because the rest looks up keys, and a parsed line may be any JSON
// value.
bool is_answer_of(const Json& line, const Json& id) {
  return line.is_object() && line.contains("id") && line["id"] == id && (line.contains("ok") || line.contains("err"));
}

}  // namespace

std::filesystem::path quillora_cli_path() { return std::filesystem::path(QUILLORA_BINARY_DIR) / "quillora-cli"; }

CliOptions cli_home(const std::filesystem::path& home) {
  CliOptions options;
  options.env = {{"HOME", home.string()}};
  return options;
}

std::vector<Json> run_cli_lines(const std::string& input, const CliOptions& options) {
  CliRun run = run_cli(input, options);
  if (!run.process.succeeded()) {
    throw std::runtime_error("quillora-cli did not end normally:\n" + run.process.stderr_tail_text());
  }
  return run.lines;
}

std::vector<Json> cli_progress(const std::vector<Json>& lines) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.is_object() && line.value("event", "") == "download-progress") events.push_back(line["payload"]);
  }
  return events;
}

std::vector<Json> parse_json_lines(std::string_view text) {
  std::vector<Json> lines;
  while (!text.empty()) {
    // A last line without a newline ends at the text's size: for a, newline, b, the first pass
    // removes two characters and the second the remaining one.
    std::size_t end = std::min(text.find('\n'), text.size());
    auto line = parse_json(text.substr(0, end));
    lines.push_back(line ? *line : Json("<unparsable>"));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

CliRun run_cli(const std::string& input, const CliOptions& options) {
  ProcessSpec spec = cli_spec(options);
  spec.stdin_data = input;
  spec.capture_stdout = true;
  CliRun run{run_process(spec), {}};
  run.lines = parse_json_lines(run.process.stdout_text);
  return run;
}

std::string cli_call(const Json& id, const std::string& command, const Json& args) {
  return json_text(Json{{"id", id}, {"cmd", command}, {"args", args}}) + "\n";
}

std::string cli_input(const std::vector<Json>& calls) {
  std::string input;
  for (const Json& call : calls) input += json_text(call) + "\n";
  return input;
}

// Takes the first match, whereas cli_answers keeps the last line of an id.
Json cli_answer(const std::vector<Json>& lines, const Json& id) {
  auto found = std::ranges::find_if(lines, [&](const Json& line) { return is_answer_of(line, id); });
  return found == lines.end() ? Json(nullptr) : *found;
}

std::map<Json, Json> cli_answers(const std::vector<Json>& lines) {
  std::map<Json, Json> answers;
  for (const Json& line : lines) {
    if (line.is_object() && line.contains("id") && (line.contains("ok") || line.contains("err"))) {
      answers[line["id"]] = line;
    }
  }
  return answers;
}

LiveCli::LiveCli(const CliOptions& options) {
  ProcessSpec spec = cli_spec(options);
  // The callback uses only lines_, mutex_ and changed_, because child_ is not set until start has
  // returned.
  spec.on_stdout_line = [this](std::string_view line) {
    auto parsed = parse_json(line);
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(parsed ? *parsed : Json(std::string(line)));
    }
    changed_.notify_all();
  };
  auto started = ChildProcess::start(spec);
  if (!started) throw std::runtime_error("quillora-cli did not start: " + started.error());
  child_ = std::move(*started);
}

// The callback holds this, and the members it uses are destroyed before child_, so the child has
// to be finished first.
LiveCli::~LiveCli() { finish(); }

bool LiveCli::send(const std::string& line) { return child_->write_stdin(line + "\n"); }

void LiveCli::call(const Json& id, const std::string& command, const Json& args) {
  child_->write_stdin(cli_call(id, command, args));
}

bool LiveCli::wait_for_line(const std::function<bool(const Json&)>& predicate, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Looks through the lines collected so far, so one that came before the call counts too.
  return changed_.wait_for(lock, limit, [&] { return std::ranges::any_of(lines_, predicate); });
}

bool LiveCli::wait_for(const Json& expected, std::chrono::milliseconds limit) {
  return wait_for_line([&](const Json& line) { return line == expected; }, limit);
}

Json LiveCli::wait_answer(const Json& id, std::chrono::milliseconds limit) {
  if (!wait_for_line([&](const Json& line) { return is_answer_of(line, id); }, limit)) return nullptr;
  // The lock is free between the wait and this copy, but lines_ only grows, so the answer is still
  // there.
  return cli_answer(lines(), id);
}

std::vector<Json> LiveCli::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

pid_t LiveCli::pid() const { return child_->pid(); }

ProcessResult LiveCli::finish() {
  // Closed before waiting, since a child that still expects requests would not end by itself.
  child_->close_stdin();
  return child_->wait();
}

}  // namespace quillora::testing
