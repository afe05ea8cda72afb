// Voice pack export and import of 200 ten-second samples (16-bit mono at 22,050 Hz, about
// 441 KB each), against Debian's zip (stored entries) and unzip on the same sample files:
// the work a general archiver does for the same bytes. Each case runs three times; the
// summary prints medians and the ratio to the peer of the same run.
//
//   scripts/bench voice_library
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/process.h"
#include "testsupport/temp_dir.h"
#include "voice_library.h"
#include "wav_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;

constexpr int kSamples = 200;

// The library and files all four benchmarks share. dir and clock are declared first because
// library and pack are built from them, and members are initialised in order of declaration.
struct Setup {
  testing::TempDir dir;
  LibraryClock clock;
  Library library{dir / "voice_library", clock};
  fs::path pack = dir / "all.voicepack";

  Setup() {
    for (int i = 0; i < kSamples; ++i) {
      AddSampleRequest request;
      request.name = fmt::format("Voice {}", i);
      testing::WavForm form{.rate = 22'050};
      // The index fits a byte, as it ends at 199.
      form.fill = static_cast<std::uint8_t>(i);
      std::string bytes = testing::wav_bytes(10, form);
      // The number is padded to four characters, 7 becoming 0007, so it replaces four bytes with
      // four and the file keeps its length.
      bytes.replace(bytes.size() - 4, 4, fmt::format("{:04}", i));  // every sample its own hash
      if (!add_sample(library, request, bytes)) throw std::runtime_error("could not fill the library");
    }
  }
};

Setup& setup() {
  // Built once, on the first call. The benchmarks call it before they start timing, so filling the
  // library is not measured.
  static Setup instance;
  return instance;
}

// Seconds of each run under the case's name: timed() appends them and main() reads them for the
// medians.
std::map<std::string, std::vector<double>> g_seconds;

// args[0] is the program, so the list must not be empty. Relative names among the arguments are
// resolved in `dir`.
void run_program(const std::vector<std::string>& args, const fs::path& dir) {
  ProcessSpec spec;
  spec.program = args[0];
  spec.args.assign(args.begin() + 1, args.end());
  spec.working_dir = dir;
  if (!run_process(spec).succeeded()) throw std::runtime_error(args[0] + " failed");
}

// Everything inside `work` counts, including the removal of earlier output. The span goes to
// g_seconds and also to SetIterationTime, which a benchmark registered with UseManualTime has to
// call.
template <class Work>
void timed(benchmark::State& state, const std::string& name, Work work) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_seconds[name].push_back(seconds);
    state.SetIterationTime(seconds);
  }
}

void BM_ExportPack(benchmark::State& state) {
  Setup& s = setup();
  timed(state, "export", [&] {
    if (!export_pack(s.library, ExportSelection{.everything = true, .voice_ids = {}, .cast_ids = {}}, s.pack))
      throw std::runtime_error("export failed");
  });
}

void BM_ZipPeer(benchmark::State& state) {
  Setup& s = setup();
  timed(state, "zip", [&] {
    // zip adds to an archive that already exists, so a leftover would change the work of the next
    // run.
    fs::remove(s.dir / "peer.zip");
    run_program({"/usr/bin/zip", "-q", "-0", "-r", (s.dir / "peer.zip").string(), "voices"}, s.library.folder);
  });
}

void BM_ImportPack(benchmark::State& state) {
  Setup& s = setup();
  // Makes the pack, untimed, when a filter has left out the export benchmark.
  if (!fs::exists(s.pack)) export_pack(s.library, ExportSelection{.everything = true, .voice_ids = {}, .cast_ids = {}}, s.pack);
  timed(state, "import", [&] {
    // Importing into a library that already holds the samples would copy nothing, so each run
    // starts from an empty folder.
    fs::remove_all(s.dir / "into");
    LibraryClock clock;
    if (!import_pack(Library{s.dir / "into", clock}, s.pack)) throw std::runtime_error("import failed");
  });
}

void BM_UnzipPeer(benchmark::State& state) {
  Setup& s = setup();
  timed(state, "unzip", [&] {
    fs::remove_all(s.dir / "peer");
    fs::create_directories(s.dir / "peer");
    // Reads the archive the zip benchmark made, which must have run before in this process.
    run_program({"/usr/bin/unzip", "-q", "-o", (s.dir / "peer.zip").string()}, s.dir / "peer");
  });
}

// Benchmarks run in the order registered here, writers before their readers. One iteration with
// three repetitions gives three times per name.
BENCHMARK(BM_ExportPack)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipPeer)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPack)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipPeer)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Three values give index 1, the middle one. No values give 0.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto line = [](const char* ours, const char* peer) {
    // A case that did not run gets an empty list from the map and a median of 0, and the ratio is
    // then printed as 0.00 without a division by zero. 0.3 s against 0.2 s prints 1.50, so above 1
    // the voice pack is the slower one.
    double a = median(g_seconds[ours]), b = median(g_seconds[peer]);
    std::printf("%-7s median %8.1f ms   %-6s median %8.1f ms   ratio %.2f\n", ours, a * 1000, peer, b * 1000,
                b > 0 ? a / b : 0.0);
  };
  std::printf("\n200 ten-second samples, medians of three runs\n");
  line("export", "zip");
  line("import", "unzip");
  return 0;
}
