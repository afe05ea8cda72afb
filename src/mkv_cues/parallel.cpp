/*
 * Threads draw item numbers from one atomic counter, so a slow item delays only the thread that
 * took it. Each thread leaves its Status in a slot of its own. The slots are read only after the
 * joins, so they need no lock.
 */
#include "mkv_cues/parallel.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

namespace quillora::mkv {
namespace {

constexpr const char* kPanicked = "A reader thread panicked.";

// One thread's loop: its own handle, then items from the shared counter until none are left
// or one fails.
Status read_items(const ParallelReads& reads, std::size_t count, const ItemWork& work, std::atomic<std::size_t>& next) {
  auto file = ReadHandle::open(reads.path);
  if (!file) return fail(fmt::format("Cannot open {}: {}", reads.path.string(), file.error()));
  if (reads.prepare) reads.prepare(*file);
  for (;;) {
    if (reads.stop && reads.stop->load()) return fail("stopped");
    // The counter runs past count: with 3 items and 2 threads, draws 3 and 4 end the threads. A
    // failed item is not handed out again.
    std::size_t item = next.fetch_add(1);
    if (item >= count) return ok();
    if (reads.before_item) reads.before_item(item);
    if (auto done = work(*file, item); !done) return done;
  }
}

Status guarded(const ParallelReads& reads, std::size_t count, const ItemWork& work, std::atomic<std::size_t>& next) {
  // An exception leaving a thread's function would end the whole process.
  try {
    return read_items(reads, count, work, next);
  } catch (...) {
    return fail(kPanicked);
  }
}

}  // namespace

Status run_parallel_items(const ParallelReads& reads, std::size_t count, const ItemWork& work) {
  // A count of 0 still starts one thread, so a file that cannot be opened is reported.
  std::size_t wanted = std::min(std::max<std::size_t>(count, 1), std::max<std::size_t>(reads.max_threads, 1));
  std::atomic<std::size_t> next{0};
  std::vector<Status> outcomes(wanted, ok());
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back([&, t] { outcomes[t] = guarded(reads, count, work, next); });
    } catch (const std::system_error&) {
      break;  // the threads already running take every item
    }
  }
  // No thread could be started, so the caller's own thread does the work.
  if (threads.empty()) outcomes[0] = guarded(reads, count, work, next);
  for (std::thread& thread : threads) thread.join();
  for (const Status& outcome : outcomes)
    if (!outcome) return outcome;
  return ok();
}

}  // namespace quillora::mkv
