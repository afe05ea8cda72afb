// How well and how fast subtitle pictures are read, against Debian's Tesseract on the same
// pictures. The text is real dialogue (quoted speech of the World English Bible, public domain:
// fixtures/ocr_dialogue.txt, one picture per paragraph), drawn by ImageMagick as
//  - "bluray": 1920 x 1080 PGS, white or yellow DejaVu Sans (condensed or not) at 48 to 64 px with
//    a 2 to 4 px black outline, every fifth picture italic;
//  - "dvd": 720 x 480 VobSub, made from 2-colour pictures (white text, black outline, no
//    anti-aliasing, 22 to 26 px) by FFmpeg's DVD subtitle encoder.
// Ours: convert_subtitle_file in-process on the stand-in model. Tesseract: processes of one thread
// (`--psm 6`, English) that each read a list of pictures, given laid dark on light, "|" read as
// "I". Each runs with the process bound to 1 or 4 processors; Tesseract on 4 runs 4 processes at
// once, each over a quarter of the pictures. Counters: CER and WER (%), the same over the italic
// pictures, the word spaces lost, lines/s, processor time per line (ours: this process's;
// Tesseract: its processes'), and the machine's 1-minute load average when the run started.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "ocr_fixtures.h"
#include "subtitle_ocr.h"
#include "testsupport/app_folder.h"
#include "testsupport/pgs_writer.h"
#include "testsupport/recording_host.h"
#include "testsupport/rendered_subtitles.h"
#include "testsupport/temp_dir.h"
#include "vobsub_fixtures.h"

namespace {

using namespace quillora;
namespace fs = std::filesystem;

constexpr double kPictureSeconds = 2.0;  // picture i shows from i x 2 s for 1.5 s

struct Drawn {
  std::vector<std::string> lines;
  bool italic = false;
  testing::RgbaImage rgba;
};

// One picture set: its pictures, the file our conversion reads, and the pictures for Tesseract.
struct PictureSet {
  std::vector<Drawn> pictures;
  fs::path input;  // ".sup" or ".idx"
  std::vector<fs::path> grey;  // per picture, dark on light
  std::size_t lines = 0;
};

std::vector<std::vector<std::string>> dialogue() {
  const std::string text = testing::read_file(fs::path(QUILLORA_SOURCE_DIR) / "tests/subtitle_ocr/fixtures/ocr_dialogue.txt");
  std::vector<std::vector<std::string>> pictures(1);
  for (std::string_view line : split_trimmed(text, '\n')) {
    if (trim(line).empty()) {
      if (!pictures.back().empty()) pictures.emplace_back();
      continue;
    }
    pictures.back().emplace_back(trim(line));
  }
  if (pictures.back().empty()) pictures.pop_back();
  return pictures;
}

struct Style {
  std::string font;
  int points;
  std::string fill;
  int outline;
  bool antialias;
};

Style bluray_style(std::size_t i, bool italic) {
  const bool condensed = i % 3 == 1;
  std::string font = condensed ? "DejaVuSansCondensed" : "DejaVuSans";
  font += italic ? "-Oblique.ttf" : ".ttf";
  return {"/usr/share/fonts/truetype/dejavu/" + font, 48 + static_cast<int>(i * 7 % 17), i % 4 == 2 ? "#f0e040" : "white",
          2 + static_cast<int>(i % 3), true};
}

Style dvd_style(std::size_t i, bool italic) {
  return {std::string("/usr/share/fonts/truetype/dejavu/") + (italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf"),
          22 + static_cast<int>(i % 5), "white", 2, false};
}

// The lines centred one under the other on a transparent canvas that fits them.
testing::RgbaImage draw(const std::vector<std::string>& lines, const Style& style, std::uint16_t max_width) {
  const int line_height = style.points * 3 / 2;
  testing::RgbaImage image;
  image.width = max_width;
  image.height = static_cast<std::uint16_t>(line_height * static_cast<int>(lines.size()) + style.points / 2);
  testing::TempDir dir;
  const fs::path raw = dir / "picture.rgba";
  std::vector<std::string> text;
  for (std::size_t k = 0; k < lines.size(); ++k)
    text.insert(text.end(), {"-annotate", fmt::format("+0+{}", style.points / 4 + line_height * static_cast<int>(k)), lines[k]});
  ProcessSpec spec;
  spec.program = "/usr/bin/convert";
  spec.args = {"-size", fmt::format("{}x{}", image.width, image.height), "xc:none",
               style.antialias ? "-antialias" : "+antialias", "-font", style.font, "-pointsize",
               std::to_string(style.points), "-gravity", "north", "-fill", style.fill, "-stroke", "black",
               "-strokewidth", std::to_string(style.outline * 2)};
  spec.args.insert(spec.args.end(), text.begin(), text.end());
  spec.args.insert(spec.args.end(), {"-stroke", "none"});
  spec.args.insert(spec.args.end(), text.begin(), text.end());
  spec.args.insert(spec.args.end(), {"-depth", "8", "RGBA:" + raw.string()});
  const ProcessResult result = run_process(spec);
  if (!result.succeeded()) throw std::runtime_error("ImageMagick: " + result.stderr_tail_text());
  const std::string bytes = testing::read_file(raw);
  image.pixels.assign(bytes.begin(), bytes.end());
  if (!style.antialias)  // two colours: what is not black text edge is white or transparent
    for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
      const bool opaque = image.pixels[p + 3] >= 128;
      const bool light = image.pixels[p] >= 128;
      const std::uint8_t value = light ? 255 : 0;
      image.pixels[p] = image.pixels[p + 1] = image.pixels[p + 2] = opaque ? value : 0;
      image.pixels[p + 3] = opaque ? 255 : 0;
    }
  return image;
}

// The picture as Tesseract is given it: light text turned dark on white, as a binary PGM.
void write_dark_on_light(const testing::RgbaImage& image, const fs::path& path) {
  std::string pgm = fmt::format("P5\n{} {}\n255\n", image.width, image.height);
  for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
    const std::uint32_t luma = (299u * image.pixels[p] + 587u * image.pixels[p + 1] + 114u * image.pixels[p + 2]) / 1000u;
    pgm += static_cast<char>(255 - luma * image.pixels[p + 3] / 255);
  }
  testing::write_file(path, pgm);
}

