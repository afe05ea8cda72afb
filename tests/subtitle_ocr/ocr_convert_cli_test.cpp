// Image subtitles converted through quillora-cli with the real OCR engine on the stand-in models:
// the answer, the SRT, the "ocr-progress" events in order and the provider label.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "subtitle_ocr.h"
#include "ocr_fixtures.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/pgs_writer.h"
#include "testsupport/rendered_subtitles.h"
#include "testsupport/temp_dir.h"
#include "vobsub_fixtures.h"

namespace quillora::testing {
namespace {
namespace fs = std::filesystem;

// The tests drive the command-line program as its users do: they write subtitle files into a
// temporary folder, start a LiveCli on a temporary application folder, send convert_subtitle_file
// under an id and wait for the answer with that id. A conversion that fails still answers under
// "ok", with success false and an error text, so tests look for "ok" first and then inside it. SUP
// input is rendered from kFilm; the VobSub fixture turns that same SUP into an index and ".sub"
// pair, so both formats are held to the same texts. One group also compares the time and peak
// memory of two conversions.
constexpr const char* kCpuLabel = "CPU (DirectML is not available in this build)";

// Start and end are in seconds. kFilmSrt spells out the same cues, so a change here needs the same
// change there; expect_film_srt and the huge-index test read this list directly.
const std::vector<TimedSubtitle> kFilm = {
    {{"Hello there"}, 1.0, 2.5},
    {{"Where are you going?"}, 3.0, 4.5},
    {{"See you tomorrow"}, 5.25, 7.0},
};
// Compared byte for byte with the output: numbers count from 1, a blank line parts the cues, and
// nothing follows the last text, not even a line break. For example, 5.25 s becomes 00:00:05,250.
const char* kFilmSrt =
    "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n"
    "2\n00:00:03,000 --> 00:00:04,500\nWhere are you going?\n\n"
    "3\n00:00:05,250 --> 00:00:07,000\nSee you tomorrow";

class OcrConvertCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ocr_fixtures::place_test_models(app_.data_path("ocr_models"));
    auto sup = render_pgs_subtitles(kFilm);
    // A fatal failure in SetUp keeps the test body from running, so no test starts on a missing
    // film.
    ASSERT_TRUE(sup) << sup.error();
    // The extension is in capitals, so converting film_ also covers a name that is not all lower
    // case.
    film_ = work_ / "film.SUP";
    write_file(film_, *sup);
  }

  // The "ocr-progress" payloads among the lines, in order.
  static std::vector<Json> progress(const std::vector<Json>& lines) {
    std::vector<Json> out;
    // Answers carry an "id" and no "event", so the key is looked for before its value is compared.
    for (const Json& line : lines)
      if (line.contains("event") && line["event"] == "ocr-progress") out.push_back(line["payload"]);
    return out;
  }

  // Sends one conversion and blocks for up to 120 seconds. The whole answer is returned, not only
  // its "ok" part, so that callers can print it when "ok" is absent.
  Json convert(LiveCli& cli, int id, const fs::path& input, const fs::path& output) {
    cli.call(id, "convert_subtitle_file", {{"inputPath", input.string()}, {"outputPath", output.string()}});
    return cli.wait_answer(id, std::chrono::seconds(120));
  }

  // The LiveCli is a local of the test body, so it is destroyed before these folders are.
  TempAppFolder app_;
  TempDir work_;
  fs::path film_;
};

