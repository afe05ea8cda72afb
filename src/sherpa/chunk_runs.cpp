// One recogniser run per audio chunk, and all runs of a file at the same time.
#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <thread>

#include "core/process.h"
#include "core/temp_file.h"
#include "core/text.h"
#include "sherpa.h"
#include "sherpa/asr_output.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFailureLines = 12;

// `last` requires a count no larger than the span, hence the minimum; fewer lines than asked for
// are all returned.
std::string last_lines(const std::vector<std::string>& lines, std::size_t count) {
  return join_lines(std::span(lines).last(std::min(count, lines.size())));
}

Status write_option_file(const fs::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return fail(system_error_text(errno));
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved at once, because fclose may overwrite errno.
  int error = errno;
  // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close. An
  // earlier write error keeps its own code.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return fail(system_error_text(error));
  return {};
}

enum class Woken { First, Second };

// Blocks until one of the two notifiers is woken. When both are, either may be answered:
// the order of looking is chosen at random each time, so neither is favoured.
Woken wait_either(const CancelNotifier& first, const CancelNotifier& second) {
  // One generator per thread, so waits on different threads share no state.
  thread_local std::minstd_rand coin{std::random_device{}()};
  for (;;) {
    pollfd fds[2] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // poll on two eventfds cannot fail otherwise; fall back to the latches themselves.
      if (first.wait_for(std::chrono::milliseconds(50))) return Woken::First;
      if (second.woken()) return Woken::Second;
      continue;
    }
    bool a = fds[0].revents != 0;
    bool b = fds[1].revents != 0;
    if (a && b) return (coin() & 1u) ? Woken::First : Woken::Second;
    if (a) return Woken::First;
    if (b) return Woken::Second;
  }
}

}  // namespace

Outcome<ChunkOutput> run_sherpa_chunk(const SherpaAsrInstall& install, const fs::path& scratch, std::string_view stem,
                                     std::size_t index, const AudioChunk& chunk, std::uint32_t threads,
                                     const std::shared_ptr<ChunkProgress>& progress, const CancelToken& stop) {
  std::string_view name = engine_display_name(install.engine);
  // The index in the name keeps runs that share a scratch folder and stem from overwriting each
  // other's options.
  TempFile option_file(scratch / fmt::format("{}_p{}.cfg", stem, index));
  if (auto written = write_option_file(option_file.path(), sherpa_asr_config(install, threads)); !written) {
    return fail(fmt::format("Could not prepare {}: {}", name, written.error()));
  }

  fs::path program_dir = install.program.parent_path();
  // A bare program name has an empty parent path, which could not serve as the working directory.
  if (program_dir.empty()) program_dir = ".";
  // Each stream has its own report, so its lines stay in order; both raise the progress of the
  // same chunk.
  AsrOutputReport out(progress, index, chunk.offset);
  AsrOutputReport err(progress, index, chunk.offset);
  ProcessSpec spec;
  spec.program = install.program;
  // The program starts in `program_dir`, so both paths are written relative to that folder, not to
  // the caller's.
  spec.args = {"--config=" + relative_path(program_dir, option_file.path()), relative_path(program_dir, chunk.path)};
  spec.working_dir = program_dir;
  spec.cancel = stop;
  spec.on_stdout_line = [&out](std::string_view line) { out.on_line(line); };
  spec.on_stderr_line = [&err](std::string_view line) { err.on_line(line); };
  ProcessResult result = run_process(spec);

  switch (result.outcome) {
    case ProcessOutcome::FailedToStart: return fail(fmt::format("Failed to run {}: {}", name, result.start_error));
    case ProcessOutcome::WaitFailed: return fail(fmt::format("Failed to wait for {}: {}", name, result.start_error));
    case ProcessOutcome::Cancelled:
    case ProcessOutcome::TimedOut: return cancelled();  // no time limit is set: only `stop` ends a run early
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled: break;
  }

  // Stdout's lines come first and stderr's after them, whatever order they arrived in. A failure
  // message therefore favours stderr: with 20 other lines on stdout and 5 on stderr, it shows the
  // last 7 of stdout and all 5 of stderr.
  ChunkOutput output{out.segments(), out.other_lines()};
  for (auto& segment : err.segments()) output.segments.push_back(std::move(segment));
  for (auto& line : err.other_lines()) output.other_lines.push_back(std::move(line));
  if (!result.succeeded()) {
    return fail(fmt::format("{} failed.\n{}", name, last_lines(output.other_lines, kFailureLines)));
  }
  // The last recognised segment may end before the chunk does, in silence for one, so a successful
  // run counts its whole duration as done.
  update_chunk_progress(*progress, index, chunk.duration);
  return output;
}

// Each chunk gets a thread that blocks in run_sherpa_chunk, while the calling thread waits for
// `cancel` or `settled`. `stop` is separate from the caller's `cancel`, so that one failed run can
// end its siblings without marking the whole job as cancelled.
Outcome<std::vector<ChunkOutput>> run_sherpa_chunks(const SherpaAsrInstall& install, const fs::path& scratch, std::string_view stem,
                               const std::vector<AudioChunk>& chunks, std::uint32_t threads,
                               const std::shared_ptr<ChunkProgress>& progress, const CancelNotifier& cancel) {
  CancelToken stop = make_cancel_token();
  CancelNotifier settled;  // every run has ended, or one has failed
  // Guards `finished`, `first_error` and `outputs` while the runs are alive.
  std::mutex mutex;
  std::size_t finished = 0;
  std::optional<std::string> first_error;
  std::vector<std::optional<ChunkOutput>> outputs(chunks.size());

  std::vector<std::thread> runs;
  runs.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    runs.emplace_back([&, i] {
      auto run = run_sherpa_chunk(install, scratch, stem, i, chunks[i], threads, progress, stop);
      std::lock_guard lock(mutex);
      ++finished;
      if (run) {
        outputs[i] = std::move(*run);
      } else if (!first_error && !stop->woken()) {
        first_error = run.error().sentence;
      }
      // The first failure wakes the waiter at once, without waiting for the remaining runs;
      // otherwise the last run to finish does.
      if (!run || finished == chunks.size()) settled.wake();
    });
  }
  // Without chunks no thread would ever wake `settled`, and only a cancellation would end the
  // wait.
  if (chunks.empty()) settled.wake();

  Woken woken = wait_either(cancel, settled);
  {
    std::lock_guard lock(mutex);
    if (woken == Woken::First || first_error) stop->wake();
  }
  // The threads hold references to this function's locals, so all must be joined before any
  // return. After that the results can be read without the lock.
  for (auto& run : runs) run.join();

  // The cancellation goes first: when it won the wait, finished outputs and a recorded error are
  // both dropped.
  if (woken == Woken::First) return cancelled();
  if (first_error) return fail(*first_error);
  std::vector<ChunkOutput> done;
  for (auto& output : outputs) done.push_back(output ? std::move(*output) : ChunkOutput{});
  return done;
}

}  // namespace quillora
