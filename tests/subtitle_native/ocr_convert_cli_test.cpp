// Image subtitles converted through quillora-cli with the real OCR engine on the stand-in models:
// the answer, the SRT, the "ocr-progress" events in order and the provider label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "subtitle_native.h"
#include "ocr_fixtures.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/rendered_subtitles.h"
#include "testsupport/temp_dir.h"
#include "vobsub_fixtures.h"

namespace quillora::testing {
namespace {
namespace fs = std::filesystem;

// Expected both inside a progress message and as the status answer, so the tests need a build that
// runs the OCR on the CPU.
constexpr const char* kCpuLabel = "CPU (DirectML is not available in this build)";

// Source of the rendered pictures and of the expected times. Each entry has one line of text,
// which expect_film_srt relies on when it compares only the first.
const std::vector<TimedSubtitle> kFilm = {
    {{"Hello there"}, 1.0, 2.5},
    {{"Where are you going?"}, 3.0, 4.5},
    {{"See you tomorrow"}, 5.25, 7.0},
};
// The same three subtitles written out by hand, so a change to kFilm has to be repeated here. No
// line break follows the last text.
const char* kFilmSrt =
    "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n"
    "2\n00:00:03,000 --> 00:00:04,500\nWhere are you going?\n\n"
    "3\n00:00:05,250 --> 00:00:07,000\nSee you tomorrow";

// Gives each test its own app folder and work folder, so models, outputs and leftovers of one test
// cannot reach another.
class OcrConvertCli : public ::testing::Test {
 protected:
  // The models are in place before a test starts its LiveCli. A fatal failure here makes
  // GoogleTest skip the test body.
  void SetUp() override {
    ocr_fixtures::place_test_models(app_.data_path("ocr_models"));
    auto sup = render_pgs_subtitles(kFilm);
    ASSERT_TRUE(sup) << sup.error();
    // The upper-case extension makes these tests also cover recognising the format regardless of
    // case.
    film_ = work_ / "film.SUP";
    write_file(film_, *sup);
  }

  // The "ocr-progress" payloads among the lines, in order.
  static std::vector<Json> progress(const std::vector<Json>& lines) {
    std::vector<Json> out;
    // Answers such as {"id":1,"ok":null} share the stream and have no "event" key, so its presence
    // is tested before its value.
    for (const Json& line : lines)
      if (line.contains("event") && line["event"] == "ocr-progress") out.push_back(line["payload"]);
    return out;
  }

  // Sends the call and waits up to two minutes for the answer with this id, so ids must differ
  // within one LiveCli. A conversion that fails still answers under "ok", with success set to
  // false and the reason in error.
  Json convert(LiveCli& cli, int id, const fs::path& input, const fs::path& output) {
    cli.call(id, "convert_subtitle_file", {{"inputPath", input.string()}, {"outputPath", output.string()}});
    return cli.wait_answer(id, std::chrono::seconds(120));
  }

