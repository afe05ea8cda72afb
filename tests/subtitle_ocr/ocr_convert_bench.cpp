// A whole film through the PGS conversion: 1,500 different subtitle pictures drawn by ImageMagick in a
// ".sup", converted to SRT in-process with the real engines on the stand-in models, as the
// command runs it (model check, provider label, engine plan, recognition, SRT). Reports lines per
// second, the seconds of one conversion and the processor time it takes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ocr_fixtures.h"
#include "subtitle_ocr.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/rendered_subtitles.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace quillora;

constexpr int kPictures = 1500;

const std::vector<std::vector<std::string>> kTexts = {
    {"Where were you last night?"},
    {"We need to leave", "before the storm hits."},
    {"Nobody told me about the meeting."},
    {"Turn left at the second light."},
    {"She said she'd call back tomorrow."},
    {"Is this seat taken?"},
    {"The train leaves at half past nine.", "Don't be late."},
    {"Keep your voice down,", "they can hear us."},
    {"Thank you for everything."},
    {"I don't think that's a good idea."},
    {"Open the door, it's me!"},
    {"How much longer do we have to wait?"},
};

class Film {
 public:
  Film() {
    ocr_fixtures::place_test_models(app_.data_path("ocr_models"));
    std::vector<testing::TimedSubtitle> subtitles;
    for (int i = 0; i < kPictures; ++i) {
      // Numbered, so that every picture differs: a picture shown again is read once.
      std::vector<std::string> lines = kTexts[static_cast<std::size_t>(i) % kTexts.size()];
      lines.back() += fmt::format(" ({})", i + 1);
      subtitles.push_back({lines, i * 4.0, i * 4.0 + 3.0});
      lines_ += lines.size();
    }
    auto sup = testing::render_pgs_subtitles(subtitles);
    if (!sup) throw std::runtime_error(sup.error());
    sup_ = work_ / "film.sup";
    testing::write_file(sup_, *sup);
  }

  ConvertResult convert() {
    testing::RecordingHost host;
    const OcrConversion ocr{host, app_.folders(), {}, ocr_fixtures::runtime_library(), std::nullopt};
    return convert_subtitle_file(ocr, sup_.string(), (work_ / "film.srt").string());
  }
  std::size_t lines() const { return lines_; }

 private:
  testing::TempAppFolder app_;
  testing::TempDir work_;
  std::filesystem::path sup_;
  std::size_t lines_ = 0;
};

Film& film() {
  static Film* made = new Film;
  return *made;
}

void BM_OcrConvertFilm(benchmark::State& state) {
  Film& fixture = film();
  std::size_t lines = 0;
  const double cpu_start = ocr_fixtures::process_cpu_seconds();
  for (auto _ : state) {
    ConvertResult result = fixture.convert();
    if (!result.success) {
      state.SkipWithError(result.error.value_or("failed").c_str());
      return;
    }
    if (result.subtitle_count != static_cast<std::uint64_t>(kPictures))
      state.SkipWithError(fmt::format("{} entries instead of {}", result.subtitle_count, kPictures).c_str());
    lines += fixture.lines();
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["pictures"] = kPictures;
  // Processor time per film and per line: what the conversion costs, whatever else the machine
  // is running at the time.
  const double cpu_seconds = ocr_fixtures::process_cpu_seconds() - cpu_start;
  if (state.iterations() > 0) state.counters["cpu_s/film"] = cpu_seconds / static_cast<double>(state.iterations());
  if (lines > 0) state.counters["cpu_ms/line"] = cpu_seconds * 1000 / static_cast<double>(lines);
}
BENCHMARK(BM_OcrConvertFilm)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