class Pictures {
 public:
  Pictures() {
    ocr_fixtures::place_test_models(app_.data_path("ocr_models"));
    const auto texts = dialogue();
    make_set(bluray_, texts, bluray_style, 1900, "bluray");
    make_set(dvd_, texts, dvd_style, 700, "dvd");
  }
  const PictureSet& set(const std::string& name) const { return name == "bluray" ? bluray_ : dvd_; }
  const testing::TempAppFolder& app() const { return app_; }
  const fs::path& work() const { return work_.path(); }

 private:
  void make_set(PictureSet& set, const std::vector<std::vector<std::string>>& texts, Style (*style)(std::size_t, bool),
                std::uint16_t width, const std::string& name) {
    testing::PgsWriter writer;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Drawn drawn{texts[i], i % 5 == 4, {}};
      drawn.rgba = draw(drawn.lines, style(i, drawn.italic), width);
      const testing::PgsImage image = testing::pgs_image_from_rgba(drawn.rgba.pixels, drawn.rgba.width, drawn.rgba.height);
      const auto frame_width = name == "bluray" ? 1920 : 720, frame_height = name == "bluray" ? 1080 : 480;
      writer.show(i * kPictureSeconds, image, static_cast<std::uint16_t>((frame_width - width) / 2),
                  static_cast<std::uint16_t>(frame_height - 20 - drawn.rgba.height))
          .clear(i * kPictureSeconds + 1.5);
      set.grey.push_back(work_ / fmt::format("{}-{}.pgm", name, i));
      write_dark_on_light(drawn.rgba, set.grey.back());
      set.lines += drawn.lines.size();
      set.pictures.push_back(std::move(drawn));
    }
    if (name == "bluray") {
      set.input = work_ / "bluray.sup";
      testing::write_file(set.input, writer.bytes());
    } else {
      auto idx = vobsub_fixtures::make_vobsub_pair(work_.path(), "dvd", writer.bytes());
      if (!idx) throw std::runtime_error(idx.error());
      set.input = *idx;
    }
  }

  testing::TempAppFolder app_;
  testing::TempDir work_;
  PictureSet bluray_, dvd_;
};

Pictures& pictures() {
  static Pictures* made = new Pictures;
  return *made;
}

// Binds this thread, and what it starts from now on, to the first `count` processors it may use.
class BoundToProcessors {
 public:
  explicit BoundToProcessors(int count) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t bound;
    CPU_ZERO(&bound);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &bound);
        ++taken;
      }
    sched_setaffinity(0, sizeof bound, &bound);
  }
  ~BoundToProcessors() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// ---- scoring ----

