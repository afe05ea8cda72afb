#pragma once
// Reading items on several threads at once: each thread opens its own handle on the file and
// takes the next item from a shared counter until none are left; the results come back in
// item order, whatever order the threads finished in.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/result.h"
#include "mkv_cues/ebml.h"

namespace quillora::mkv {

inline constexpr std::size_t kMaxReaderThreads = 16;

struct ParallelReads {
  std::filesystem::path path;
  const std::atomic<bool>* stop = nullptr;  // checked before every item; set: "stopped"
  std::size_t max_threads = kMaxReaderThreads;
  // Called on the reading thread before each item (tests delay or fail items with it).
  std::function<void(std::size_t item)> before_item;
  // Called once on each thread's handle when it has been opened.
  std::function<void(const ReadHandle&)> prepare;
};

using ItemWork = std::function<Status(const ReadHandle& file, std::size_t item)>;

// Runs `work` for every item 0 … count − 1 on min(max(count, 1), max_threads) threads. A
// thread that cannot open the file ends with "Cannot open {}: {}"; an error ends only its
// own thread (the others finish the remaining items); a thread that throws counts as "A
// reader thread panicked.". After every thread has been joined, the first error in the
// order the threads were started is the answer.
Status run_parallel_items(const ParallelReads& reads, std::size_t count, const ItemWork& work);

// The results of `work` in item order, or the first error as above; an item that no thread
// read is "A block was never read.".
template <class T>
Result<std::vector<T>> read_blocks_parallel(const ParallelReads& reads, std::size_t count,
                                            const std::function<Result<T>(const ReadHandle&, std::size_t)>& work) {
  std::vector<std::optional<T>> slots(count);  // each item is written by the one thread that took it
  auto status = run_parallel_items(reads, count, [&](const ReadHandle& file, std::size_t item) -> Status {
    auto result = work(file, item);
    if (!result) return fail(std::move(result.error()));
    slots[item] = std::move(*result);
    return ok();
  });
  if (!status) return fail(std::move(status.error()));
  std::vector<T> results;
  results.reserve(count);
  for (auto& slot : slots) {
    if (!slot) return fail("A block was never read.");
    results.push_back(std::move(*slot));
  }
  return results;
}

}  // namespace quillora::mkv
