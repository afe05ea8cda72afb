// Waveform peaks of a generated 2-hour film (a small picture and a stereo AC3 track in
// Matroska): audio_waveform with nothing cached, which decodes the audio in time slices on
// the cores at once, against the peer "ffmpeg … -ac 1 -ar 4000 -f s16le - | peaks loop" (one
// bare FFmpeg decode read by a plain loop), and the cached answer (read and written as the
// command's JSON text). Medians of three runs; the first over the second is the ratio the
// waveform is held to (0.25 on 8 cores).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/system_programs.h"
#include "types.h"

namespace {

using namespace quillora;
namespace fs = std::filesystem;

constexpr int kSeconds = 2 * 60 * 60;

class Fixture {
 public:
  Fixture() {
    auto linked = testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg"));
    if (!linked) throw std::runtime_error(linked.error());
    track_ = folder_.root() / "two-hours.mkv";
    auto made = testing::make_media({"-f", "lavfi", "-i", fmt::format("testsrc=size=64x36:rate=1:duration={}", kSeconds),
                                     "-f", "lavfi", "-i", fmt::format("sine=f=440:d={}:sample_rate=48000", kSeconds),
                                     "-ac", "2", "-c:v", "mpeg4", "-c:a", "ac3", track_.string()});
    if (!made) throw std::runtime_error(made.error());
    state_.folders = folder_.folders();
  }

  AppState& state() { return state_; }
  const fs::path& track() const { return track_; }
  fs::path cached_peaks() {
    auto entry = media_cache_entry(state_.folders, "audio_playback", track_.string());
    if (!entry) throw std::runtime_error(entry.error());
    return entry->folder / fmt::format("waveform_v1_{}.peaks", cache_key_text(entry->key));
  }

 private:
  testing::TempAppFolder folder_;
  fs::path track_;
  AppState state_;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

// The fastest and slowest of the repetitions, beside the mean and median Google Benchmark gives.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }
double slowest(const std::vector<double>& times) { return *std::max_element(times.begin(), times.end()); }

// Three single runs in seconds, reported as mean, median, spread, fastest and slowest.
void three_timed_runs(benchmark::internal::Benchmark* runs) {
  runs->Unit(benchmark::kSecond)
      ->Iterations(1)
      ->Repetitions(3)
      ->ComputeStatistics("min", fastest)
      ->ComputeStatistics("max", slowest)
      ->ReportAggregatesOnly(true);
}

void expect_full_length(benchmark::State& state, std::size_t peaks) {
  if (peaks + 1 < std::size_t{kSeconds} * 100) state.SkipWithError(fmt::format("only {} peaks", peaks).c_str());
}

void BM_AudioWaveformUncached(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.cached_peaks());
    state.ResumeTiming();
    auto waveform = audio_waveform(f.state(), f.track().string());
    if (!waveform) {
      state.SkipWithError(waveform.error().sentence.c_str());
      return;
    }
    expect_full_length(state, waveform->peaks.size());
  }
}
BENCHMARK(BM_AudioWaveformUncached)->Apply(three_timed_runs);

// The peer: FFmpeg's samples through a shell pipe into the plainest loop that makes the same peaks.
void BM_PeerPipeAndPeaksLoop(benchmark::State& state) {
  Fixture& f = fixture();
  std::string command = fmt::format(
      "/usr/bin/ffmpeg -nostdin -i '{}' -map 0:a:0 -vn -sn -dn -ac 1 -ar 4000 -f s16le -acodec pcm_s16le - 2>/dev/null",
      f.track().string());
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("popen failed");
      return;
    }
    std::vector<unsigned char> peaks;
    std::vector<std::int16_t> buffer(32 * 1024);
    int count = 0, peak = 0;
    for (std::size_t n; (n = fread(buffer.data(), sizeof(std::int16_t), buffer.size(), pipe)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(buffer[i])));
        if (++count == 40) {
          peaks.push_back(static_cast<unsigned char>(std::lround(std::sqrt(peak / 32768.0) * 255.0)));
          count = peak = 0;
        }
      }
    }
    if (count > 0) peaks.push_back(static_cast<unsigned char>(std::lround(std::sqrt(peak / 32768.0) * 255.0)));
    pclose(pipe);
    expect_full_length(state, peaks.size());
  }
}
BENCHMARK(BM_PeerPipeAndPeaksLoop)->Apply(three_timed_runs);

void BM_AudioWaveformCached(benchmark::State& state) {
  Fixture& f = fixture();
  if (!fs::exists(f.cached_peaks())) {
    auto made = audio_waveform(f.state(), f.track().string());
    if (!made) {
      state.SkipWithError(made.error().sentence.c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto waveform = audio_waveform(f.state(), f.track().string());
    if (!waveform) {
      state.SkipWithError(waveform.error().sentence.c_str());
      return;
    }
    expect_full_length(state, waveform->peaks.size());
    // As the command answers it: the JSON text that goes to the page.
    std::string answer = json_text(audio_waveform_json(*waveform));
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_AudioWaveformCached)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