  TempAppFolder app_;
  TempDir work_;
  fs::path film_;
};

// The provider label is null until an engine has been set up, so the status is asked before and
// after the conversion through the same LiveCli.
TEST_F(OcrConvertCli, FilmSupBecomesSrtWithProgressInOrderAndTheLabelAfterwards) {
  LiveCli cli(app_.cli_options());
  cli.call(1, "get_ocr_ep_status");
  EXPECT_EQ(cli.wait_answer(1), (Json{{"id", 1}, {"ok", nullptr}}));

  const fs::path output = work_ / "film.srt";
  const Json answer = convert(cli, 2, film_, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(json_text(answer["ok"]),
            json_text(Json{{"success", true}, {"output_path", output.string()}, {"error", nullptr}, {"subtitle_count", 3}}));
  EXPECT_EQ(read_file(output), kFilmSrt);

  std::vector<std::string> messages;
  // The lines are read after the answer has arrived, when the progress events of the conversion
  // are already among them.
  for (const Json& payload : progress(cli.lines())) {
    EXPECT_EQ(payload["inputPath"], film_.string());
    EXPECT_EQ(payload.size(), 2u);
    messages.push_back(payload["message"]);
  }
  // The complete list is compared, so an extra, missing or reordered message fails.
  EXPECT_EQ(messages, (std::vector<std::string>{"Checking OCR models…", "OCR models ready — parsing SUP…",
                                                std::string("Initialising OCR engine (") + kCpuLabel + ")…",
                                                "Parsing PGS stream…"}));

  cli.call(3, "get_ocr_ep_status");
  EXPECT_EQ(cli.wait_answer(3), (Json{{"id", 3}, {"ok", kCpuLabel}}));
}

// The folder is not created on demand. The last progress message shows that the work got as far as
// parsing the stream, so the failure comes from writing and the count falls back to 0.
TEST_F(OcrConvertCli, AMissingOutputFolderFailsAfterRecognition) {
  LiveCli cli(app_.cli_options());
  const fs::path output = work_ / "no such folder" / "film.srt";
  const Json answer = convert(cli, 1, film_, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  EXPECT_EQ(answer["ok"]["success"], false);
  EXPECT_EQ(answer["ok"]["subtitle_count"], 0);
  EXPECT_EQ(answer["ok"]["output_path"], output.string());
  const std::string error = answer["ok"]["error"];
  EXPECT_TRUE(error.starts_with("Failed to write SRT: ")) << error;
  EXPECT_EQ(progress(cli.lines()).back()["message"], "Parsing PGS stream…");
}

// The input has no picture segments, so the conversion ends before there is anything to write; the
// old file must neither be emptied nor removed by then.
TEST_F(OcrConvertCli, AFailedConversionLeavesAnExistingOutputAsItWas) {
  const fs::path empty = work_ / "empty.sup";
  write_file(empty, "no segments in here");
  const fs::path output = work_ / "kept.srt";
  write_file(output, "1\n00:00:01,000 --> 00:00:02,000\nearlier work\n");
  LiveCli cli(app_.cli_options());
  const Json answer = convert(cli, 1, empty, output);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  EXPECT_EQ(answer["ok"]["error"], "No subtitle frames found in SUP file.");
  EXPECT_EQ(read_file(output), "1\n00:00:01,000 --> 00:00:02,000\nearlier work\n");
}

// ---- VobSub ----

// A VobSub stop time counts 1024 ticks of 90 kHz, so ends come within 12 ms of the source's.
void expect_film_srt(const std::string& srt) {
  auto cues = read_srt_text(srt);
  ASSERT_TRUE(cues) << cues.error();
  // Fatal, because the loop below indexes the cues by the length of kFilm.
  ASSERT_EQ(cues->size(), kFilm.size()) << srt;
  for (std::size_t i = 0; i < kFilm.size(); ++i) {
    EXPECT_EQ((*cues)[i].text, kFilm[i].lines[0]);
    EXPECT_EQ((*cues)[i].start_ms, std::llround(kFilm[i].start * 1000));
    // 1024 / 90000 s is about 11.4 ms, hence the margin of 12. Starts are not stored in such steps
    // and must match exactly.
    EXPECT_NEAR(static_cast<double>((*cues)[i].end_ms), kFilm[i].end * 1000, 12);
  }
}

// Turns the film of the base fixture into an .idx and .sub pair, so the base SetUp has to run
// first. The .sup is removed afterwards, which leaves the pair as the only source in the folder.
class VobSubConvertCli : public OcrConvertCli {
 protected:
  void SetUp() override {
    OcrConvertCli::SetUp();
    auto idx = vobsub_fixtures::make_vobsub_pair(work_.path(), "film", read_file(film_));
    ASSERT_TRUE(idx) << idx.error();
    idx_ = *idx;
    fs::remove(film_);
  }
  // Sorted because directory order is unspecified. It does not look into subfolders, so outputs
  // written to "out" leave the list unchanged.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path idx_;
};

TEST_F(VobSubConvertCli, TheSubWithItsIdxAndTheIdxItselfGiveTheTextsAtTheirTimes) {
  // The index as some tools write it, without a space after the comma: repaired in a copy.
  std::string index = read_file(idx_);
  // Erases the space after the comma. The changed spot no longer matches the search, so the loop
  // ends once every entry is done.
  for (std::size_t at = index.find(", filepos"); at != std::string::npos; at = index.find(", filepos"))
    index.erase(at + 1, 1);
  write_file(idx_, index);
  const fs::path from_sub = work_ / "out" / "from-sub.srt", from_idx = work_ / "out" / "from-idx.srt";
  // Created before the listing is taken; otherwise the folder itself would count as a change.
  fs::create_directories(from_sub.parent_path());
  const std::vector<std::string> before = listing();

  LiveCli cli(app_.cli_options());
  const Json first = convert(cli, 1, work_ / "film.sub", from_sub);
  ASSERT_TRUE(first.contains("ok")) << json_text(first);
  EXPECT_EQ(first["ok"]["success"], true) << json_text(first);
  EXPECT_EQ(first["ok"]["subtitle_count"], 3);
  expect_film_srt(read_file(from_sub));
  // The call named the .sub, yet progress is reported under the .idx path. This has to be checked
  // before the second conversion adds its own events.
  for (const Json& payload : progress(cli.lines())) EXPECT_EQ(payload["inputPath"], idx_.string());
  EXPECT_EQ(progress(cli.lines())[1]["message"], "OCR models ready — opening VobSub…");

  const Json second = convert(cli, 2, idx_, from_idx);
  ASSERT_TRUE(second.contains("ok")) << json_text(second);
  expect_film_srt(read_file(from_idx));
  EXPECT_EQ(listing(), before);  // the source folder is never written
  // Either the temp folder was never made or the repaired copy has been removed from it again.
  EXPECT_TRUE(!fs::exists(app_.data_path("temp")) || fs::is_empty(app_.data_path("temp")));
}

// Both calls are sent before either answer is awaited, so they can overlap. They read the same
// pair but write separate outputs, and each must give the full text.
TEST_F(VobSubConvertCli, TwoConversionsOfOnePairAtOnceBothSucceed) {
  LiveCli cli(app_.cli_options());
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

// An index without any picture entry is read and found empty. An index whose .sub is gone fails on
// opening, and the error names the missing .sub although the .idx was the input.
TEST_F(VobSubConvertCli, PairsWithoutPicturesOrWithoutTheSub) {
  const fs::path empty_idx = work_ / "empty.idx";
  write_file(empty_idx, "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\npalette: "
                        "000000, ffffff, 808080, 404040, 000000, 000000, 000000, 000000, "
                        "000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\nid: en, index: 0\n");
  write_file(work_ / "empty.sub", "");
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
