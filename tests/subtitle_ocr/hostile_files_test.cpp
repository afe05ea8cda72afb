// Subtitle files that are not what they claim to be: devices, pipes, the input as its own
// output, and a write that fails part way. Each must answer at once with a reason and leave the
// files that were there as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>

#include "subtitle_ocr.h"
#include "testsupport/temp_dir.h"
#include "text_conversion.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kAss =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\n";

// Runs `call` on its own thread and fails the test when it has not answered within 5 s.
template <typename Call>
auto answered_in_time(Call call) {
  auto answer = std::async(std::launch::async, call);
  EXPECT_EQ(answer.wait_for(5s), std::future_status::ready) << "the call is still waiting";
  return answer.get();
}

struct NotAFileCase {
  const char* name;
  bool fifo;  // a named pipe made in the test folder, else /dev/zero through a ".srt" link
};

class NotARegularFile : public ::testing::TestWithParam<NotAFileCase> {
 protected:
  // The path of the device or pipe, named like a subtitle file.
  std::string make_input() {
    std::string path = (dir_ / "input.srt").string();
    if (GetParam().fifo) {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", path);
    }
    return path;
  }
  testing::TempDir dir_;
};

TEST_P(NotARegularFile, EveryReaderAnswersAtOnceWithTheReason) {
  const std::string input = make_input();
  const std::string output = (dir_ / "out.srt").string();

  auto parsed = answered_in_time([&] { return parse_subtitle_native(input); });
  EXPECT_FALSE(parsed.success);
  EXPECT_EQ(parsed.error, "Failed to read file: not a regular file");

  auto converted = answered_in_time([&] { return convert_subtitle_file(testing::text_only_conversion(), input, output); });
  EXPECT_FALSE(converted.success);
  EXPECT_EQ(converted.error, "Failed to read file: not a regular file");
  EXPECT_FALSE(fs::exists(output));

  // Without an extension the format comes from the content, which cannot be read: the name
  // alone answers.
  std::string bare = (dir_ / "input").string();
  fs::rename(input, bare);
  auto detected = answered_in_time([&] { return detect_subtitle_format_native(bare); });
  EXPECT_FALSE(detected.native_support);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotARegularFile,
                         ::testing::Values(NotAFileCase{"dev_zero_link", false}, NotAFileCase{"named_pipe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileConvert, APipeAsTheOutputIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  const std::string input = (dir / "film.ass").string(), output = (dir / "out.srt").string();
  testing::write_file(input, kAss);
  ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
  auto converted = answered_in_time([&] { return convert_subtitle_file(testing::text_only_conversion(), input, output); });
  EXPECT_FALSE(converted.success);
  EXPECT_EQ(converted.error, "Failed to write output file: not a regular file");
}

// A character device made in the test's folder (where the system allows it) is refused as an
// output like a pipe, and stays a device.
TEST(HostileConvert, ADeviceAsTheOutputIsRefusedAndKept) {
  testing::TempDir dir;
  const std::string input = (dir / "film.ass").string(), output = (dir / "out.srt").string();
  testing::write_file(input, kAss);
  if (::mknod(output.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device here";
  auto converted = convert_subtitle_file(testing::text_only_conversion(), input, output);
  EXPECT_FALSE(converted.success);
  EXPECT_EQ(converted.error, "Failed to write output file: not a regular file");
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(output)));
}

// An output that is a link is written through to the file it leads to, and stays a link.
TEST(HostileConvert, ALinkedOutputIsWrittenThroughAndStaysALink) {
  testing::TempDir dir;
  const std::string input = (dir / "film.ass").string(), output = (dir / "out.srt").string();
  testing::write_file(input, kAss);
  testing::write_file(dir / "kept/real.srt", "old");
  fs::create_symlink("kept/real.srt", output);
  auto converted = convert_subtitle_file(testing::text_only_conversion(), input, output);
  ASSERT_TRUE(converted.success) << converted.error.value_or("");
  EXPECT_TRUE(fs::is_symlink(output));
  EXPECT_EQ(testing::read_file(dir / "kept/real.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
}

TEST(HostileConvert, TheInputAsItsOwnOutputIsRefusedAndKept) {
  testing::TempDir dir;
  const std::string input = (dir / "film.ass").string();
  testing::write_file(input, kAss);
  fs::create_symlink(input, dir / "link.srt");
  fs::create_hard_link(input, dir / "hard.srt");
  for (const std::string& output :
       {input, (dir / "link.srt").string(), (dir / "hard.srt").string(), (dir / "." / "film.ass").string()}) {
    auto converted = convert_subtitle_file(testing::text_only_conversion(), input, output);
    EXPECT_FALSE(converted.success) << output;
    EXPECT_EQ(converted.error,
              "The output is the input file itself; choose another name so that the input is not overwritten.");
  }
  EXPECT_EQ(testing::read_file(input), kAss);
}

// A write that the system stops part way (here the file-size limit) leaves the earlier output
// whole and no temporary file beside it.
TEST(HostileConvert, AFailedWriteKeepsTheEarlierOutput) {
  testing::TempDir dir;
  const std::string input = (dir / "film.ass").string(), output = (dir / "out.srt").string();
  std::string big = kAss;
  for (int i = 0; i < 2000; ++i) big += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A line of some length\n";
  testing::write_file(input, big);
  testing::write_file(output, "the earlier output\n");

  auto limited = std::async(std::launch::async, [&] {
    // The limit and the ignored signal hold for the whole process: run on a thread and restore.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{4096, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = convert_subtitle_file(testing::text_only_conversion(), input, output);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    return result;
  });
  auto converted = limited.get();
  EXPECT_FALSE(converted.success);
  EXPECT_TRUE(converted.error && converted.error->starts_with("Failed to write output file: ")) << *converted.error;
  EXPECT_EQ(testing::read_file(output), "the earlier output\n");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

}  // namespace
}  // namespace quillora
