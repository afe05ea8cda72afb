// Lines per second through the OCR engine: recognition calls of 4 or 16 lines, engines with 1 or 4
// intra-op threads, ONNX Runtime's idle spinning off and on, and several engines at once as a
// conversion runs them (one thread each).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ocr_fixtures.h"
#include "subtitle_ocr.h"

namespace {

using namespace quillora;

const char* const kSentences[] = {
    "Hello world 123",
    "It's 7:45, hurry up.",
    "I'll be back, don't worry.",
    "Price: $42.50 (tax 7%)",
    "Where were you last night?",
    "We need to leave before the storm hits.",
    "Nobody told me about the meeting.",
    "Turn left at the second light.",
    "She said she'd call back tomorrow.",
    "Is this seat taken?",
    "The train leaves at half past nine.",
    "Keep your voice down, they can hear us.",
    "Thank you for everything.",
    "I don't think that's a good idea.",
    "Open the door, it's me!",
    "How much longer do we have to wait?",
};

class Fixture {
 public:
  Fixture() : dir_(std::filesystem::temp_directory_path() / fmt::format("quillora-ocr-bench-{}", ::getpid())) {
    models_ = ocr_fixtures::place_test_models(dir_ / "ocr_models");
    for (const char* sentence : kSentences) {
      auto image = ocr_fixtures::render_line(sentence);
      if (!image) throw std::runtime_error(image.error());
      images_.push_back(std::move(*image));
    }
    // In width / height order, as a conversion orders its lines, so that the lines of one call
    // have similar widths.
    std::stable_sort(images_.begin(), images_.end(), [](const auto& a, const auto& b) {
      return static_cast<float>(a.width) / a.height < static_cast<float>(b.width) / b.height;
    });
  }
  ~Fixture() {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }

  // The `lines` line images starting at `first`, wrapping round the sentences.
  std::vector<LineImage> lines(std::size_t first, std::size_t count) const {
    std::vector<LineImage> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(images_[(first + i) % images_.size()]);
    return out;
  }

  // Engines are built once per setting and kept for the whole run.
  OcrEngine* engine(int index, int threads, bool spinning) {
    std::lock_guard lock(mutex_);
    auto key = std::make_tuple(index, threads, spinning);
    auto found = engines_.find(key);
    if (found != engines_.end()) return found->second.get();
    OcrEngineSettings settings{ocr_fixtures::runtime_library(), models_.model, models_.dictionary, threads,
                               spinning};
    auto made = init_ocr_engine(settings);
    if (!made) return nullptr;
    auto owned = std::make_unique<OcrEngine>(std::move(*made));
    OcrEngine* engine = owned.get();
    engines_.emplace(key, std::move(owned));
    return engine;
  }

 private:
  std::filesystem::path dir_;
  ocr_fixtures::ModelFiles models_;
  std::vector<LineImage> images_;
  std::mutex mutex_;
  std::map<std::tuple<int, int, bool>, std::unique_ptr<OcrEngine>> engines_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Arguments: engines at once, intra-op threads per engine, lines per call, spinning (0 or 1).
void BM_OcrRecognise(benchmark::State& state) {
  const auto engines = static_cast<int>(state.range(0));
  const auto threads = static_cast<int>(state.range(1));
  const auto batch = static_cast<std::size_t>(state.range(2));
  const bool spinning = state.range(3) != 0;
  std::vector<OcrEngine*> running;
  for (int i = 0; i < engines; ++i) {
    OcrEngine* engine = fixture().engine(i, threads, spinning);
    if (!engine) {
      state.SkipWithError("the OCR engine could not be built");
      return;
    }
    running.push_back(engine);
  }
  std::size_t first = 0;
  std::int64_t lines = 0;
  const double cpu_start = ocr_fixtures::process_cpu_seconds();
  std::atomic<bool> failed = false;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int i = 0; i < engines; ++i) {
      workers.emplace_back([&, i, from = first + i * batch] {
        auto texts = running[i]->recognise(fixture().lines(from, batch));
        if (!texts || texts->size() != batch) failed = true;
      });
    }
    for (auto& worker : workers) worker.join();
    first += engines * batch;
    lines += static_cast<std::int64_t>(engines * batch);
  }
  if (failed) state.SkipWithError("recognition failed");
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  // Processor time of the whole process per line: what a line costs, less bent by other load on
  // the machine than the rate.
  if (lines > 0) state.counters["cpu_ms/line"] = (ocr_fixtures::process_cpu_seconds() - cpu_start) * 1000 / static_cast<double>(lines);
}

void OcrArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"engines", "threads", "batch", "spin"});
  for (int spin : {0, 1})
    for (int threads : {1, 4})
      for (int batch : {4, 16}) b->Args({1, threads, batch, spin});
  // The CPU plan on 8 logical processors: 2 engines of 4 threads.
  for (int spin : {0, 1})
    for (int batch : {4, 16}) b->Args({2, 4, batch, spin});
}
BENCHMARK(BM_OcrRecognise)->Apply(OcrArguments)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
