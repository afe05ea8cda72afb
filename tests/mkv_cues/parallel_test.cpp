// Items read on several threads: results in item order whatever order the threads finish
// in, the thread count, one handle per thread, errors after all joins, and the stop flag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "mkv_cues/parallel.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

using testing::TempDir;
using Work = std::function<Result<std::string>(const ReadHandle&, std::size_t)>;

class ParallelReadsTest : public ::testing::Test {
 protected:
  ParallelReadsTest() {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
    testing::write_file(dir_ / "file", bytes);
    reads_.path = dir_ / "file";
    reads_.stop = &stop_;
  }

  // Item i reads the byte at offset i through the thread's own handle.
  static Result<std::string> byte_at(const ReadHandle& file, std::size_t item) { return read_at(file, item, 1); }

  TempDir dir_;
  std::atomic<bool> stop_{false};
  ParallelReads reads_;
};

TEST_F(ParallelReadsTest, ResultsComeInItemOrderWhateverOrderThreadsFinish) {
  // Early items are slow and late ones fast, so threads finish roughly backwards.
  reads_.before_item = [](std::size_t item) {
    std::this_thread::sleep_for(std::chrono::microseconds((500 - item) % 7 * 300));
  };
  auto results = read_blocks_parallel<std::string>(reads_, 500, byte_at);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ((*results)[i], std::string(1, static_cast<char>('a' + i % 26))) << i;
}

// Each thread records its handle's descriptor; a thread count is the number of distinct
// threads that took items while all of them were held until the expected number arrived.
struct Census {
  std::mutex mutex;
  std::condition_variable arrived;
  std::set<std::thread::id> threads;
  std::set<int> handles;

  // Holds each caller until `expected` threads are in, or a few seconds pass.
  void meet(const ReadHandle& file, std::size_t expected) {
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    handles.insert(file.fd());
    arrived.notify_all();
    arrived.wait_for(lock, std::chrono::seconds(5), [&] { return threads.size() >= expected; });
  }
};

struct CountCase {
  std::size_t items;
  std::size_t threads;
};

class ThreadCount : public ParallelReadsTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ThreadCount, OneThreadPerItemUpToSixteenEachWithItsOwnHandle) {
  Census census;
  auto results = read_blocks_parallel<std::string>(reads_, GetParam().items, [&](const ReadHandle& file, std::size_t i) {
    census.meet(file, GetParam().threads);
    return byte_at(file, i);
  });
  ASSERT_TRUE(results.has_value()) << results.error();
  EXPECT_EQ(results->size(), GetParam().items);
  EXPECT_EQ(census.threads.size(), GetParam().threads);
  EXPECT_EQ(census.handles.size(), GetParam().threads);
}

INSTANTIATE_TEST_SUITE_P(Items, ThreadCount,
                         ::testing::Values(CountCase{1, 1}, CountCase{3, 3}, CountCase{16, 16}, CountCase{40, 16}),
                         [](const auto& info) { return std::to_string(info.param.items) + "Items"; });

TEST_F(ParallelReadsTest, NoItemsIsAnEmptyResult) {
  auto results = read_blocks_parallel<std::string>(reads_, 0, byte_at);
  ASSERT_TRUE(results.has_value()) << results.error();
  EXPECT_TRUE(results->empty());
}

TEST_F(ParallelReadsTest, AnErrorEndsOnlyItsThreadAndComesAfterAllJoins) {
  std::atomic<int> done{0};
  auto results = read_blocks_parallel<std::string>(reads_, 200, [&](const ReadHandle& file, std::size_t i) -> Result<std::string> {
    if (i == 3) return fail("item 3 is damaged");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++done;
    return byte_at(file, i);
  });
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error(), "item 3 is damaged");
  EXPECT_EQ(done.load(), 199);  // every other item was still read
}

TEST_F(ParallelReadsTest, ThrowingWorkIsAPanickedThread) {
  auto results = read_blocks_parallel<std::string>(reads_, 50, [&](const ReadHandle& file, std::size_t i) -> Result<std::string> {
    if (i == 17) throw std::runtime_error("boom");
    return byte_at(file, i);
  });
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error(), "A reader thread panicked.");
}

TEST_F(ParallelReadsTest, StopFlagIsCheckedBeforeEachItem) {
  std::atomic<int> after_stop{0};
  reads_.max_threads = 4;
  auto results = read_blocks_parallel<std::string>(reads_, 500, [&](const ReadHandle& file, std::size_t i) {
    if (stop_.load()) ++after_stop;
    if (i == 20) stop_ = true;
    return byte_at(file, i);
  });
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error(), "stopped");
  EXPECT_LE(after_stop.load(), 3);  // at most the items the other threads had already taken
}

TEST_F(ParallelReadsTest, UnopenableFileIsEachThreadsError) {
  reads_.path = dir_ / "missing.mkv";
  auto results = read_blocks_parallel<std::string>(reads_, 5, byte_at);
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error(), "Cannot open " + (dir_ / "missing.mkv").string() + ": No such file or directory");
}

}  // namespace
}  // namespace quillora::mkv
