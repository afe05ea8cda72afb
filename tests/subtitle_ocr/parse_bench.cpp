// Parsing and converting 10,000-cue SRT and ASS files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "subtitle_ocr.h"
#include "text_conversion.h"

namespace {

using namespace quillora;

constexpr int kCues = 10'000;

// ASS times count hundredths of a second, so the last digit of the milliseconds is dropped:
// 3,723,450 ms becomes 1:02:03.45.
std::string ass_clock(int ms) {
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000 / 10);
}

std::string make_srt() {
  std::string out;
  for (int i = 0; i < kCues; ++i) {
    // Cues start 3 s apart and last 2.5 s, so they don't overlap. The last one starts at
    // 29,997,000 ms, well within an int.
    int start = i * 3000;
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\nLine {} of the film, with some words\nand a second line\n\n",
                   i + 1, srt_timestamp(start), srt_timestamp(start + 2500), i + 1);
  }
  return out;
}

std::string make_ass() {
  std::string out =
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (int i = 0; i < kCues; ++i) {
    int start = i * 3000;
    // Doubled braces are fmt's way to print one brace. The style tags and the \N line break give
    // the parser more to handle than plain text would.
    fmt::format_to(std::back_inserter(out),
                   "Dialogue: 0,{},{},Default,,0,0,0,,{{\\pos(320,50)\\i1}}Line {} of the film,{{\\i0}} with "
                   "some words\\Nand a {{\\c&H00FFFF&}}second line\n",
                   ass_clock(start), ass_clock(start + 2500), i + 1);
  }
  return out;
}

class Fixture {
 public:
  // The process number in the folder's name keeps two runs at the same time from sharing files.
  Fixture() : dir_(std::filesystem::temp_directory_path() / fmt::format("quillora-bench-{}", ::getpid())) {
    std::filesystem::create_directories(dir_);
    write("cues.srt", make_srt());
    write("cues.ass", make_ass());
  }
  ~Fixture() {
    // With an error code, remove_all reports a failure there instead of throwing, which inside a
    // destructor would end the program.
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  void write(const char* name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete when a
    // benchmark opens it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

const Fixture& fixture() {
  // Built on the first call and removed at program exit, so the benchmarks share one set of files.
  static Fixture f;
  return f;
}

void BM_ParseSrt10k(benchmark::State& state) {
  // Taken before the loop, so generating the files is not part of the measured time.
  std::string path = fixture().path("cues.srt");
  for (auto _ : state) {
    ParseResult result = parse_subtitle_native(path);
    if (result.subtitles.size() != kCues) state.SkipWithError("wrong cue count");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ParseSrt10k)->Unit(benchmark::kMillisecond);

void BM_ParseAss10k(benchmark::State& state) {
  std::string path = fixture().path("cues.ass");
  for (auto _ : state) {
    ParseResult result = parse_subtitle_native(path);
    if (result.subtitles.size() != kCues) state.SkipWithError("wrong cue count");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ParseAss10k)->Unit(benchmark::kMillisecond);

void BM_ConvertAssToSrt10k(benchmark::State& state) {
  // Each round writes the same output file, so the time includes reading the input and writing the
  // result.
  std::string in = fixture().path("cues.ass"), out = fixture().path("out.srt");
  for (auto _ : state) {
    ConvertResult result = convert_subtitle_file(testing::text_only_conversion(), in, out);
    if (result.subtitle_count != kCues) state.SkipWithError("wrong cue count");
  }
}
BENCHMARK(BM_ConvertAssToSrt10k)->Unit(benchmark::kMillisecond);

}  // namespace