TEST_F(OcrConvertCli, FilmSupBecomesSrtWithProgressInOrderAndTheLabelAfterwards) {
  LiveCli cli(app_.cli_options());
  // No conversion has run in this program yet, so the provider label is still null. The same
  // question after the conversion must give the label.
  cli.call(1, "get_ocr_ep_status");
  EXPECT_EQ(cli.wait_answer(1), (Json{{"id", 1}, {"ok", nullptr}}));

  const fs::path output = work_ / "film.srt";
  const Json answer = convert(cli, 2, film_, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  // The result is compared as a whole, so an added, missing or renamed field fails the test as
  // well as a wrong value.
  EXPECT_EQ(json_text(answer["ok"]),
            json_text(Json{{"success", true}, {"output_path", output.string()}, {"error", nullptr}, {"subtitle_count", 3}}));
  EXPECT_EQ(read_file(output), kFilmSrt);

  std::vector<std::string> messages;
  // Read after the answer has come, when the events of the conversion are already among the lines.
  for (const Json& payload : progress(cli.lines())) {
    EXPECT_EQ(payload["inputPath"], film_.string());
    EXPECT_EQ(payload.size(), 2u);
    messages.push_back(payload["message"]);
  }
  // The list is exact: an extra message, such as one about a download, fails the test just as a
  // missing or misplaced one does.
  EXPECT_EQ(messages, (std::vector<std::string>{"Checking OCR models…", "OCR models ready — parsing SUP…",
                                                std::string("Initialising OCR engine (") + kCpuLabel + ")…",
                                                "Parsing PGS stream…"}));

  cli.call(3, "get_ocr_ep_status");
  EXPECT_EQ(cli.wait_answer(3), (Json{{"id", 3}, {"ok", kCpuLabel}}));
}

TEST_F(OcrConvertCli, AMissingOutputFolderFailsAfterRecognition) {
  LiveCli cli(app_.cli_options());
  // The parent folder does not exist and the program is expected not to create it, so the input is
  // good and only the writing can fail.
  const fs::path output = work_ / "no such folder" / "film.srt";
  const Json answer = convert(cli, 1, film_, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  EXPECT_EQ(answer["ok"]["success"], false);
  // The count is 0 although the film holds three subtitles, because none of them reached a file.
  EXPECT_EQ(answer["ok"]["subtitle_count"], 0);
  EXPECT_EQ(answer["ok"]["output_path"], output.string());
  const std::string error = answer["ok"]["error"];
  EXPECT_TRUE(error.starts_with("Failed to write SRT: ")) << error;
  // The last message belongs to the parsing stage, which shows that the model check and the engine
  // start had passed before the write failed.
  EXPECT_EQ(progress(cli.lines()).back()["message"], "Parsing PGS stream…");
}

TEST_F(OcrConvertCli, AFailedConversionLeavesAnExistingOutputAsItWas) {
  const fs::path empty = work_ / "empty.sup";
  // Plain text with no PGS segment in it, so the conversion ends without a single frame.
  write_file(empty, "no segments in here");
  const fs::path output = work_ / "kept.srt";
  write_file(output, "1\n00:00:01,000 --> 00:00:02,000\nearlier work\n");
  LiveCli cli(app_.cli_options());
  const Json answer = convert(cli, 1, empty, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  EXPECT_EQ(answer["ok"]["error"], "No subtitle frames found in SUP file.");
  // Opening the output for writing before there are cues to put in it would leave this file empty.
  EXPECT_EQ(read_file(output), "1\n00:00:01,000 --> 00:00:02,000\nearlier work\n");
}

// A fresh install: no model files in the application data and no network; the models shipped
// in the resources beside the program are read where they are, nothing is fetched or copied.
TEST(OcrConvertShippedModels, ASupConvertsWithTheModelsOfTheResourcesAlone) {
  // This test does without the OcrConvertCli fixture, whose SetUp would place models in the
  // application data.
  TempAppFolder app;
  TempDir work;
  auto sup = render_pgs_subtitles(kFilm);
  ASSERT_TRUE(sup) << sup.error();
  write_file(work / "film.sup", *sup);
  CliOptions options = app.cli_options();
  // Set before LiveCli is built from the options. A download attempt would fail here instead of
  // hiding that the shipped models were not used.
  options.env["QUILLORA_ENDPOINTS_BASE"] = "http://127.0.0.1:9";  // nothing listens there
  LiveCli cli(options);
  cli.call(1, "convert_subtitle_file",
           {{"inputPath", (work / "film.sup").string()}, {"outputPath", (work / "film.srt").string()}});
  const Json answer = cli.wait_answer(1, std::chrono::seconds(120));
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  EXPECT_EQ(answer["ok"]["success"], true) << json_text(answer);
  EXPECT_EQ(read_file(work / "film.srt"), kFilmSrt);
  for (const Json& line : cli.lines())
    if (line.contains("event") && line["event"] == "ocr-progress")
      EXPECT_FALSE(std::string(line["payload"]["message"]).starts_with("Downloading")) << json_text(line);
  // The folder may be absent or present but empty; either way no model was copied into it.
  const fs::path folder = app.data_path("ocr_models");
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

// ---- bounded work ----

// The peak resident memory of a running process (VmHWM), in bytes.
std::uint64_t peak_memory(pid_t pid) {
  // The kernel keeps VmHWM as a high-water mark, so one reading after the work still gives the
  // highest use. The result is 0 if the status has no such line.
  const std::string status = read_file(fs::path("/proc") / std::to_string(pid) / "status");
  const std::size_t at = status.find("VmHWM:");
  if (at == std::string::npos) return 0;
  // Adding 6 skips "VmHWM:"; stoull passes over the blanks and stops before " kB". The unit is
  // 1024 bytes, so 123456 kB gives 126,418,944.
  return std::stoull(status.substr(at + 6)) * 1024;  // "VmHWM:   123456 kB"
}

struct MeasuredConversion {
  Json answer;
  double seconds = 0;
  std::uint64_t peak_bytes = 0;
};

// One conversion in a program of its own, so its peak memory is the conversion's.
MeasuredConversion convert_measured(const TempAppFolder& app, const fs::path& input, const fs::path& output) {
  LiveCli cli(app.cli_options());
  // The clock starts once LiveCli is built, so the time runs from sending the request to receiving
  // the answer.
  const auto started = std::chrono::steady_clock::now();
  cli.call(1, "convert_subtitle_file", {{"inputPath", input.string()}, {"outputPath", output.string()}});
  MeasuredConversion measured;
  measured.answer = cli.wait_answer(1, std::chrono::seconds(300));
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Must be read while cli is still in scope, since the figures come from the running process.
  measured.peak_bytes = peak_memory(cli.pid());
  return measured;
}

// A picture as large as a PGS object may be, holding one row of ink across its whole width:
// far wider than any text line, it is left out instead of being read as a line hundreds of
// times wider than high.
TEST(OcrBoundedWork, ThinFullWidthRulesCostAboutWhatTextPicturesCost) {
  TempAppFolder app;
  TempDir work;
  std::vector<TimedSubtitle> film;
  // Twenty pictures, one every 2 seconds, each shown for 1.5 seconds. The rules below use the same
  // count and times, so the two runs differ only in their pictures.
  for (int i = 0; i < 20; ++i) film.push_back({{fmt::format("Line number {} of the film", i + 1)}, i * 2.0, i * 2.0 + 1.5});
  auto text = render_pgs_subtitles(film);
  ASSERT_TRUE(text) << text.error();
  write_file(work / "text.sup", *text);

  PgsImage rule;
  rule.bitmap = pgs_filled_bitmap(4096, 4096, 0);
  // Pixels are stored row by row, so row 2048 starts at index 2048 * 4096 = 8,388,608. The next
  // 4096 pixels get index 1, the white of the palette; the rest keep index 0.
  std::fill_n(rule.bitmap.indices.begin() + std::size_t{2048} * 4096, 4096, 1);
  rule.palette = {pgs_entry_for_rgb(1, 255, 255, 255)};
  PgsWriter rules;
  for (int i = 0; i < 20; ++i) rules.show(i * 2.0, rule, 0, 0).clear(i * 2.0 + 1.5);
  write_file(work / "rules.sup", rules.bytes());

  // The text pictures run first and must succeed, because their time and memory are the measure
  // for the rules.
  const MeasuredConversion normal = convert_measured(app, work / "text.sup", work / "text.srt");
  ASSERT_EQ(normal.answer["ok"]["success"], true) << json_text(normal.answer);
  const MeasuredConversion thin = convert_measured(app, work / "rules.sup", work / "rules.srt");
  // With every rule left out there is nothing to read, so this error shows that the pictures were
  // dropped and not misread as text.
  EXPECT_EQ(thin.answer["ok"]["error"], "OCR did not recognise any text in the subtitle images.")
      << json_text(thin.answer);

#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory makes every conversion several times larger (text pictures
  // peak above 600 MiB there), so the sanitizer build holds the rules to what text costs.
  EXPECT_LT(thin.peak_bytes, normal.peak_bytes + normal.peak_bytes / 2) << "text pictures: " << (normal.peak_bytes >> 20) << " MiB";
#else
  // The limit is fixed at 200 MiB, or 209,715,200 bytes; the text peak is printed only for
  // comparison.
  EXPECT_LT(thin.peak_bytes, std::uint64_t{200} << 20) << "text pictures: " << (normal.peak_bytes >> 20) << " MiB";
#endif
  // The time limit is relative, so it follows the speed of the machine: if the text takes 2
  // seconds, the rules must take less than 20.
  EXPECT_LT(thin.seconds, 10 * normal.seconds) << "text pictures: " << normal.seconds << " s";
}

// ---- VobSub ----

// A VobSub stop time counts 1024 ticks of 90 kHz, so ends come within 12 ms of the source's.
void expect_film_srt(const std::string& srt) {
  // A fatal failure here returns from this helper only; the calling test goes on.
  auto cues = read_srt_text(srt);
  ASSERT_TRUE(cues) << cues.error();
  ASSERT_EQ(cues->size(), kFilm.size()) << srt;
  for (std::size_t i = 0; i < kFilm.size(); ++i) {
    EXPECT_EQ((*cues)[i].text, kFilm[i].lines[0]);
    EXPECT_EQ((*cues)[i].start_ms, std::llround(kFilm[i].start * 1000));
    // 1024 / 90,000 of a second is about 11.4 ms, hence 12. Starts are compared exactly, for
    // instance 5.25 s with 5250 ms.
    EXPECT_NEAR(static_cast<double>((*cues)[i].end_ms), kFilm[i].end * 1000, 12);
  }
}

class VobSubConvertCli : public OcrConvertCli {
 protected:
  void SetUp() override {
    // The base SetUp must come first, as it writes the SUP from which the pair is made.
    OcrConvertCli::SetUp();
    auto idx = vobsub_fixtures::make_vobsub_pair(work_.path(), "film", read_file(film_));
    ASSERT_TRUE(idx) << idx.error();
    idx_ = *idx;
    // The SUP has served its purpose; without it a conversion in this folder has just the pair to
    // read.
    fs::remove(film_);
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path())) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path idx_;
};

TEST_F(VobSubConvertCli, TheSubWithItsIdxAndTheIdxItselfGiveTheTextsAtTheirTimes) {
  // The index as some tools write it, without a space after the comma: repaired in a copy.
  std::string index = read_file(idx_);
  // Each pass turns one ", filepos" into ",filepos", which no longer matches, so the loop ends
  // when all are changed.
  for (std::size_t at = index.find(", filepos"); at != std::string::npos; at = index.find(", filepos"))
    index.erase(at + 1, 1);
  write_file(idx_, index);
  const fs::path from_sub = work_ / "out" / "from-sub.srt", from_idx = work_ / "out" / "from-idx.srt";
  fs::create_directories(from_sub.parent_path());
  // Taken after "out" is created. The listing does not go into subfolders, so SRT files written to
  // "out" do not change it.
  const std::vector<std::string> before = listing();

  LiveCli cli(app_.cli_options());
  const Json first = convert(cli, 1, work_ / "film.sub", from_sub);
  ASSERT_TRUE(first.contains("ok")) << json_text(first);
  EXPECT_EQ(first["ok"]["success"], true) << json_text(first);
  EXPECT_EQ(first["ok"]["subtitle_count"], 3);
  expect_film_srt(read_file(from_sub));
  // The ".sub" was given, yet the events name the ".idx": the program moves from one to the other
  // before it reports progress.
  for (const Json& payload : progress(cli.lines())) EXPECT_EQ(payload["inputPath"], idx_.string());
  EXPECT_EQ(progress(cli.lines())[1]["message"], "OCR models ready — opening VobSub…");

  const Json second = convert(cli, 2, idx_, from_idx);
  ASSERT_TRUE(second.contains("ok")) << json_text(second);
  expect_film_srt(read_file(from_idx));
  EXPECT_EQ(listing(), before);  // the source folder is never written
  // The repaired copy of the index must not stay behind in the application's temp folder.
  EXPECT_TRUE(!fs::exists(app_.data_path("temp")) || fs::is_empty(app_.data_path("temp")));
}

TEST_F(VobSubConvertCli, TwoConversionsOfOnePairAtOnceBothSucceed) {
  LiveCli cli(app_.cli_options());
  // Both requests are sent before either answer is awaited, so the second does not wait for the
  // first to finish. Each has its own output, but they share the index and the ".sub".
  for (int id : {1, 2})
    cli.call(id, "convert_subtitle_file",
             {{"inputPath", idx_.string()}, {"outputPath", (work_ / ("out" + std::to_string(id) + ".srt")).string()}});
  for (int id : {1, 2}) {
    const Json answer = cli.wait_answer(id, std::chrono::seconds(120));
    ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
    EXPECT_EQ(answer["ok"]["success"], true) << json_text(answer);
    expect_film_srt(read_file(work_ / ("out" + std::to_string(id) + ".srt")));
  }
}

// An index of 100,000 lines naming the first two sub-pictures in turn: the lines are bounded by
// what the ".sub" can hold, and each of the two is read once, so the conversion takes seconds.
TEST_F(VobSubConvertCli, AHugeIndexOverTwoSubPicturesIsBoundedAndReadsEachOnce) {
  const std::string index = read_file(idx_);
  const std::size_t first_line = index.find("timestamp:");
  ASSERT_NE(first_line, std::string::npos) << index;
  std::vector<std::string> positions;
  // Collects the first two file positions as text: "filepos:" is 8 characters long, and the value
  // runs to the end of its line.
  for (std::size_t at = index.find("filepos:"); at != std::string::npos && positions.size() < 2;
       at = index.find("filepos:", at + 1))
    positions.push_back(std::string(trim(std::string_view(index).substr(at + 8, index.find('\n', at) - at - 8))));
  ASSERT_EQ(positions.size(), 2u);
  std::string huge = index.substr(0, first_line);
  // One line per second, with the two positions alternating: i = 3661 gives 01:01:01:000 and the
  // second position.
  for (int i = 0; i < 100000; ++i)
    huge += fmt::format("timestamp: {:02}:{:02}:{:02}:000, filepos: {}\n", i / 3600, i / 60 % 60, i % 60,
                        positions[i % 2]);
  write_file(idx_, huge);
  const std::uintmax_t sub_bytes = fs::file_size(work_ / "film.sub");

  LiveCli cli(app_.cli_options());
  const Json answer = convert(cli, 1, idx_, work_ / "huge.srt");
  ASSERT_TRUE(answer.contains("ok")) << "no answer in two minutes";
  ASSERT_EQ(answer["ok"]["success"], true) << json_text(answer);
  auto cues = read_srt_text(read_file(work_ / "huge.srt"));
  ASSERT_TRUE(cues) << cues.error();
  // More than two cues means that repeated positions still give cues of their own.
  EXPECT_GT(cues->size(), 2u);
  // At most one cue for every 18 bytes: a ".sub" of 36,000 bytes would allow 2,000.
  EXPECT_LE(cues->size(), sub_bytes / 18);
  // Even cues show the first sentence and odd ones the second. ASSERT stops at the first mismatch
  // instead of reporting thousands.
  for (std::size_t i = 0; i < cues->size(); ++i) ASSERT_EQ((*cues)[i].text, kFilm[i % 2].lines[0]) << i;
}

TEST_F(VobSubConvertCli, PairsWithoutPicturesOrWithoutTheSub) {
  const fs::path empty_idx = work_ / "empty.idx";
  // A header with its sixteen palette colours but no timestamp line, so the index is readable and
  // names no picture.
  write_file(empty_idx, "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\npalette: "
                        "000000, ffffff, 808080, 404040, 000000, 000000, 000000, 000000, "
                        "000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\nid: en, index: 0\n");
  write_file(work_ / "empty.sub", "");
  // Leaves film.idx without its partner; the error must name the path of the ".sub" that is gone.
  fs::remove(work_ / "film.sub");

  LiveCli cli(app_.cli_options());
  const Json empty = convert(cli, 1, empty_idx, work_ / "empty.srt");
  EXPECT_EQ(empty["ok"]["error"], "No subtitle frames found in VobSub file.") << json_text(empty);
  const Json lonely = convert(cli, 2, idx_, work_ / "lonely.srt");
  const std::string error = lonely["ok"]["error"];
  EXPECT_TRUE(error.starts_with("Failed to parse VobSub index: " + (work_ / "film.sub").string())) << error;
}

}  // namespace
}  // namespace quillora::testing