struct Score {
  std::size_t chars = 0, char_errors = 0, words = 0, word_errors = 0, lost_spaces = 0;
  void add(const Score& other) {
    chars += other.chars;
    char_errors += other.char_errors;
    words += other.words;
    word_errors += other.word_errors;
    lost_spaces += other.lost_spaces;
  }
};

// Levenshtein distance; with `lost` also the spaces of `ref` that an optimal alignment deletes.
template <class T>
std::size_t distance(const std::vector<T>& ref, const std::vector<T>& hyp, const T* space = nullptr,
                     std::size_t* lost = nullptr) {
  const std::size_t n = ref.size(), m = hyp.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
  if (lost) {
    for (std::size_t i = n, j = m; i > 0;) {
      if (j > 0 && d[i][j] == d[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)) {
        if (ref[i - 1] == *space && hyp[j - 1] != *space) ++*lost;
        --i, --j;
      } else if (d[i][j] == d[i - 1][j] + 1) {
        if (ref[i - 1] == *space) ++*lost;
        --i;
      } else {
        --j;
      }
    }
  }
  return d[n][m];
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : split_trimmed(text, ' '))
    if (!word.empty()) out.emplace_back(word);
  return out;
}

// The lines of a text trimmed, empty ones dropped, joined by one space.
std::string one_line(std::string_view text) {
  std::string out;
  for (std::string_view line : split_trimmed(text, '\n')) {
    for (std::string_view word : split_trimmed(line, ' ')) {
      if (trim(word).empty()) continue;
      if (!out.empty()) out += ' ';
      out += trim(word);
    }
  }
  return out;
}

Score score(const std::vector<std::string>& lines, std::string_view read) {
  std::string ref_text;
  for (const std::string& line : lines) ref_text += (ref_text.empty() ? "" : "\n") + line;
  const std::string ref = one_line(ref_text), hyp = one_line(read);
  const std::u32string r = utf8_to_utf32(ref), h = utf8_to_utf32(hyp);
  Score s;
  const char32_t space = U' ';
  s.chars = r.size();
  s.char_errors = distance(std::vector<char32_t>(r.begin(), r.end()), std::vector<char32_t>(h.begin(), h.end()), &space,
                           &s.lost_spaces);
  const auto ref_words = words(ref);
  s.words = ref_words.size();
  s.word_errors = distance(ref_words, words(hyp));
  return s;
}

// ---- the two readers ----

// Our texts by picture, from the SRT the conversion wrote.
std::vector<std::string> read_ours(const PictureSet& set, const fs::path& srt) {
  testing::RecordingHost host;
  const OcrConversion ocr{host, pictures().app().folders(), {}, ocr_fixtures::runtime_library(), std::nullopt};
  ConvertResult result = convert_subtitle_file(ocr, set.input.string(), srt.string());
  if (!result.success) throw std::runtime_error(result.error.value_or("conversion failed"));
  auto cues = read_srt_text(testing::read_file(srt));
  if (!cues) throw std::runtime_error(cues.error());
  std::vector<std::string> texts(set.pictures.size());
  for (const auto& cue : *cues) {
    const auto i = static_cast<std::size_t>(std::llround(static_cast<double>(cue.start_ms) / 1000.0 / kPictureSeconds));
    if (i < texts.size()) texts[i] = cue.text;
  }
  return texts;
}

// Tesseract's texts of the pictures, in order: one process reads them all from a list, loading
// its model once, and writes a form feed after each picture's text.
std::vector<std::string> tesseract(const std::vector<fs::path>& pictures, const fs::path& list) {
  std::string names;
  for (const fs::path& picture : pictures) names += picture.string() + "\n";
  testing::write_file(list, names);
  ProcessSpec spec;
  spec.program = "/usr/bin/tesseract";
  spec.args = {list.string(), "stdout", "--psm", "6", "-l", "eng"};
  spec.env_set = {{"OMP_THREAD_LIMIT", "1"}};
  spec.capture_stdout = true;
  const ProcessResult result = run_process(spec);
  if (!result.succeeded()) throw std::runtime_error("tesseract: " + result.stderr_tail_text());
  std::string text = result.stdout_text;
  std::replace(text.begin(), text.end(), '|', 'I');
  std::vector<std::string> texts;
  for (std::string_view page : split_trimmed(text, '\f')) texts.emplace_back(page);
  if (!texts.empty() && trim(texts.back()).empty() && texts.size() == pictures.size() + 1) texts.pop_back();
  if (texts.size() != pictures.size())
    throw std::runtime_error(fmt::format("tesseract gave {} pages for {} pictures", texts.size(), pictures.size()));
  return texts;
}

