// The package installer uv: its two argument lists, its runs with the log, and the
// sentence read from the log when it fails.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <thread>

#include "core/process.h"
#include "core/text.h"
#include "dependencies/dubbing_runtime.h"
#include "download.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogFile = "uv.log";
constexpr std::size_t kFailureTailLines = 6;
constexpr std::string_view kInstallingStatus = "installing";

// Both word lists are searched in a lowered copy of the log, so their entries must stay in lower
// case: an entry with a capital letter would never match.
constexpr std::array<std::string_view, 3> kNoSpaceWords{"os error 112", "not enough space", "no space left"};
constexpr std::array<std::string_view, 4> kConnectionWords{"error sending request", "dns error", "timed out",
                                                           "connection"};

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The log as it was written, with invalid bytes replaced; empty when it cannot be read.
std::string read_log(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return lossy_utf8(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// The cache goes under the work folder, so what uv downloads stays with the install's other
// working files. UV_NO_CONFIG keeps a user's own uv settings from changing the run,
// UV_PYTHON_DOWNLOADS stops uv from fetching an interpreter in place of the given one, and
// NO_COLOR keeps escape codes out of the log, whose last lines are shown to the user.
std::map<std::string, std::string> uv_environment(const fs::path& work_dir) {
  return {{"UV_CACHE_DIR", (work_dir / "uv-cache").string()},
          {"UV_NO_CONFIG", "1"},
          {"UV_PYTHON_DOWNLOADS", "never"},
          {"UV_HTTP_TIMEOUT", "300"},
          {"NO_COLOR", "1"}};
}

}  // namespace

std::vector<std::string> uv_pip_args(const fs::path& python, const fs::path& requirements, RuntimeVariant variant) {
  const Endpoints& where = endpoints();
  std::string torch_index = where.pytorch_index + (variant == RuntimeVariant::Cuda ? "/cu124" : "/cpu");
  // With "--no-deps" and "--require-hashes" the requirements file must list each package needed,
  // with its hash; nothing is resolved beyond it. "--no-build" accepts ready-made wheels only.
  // "unsafe-best-match" lets uv weigh the versions of both indexes instead of stopping at the
  // first index that has the package name. "copy" makes the installed files independent of the
  // cache.
  return {"pip",
          "install",
          "--python",
          python.string(),
          "--no-deps",
          "--require-hashes",
          "--no-build",
          "--link-mode",
          "copy",
          "--index-url",
          where.python_index,
          "--extra-index-url",
          torch_index,
          "--index-strategy",
          "unsafe-best-match",
          "--no-progress",
          "--color",
          "never",
          "-r",
          requirements.string()};
}

// The source folder is itself the package, so this list leaves out "--no-build" and the hash
// check. "--no-build-isolation" builds with what the given Python already has, so the build tools
// must be installed there before this run.
std::vector<std::string> uv_chatterbox_args(const fs::path& python, const fs::path& source_dir) {
  return {"pip",           "install",       "--python", python.string(), "--no-deps", "--no-build-isolation",
          "--no-progress", "--color",       "never",    source_dir.string()};
}

std::string uv_progress_message(std::string_view size_label, std::chrono::seconds elapsed) {
  long long seconds = elapsed.count();
  // 59 gives "59 s", 60 gives "1 min 0 s" and 125 gives "2 min 5 s". Minutes are not folded into
  // hours: 3700 gives "61 min 40 s".
  std::string time = seconds < 60 ? fmt::format("{} s", seconds) : fmt::format("{} min {} s", seconds / 60, seconds % 60);
  return fmt::format("Installing the Python packages ({} to download, several minutes) - {}", size_label, time);
}

// Blocks until uv has ended. A second thread reports progress meanwhile, so the report callback
// runs on a thread other than the caller's. The log is emptied at the start of a run, so a failure
// sentence is built from this run's output alone.
OutcomeStatus run_uv(const UvContext& context, const std::vector<std::string>& args,
                     const std::optional<UvProgress>& progress) {
  fs::path log = context.work_dir / kLogFile;
  // One open file for both streams, appended to: their writes keep their order in the log.
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return fail(system_error_text(errno));

  ProcessSpec spec;
  spec.program = context.uv;
  spec.args = args;
  spec.working_dir = context.work_dir;
  spec.cancel = context.cancel;
  spec.env_set = uv_environment(context.work_dir);
  // Inherited values of these could point the run at another Python installation or virtual
  // environment.
  spec.env_unset = {"PYTHONHOME", "PYTHONPATH", "VIRTUAL_ENV"};
  spec.stdin_data = std::string();
  spec.shared_output_fd = log_fd;
  auto child = ChildProcess::start(spec);
  // Closed before the result is looked at, so the descriptor is released whether or not the start
  // succeeded.
  close(log_fd);
  if (!child) return fail(fmt::format("Could not start the package installer: {}", child.error()));

  CancelNotifier finished;
  std::thread reporter;
  if (progress && progress->report) {
    // The thread holds references to the caller's progress and to the local notifier. That holds
    // up because it is joined before this function returns; a new early return between here and
    // the join would break it.
    reporter = std::thread([&progress = *progress, &finished] {
      auto started = std::chrono::steady_clock::now();
      // Reports before the first wait, so the message appears at once with "0 s" and then again
      // after each interval, until the wait answers that the run has finished.
      do {
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        progress.report(kInstallingStatus, uv_progress_message(progress.size_label, elapsed), kRuntimeStepPackages);
      } while (!finished.wait_for(progress.interval));
    });
  }
  ProcessResult result = (*child)->wait();
  // Wake comes before join: the reporter loops until it is woken, so a join without it would wait
  // forever. Without the join, destroying a thread that is still joinable would end the program.
  finished.wake();
  if (reporter.joinable()) reporter.join();

  switch (result.outcome) {
    case ProcessOutcome::Cancelled: return cancelled();
    case ProcessOutcome::FailedToStart:
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Lost track of the package installer: {}", result.start_error));
    case ProcessOutcome::TimedOut:  // no time limit is set
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled: break;
  }
  // Ending is not yet success: an exit with an error code or a death by signal also gets here and
  // is explained from the log.
  if (result.succeeded()) return {};
  return fail(describe_uv_failure(read_log(log)));
}

std::string describe_uv_failure(std::string_view log) {
  std::string lower = to_lower_ascii(log);
  // Tested before the connection words, so a log that holds both kinds is reported as a full disk.
  // This answer leaves out the log lines.
  if (contains_any(lower, kNoSpaceWords)) {
    return "There is not enough free disk space to install the dubbing runtime (it takes about 9 GB once installed, "
           "and more while it installs). Free some space and try again.";
  }
  std::vector<std::string> lines;
  for (std::string_view line : split_trimmed(log, '\n')) {
    if (!line.empty()) lines.emplace_back(line);
  }
  // The smaller of the two counts keeps last() within the span: 40 lines give the final 6, 2 lines
  // give both, and an empty log gives an empty tail. The lines come from the original log, not the
  // lowered copy.
  std::string tail = join_lines(std::span(lines).last(std::min(kFailureTailLines, lines.size())));
  std::string_view headline = contains_any(lower, kConnectionWords)
                                  ? "The connection was lost while downloading the Python packages. Check the "
                                    "internet connection and try again."
                                  : "Installing the Python packages failed.";
  // With an empty tail the text would end in a line break; the trim takes it off.
  return std::string(trim(fmt::format("{}\n{}", headline, tail)));
}

}  // namespace quillora
