// The subtitle commands through quillora-cli: argument reading, answers and files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

// gtest builds a new fixture object for each test, so tests share neither the CLI home folder nor
// the folder for subtitle files. The CLI gets home_ as its home, while files in work_ reach it
// through the paths in the arguments.
class SubtitleCli : public ::testing::Test {
 protected:
  // Sends the calls as JSON lines and answers the replies by their id.
  std::map<std::string, Json> run(const std::vector<Json>& calls) {
    CliRun run = run_cli(cli_input(calls), cli_home(home_.path()));
    // An ASSERT_ macro can't be used here because the function returns a value. After a failed
    // process the replies are still collected, and the failure carries the end of stderr.
    EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
    std::map<std::string, Json> replies;
    // Numeric id 1 is stored under the key "1". A second reply with the same id would overwrite
    // the first, so the calls of one run need distinct ids; the order of the replies doesn't
    // matter.
    for (const auto& [id, line] : cli_answers(run.lines)) replies[json_text(id)] = line;
    return replies;
  }

  TempDir home_;
  TempDir work_;
};

TEST_F(SubtitleCli, ConcurrentContentParsesEachAnswerTheirOwnContent) {
  constexpr int kCalls = 24;
  std::vector<Json> calls;
  for (int i = 0; i < kCalls; ++i) {
    // Call 7 holds a cue from 00:00:07,000 to 00:00:07,500 with the text "call 7", so a swapped
    // answer shows in both the text and the start time. The seconds field allows values of i up to
    // 59.
    std::string content = fmt::format("1\n00:00:{:02},000 --> 00:00:{:02},500\ncall {}\n", i, i, i);
    calls.push_back({{"id", i}, {"cmd", "parse_subtitle_content_native"}, {"args", {{"content", content}}}});
  }
  auto replies = run(calls);
  // Checked before the lookups below, since operator[] on the map would add an empty entry for a
  // missing id.
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    const Json& ok = replies[std::to_string(i)]["ok"];
    ASSERT_TRUE(ok.is_object()) << json_text(replies[std::to_string(i)]);
    EXPECT_EQ(ok["success"], true);
    EXPECT_EQ(ok["format"], "srt");
    ASSERT_EQ(ok["subtitles"].size(), 1u);
    EXPECT_EQ(ok["subtitles"][0]["text"], fmt::format("call {}", i));
    EXPECT_EQ(ok["subtitles"][0]["startTime"], static_cast<double>(i));
  }
}

TEST_F(SubtitleCli, ConvertsAssFileToSrt) {
  std::string ass = (work_ / "episode.ass").string(), srt = (work_ / "episode.srt").string();
  // The later line stands first in the file, so the expected output also proves sorting by start
  // time. The third event is a drawing (\p1) and is dropped, which leaves a count of 2.
  write_file(ass,
             "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
             "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,{\\i1}Second\n"
             "Dialogue: 0,0:00:01.00,0:00:02.25,Default,,0,0,0,,{\\pos(10,10)}First\\Nline\n"
             "Dialogue: 0,0:00:01.00,0:00:09.00,Default,,0,0,0,,{\\p1}m 0 0 l 5 5\n");
  auto replies = run({{{"id", 1},
                       {"cmd", "convert_subtitle_file"},
                       {"args", {{"inputPath", ass}, {"outputPath", srt}}}}});
  // json_text quotes and escapes the path so that it fits into the JSON text; the doubled braces
  // are fmt's way to write single ones.
  EXPECT_EQ(replies["1"]["ok"],
            Json::parse(fmt::format(R"({{"success":true,"output_path":{},"error":null,"subtitle_count":2}})",
                                    json_text(srt))));
  // Centiseconds become milliseconds (02.25 gives 02,250), \N becomes a line break, \pos vanishes,
  // and the italic that was never switched off is closed at the end of its cue.
  EXPECT_EQ(read_file(srt),
            "1\n00:00:01,000 --> 00:00:02,250\nFirst\nline\n\n"
            "2\n00:00:04,000 --> 00:00:05,000\n<i>Second</i>\n");
}

TEST_F(SubtitleCli, ExportChecksEveryBlockAndAnswersSrtText) {
  // The index 9 doesn't reach the output: the cue is numbered 1 by its position.
  Json good = Json::array({{{"id", "a"}, {"index", 9}, {"startTime", 0.5}, {"endTime", 1}, {"text", "Hi"}}});
  Json bad = Json::array({{{"id", "a"}, {"index", 9}, {"startTime", 0.5}, {"text", "Hi"}}});
  // A block may also be an array, read in the order id, index, start, end, text; 3.25 seconds
  // becomes 00:00:03,250.
  Json positional = Json::parse(R"([["b", 1, 2, 3.25, "Yo"]])");
  auto replies = run({{{"id", 1}, {"cmd", "export_to_srt_native"}, {"args", {{"subtitles", good}}}},
                      {{"id", 2}, {"cmd", "export_to_srt_native"}, {"args", {{"subtitles", bad}}}},
                      {{"id", 3}, {"cmd", "export_to_srt_native"}, {"args", {{"subtitles", positional}}}}});
  EXPECT_EQ(replies["1"]["ok"], "1\n00:00:00,500 --> 00:00:01,000\nHi");
  // A malformed block is answered under "err", and the call after it in the same run still gets
  // its result.
  EXPECT_EQ(replies["2"]["err"],
            "invalid args `subtitles` for command `export_to_srt_native`: missing field `endTime`");
  EXPECT_EQ(replies["3"]["ok"], "1\n00:00:02,000 --> 00:00:03,250\nYo");
}

TEST_F(SubtitleCli, DetectionAndParseAnswerTheirRecords) {
  std::string vtt = (work_ / "talk.vtt").string();
  write_file(vtt, "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n");
  // The third path names a file that was never created. That failure arrives inside the "ok"
  // record, in its error field, and not as an "err" reply.
  auto replies = run({{{"id", 1}, {"cmd", "detect_subtitle_format_native"}, {"args", {{"path", vtt}}}},
                      {{"id", 2}, {"cmd", "parse_subtitle_native"}, {"args", {{"path", vtt}}}},
                      {{"id", 3}, {"cmd", "parse_subtitle_native"}, {"args", {{"path", (work_ / "x.txt").string()}}}}});
  EXPECT_EQ(replies["1"]["ok"], Json::parse(R"({"format":"vtt","confidence":"high","nativeSupport":true})"));
  const Json& parsed = replies["2"]["ok"];
  EXPECT_EQ(parsed["success"], true);
  EXPECT_EQ(parsed["subtitles"][0]["text"], "Hello");
  EXPECT_EQ(replies["3"]["ok"]["error"], "Failed to read file: No such file or directory");
}

}  // namespace
}  // namespace quillora::testing