// `processes` Tesseract processes at once, each over every processes-th picture.
std::vector<std::string> read_tesseract(const PictureSet& set, int processes) {
  std::vector<std::string> texts(set.grey.size());
  std::vector<std::thread> workers;
  std::vector<std::string> failures(static_cast<std::size_t>(processes));
  for (int p = 0; p < processes; ++p)
    workers.emplace_back([&, p] {
      std::vector<fs::path> share;
      for (std::size_t i = static_cast<std::size_t>(p); i < texts.size(); i += static_cast<std::size_t>(processes))
        share.push_back(set.grey[i]);
      try {
        std::vector<std::string> read = tesseract(share, pictures().work() / fmt::format("tesseract-{}.txt", p));
        for (std::size_t k = 0; k < read.size(); ++k) texts[static_cast<std::size_t>(p) + k * static_cast<std::size_t>(processes)] = std::move(read[k]);
      } catch (const std::exception& e) {
        failures[static_cast<std::size_t>(p)] = e.what();
      }
    });
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures)
    if (!failure.empty()) throw std::runtime_error(failure);
  return texts;
}

// Processor seconds used so far by this process (ours) or by its ended children (Tesseract).
double processor_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// With QUILLORA_OCR_BENCH_MISREADS set to a file, every picture read wrong is appended to it.
void write_misreads(const std::string& run, const PictureSet& set, const std::vector<std::string>& texts) {
  const char* path = std::getenv("QUILLORA_OCR_BENCH_MISREADS");
  if (!path || !*path) return;
  std::string out;
  for (std::size_t i = 0; i < set.pictures.size(); ++i) {
    std::string ref;
    for (const std::string& line : set.pictures[i].lines) ref += (ref.empty() ? "" : " ") + line;
    const std::string read = one_line(texts[i]);
    if (one_line(ref) != read) out += fmt::format("{} {}\n  want {}\n  read {}\n", run, i, one_line(ref), read);
  }
  std::string before;
  if (fs::exists(path)) before = testing::read_file(path);
  testing::write_file(path, before + out);
}

void BM_OcrAccuracy(benchmark::State& state, const std::string& set_name, bool ours) {
  const int cores = static_cast<int>(state.range(0));
  const PictureSet& set = pictures().set(set_name);
  std::vector<std::string> texts;
  double seconds = 0, processor = 0, load = 0;
  const int who = ours ? RUSAGE_SELF : RUSAGE_CHILDREN;
  for (auto _ : state) {
    BoundToProcessors bound(cores);
    getloadavg(&load, 1);
    const double processor_before = processor_seconds(who);
    const auto started = std::chrono::steady_clock::now();
    try {
      texts = ours ? read_ours(set, pictures().work() / fmt::format("{}-{}.srt", set_name, cores))
                   : read_tesseract(set, cores);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    processor = processor_seconds(who) - processor_before;
    state.SetIterationTime(seconds);
  }
  Score all, italic;
  for (std::size_t i = 0; i < set.pictures.size(); ++i) {
    const Score s = score(set.pictures[i].lines, texts[i]);
    all.add(s);
    if (set.pictures[i].italic) italic.add(s);
  }
  auto percent = [](std::size_t errors, std::size_t total) { return total ? 100.0 * errors / total : 0.0; };
  state.counters["CER%"] = percent(all.char_errors, all.chars);
  state.counters["WER%"] = percent(all.word_errors, all.words);
  state.counters["italic_CER%"] = percent(italic.char_errors, italic.chars);
  state.counters["italic_WER%"] = percent(italic.word_errors, italic.words);
  state.counters["lost_spaces"] = static_cast<double>(all.lost_spaces);
  state.counters["lines"] = static_cast<double>(set.lines);
  state.counters["lines/s"] = static_cast<double>(set.lines) / seconds;
  state.counters["cpu_ms/line"] = 1000.0 * processor / static_cast<double>(set.lines);
  state.counters["load"] = load;
  write_misreads(fmt::format("{}_{}/{}", set_name, ours ? "ours" : "tesseract", cores), set, texts);
}

BENCHMARK_CAPTURE(BM_OcrAccuracy, bluray_ours, std::string("bluray"), true)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_OcrAccuracy, bluray_tesseract, std::string("bluray"), false)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_OcrAccuracy, dvd_ours, std::string("dvd"), true)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_OcrAccuracy, dvd_tesseract, std::string("dvd"), false)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
