// The runner of outside tools for jobs, on the process layer: stdout lines to a handler,
// stderr kept whole, the exit raced against the job's cancel notifier.
#include <fmt/format.h>

#include <chrono>

#include "core/job_registry.h"
#include "core/process.h"
#include "core/text.h"
#include "subtitles.h"
#include "subtitles/tool_exit.h"

namespace quillora {
namespace {

// The handler sees valid UTF-8 lines only, trimmed.
LineCallback checked_lines(ToolLineHandler handler) {
  if (!handler) return {};
  return [handler = std::move(handler)](std::string_view line) {
    if (is_valid_utf8(line)) handler(trim(line));
  };
}

}  // namespace

Outcome<ToolRunOutput> run_tool_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const JobHandle& job, ToolLineHandler handler, ToolRunOptions options) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.cancel = job.notifier();
  spec.on_stdout_line = checked_lines(std::move(handler));
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 0;
  spec.stderr_capture_bytes = kToolStderrBound;
  spec.raise_open_file_limit = options.raise_open_file_limit;

  ProcessResult result = run_process(spec);
  switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
      return fail(fmt::format("Failed to run {}: {}", program.string(), result.start_error));
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Failed to wait for {}: {}", program.string(), result.start_error));
    case ProcessOutcome::Cancelled:
      return cancelled();
    case ProcessOutcome::TimedOut:  // the runner sets no time limit
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled:
      break;
  }
  ToolRunOutput output;
  output.exit_code = tool_exit_code(result);
  output.stdout_bytes = std::move(result.stdout_text);
  if (is_valid_utf8(result.stderr_text)) output.stderr_text = result.stderr_text;
  output.stderr_bytes = std::move(result.stderr_text);
  return output;
}

std::uint64_t unix_time_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace quillora
