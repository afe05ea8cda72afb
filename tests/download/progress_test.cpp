/*
 * Checks the numbers, the wording and the JSON that a running download reports. Two parameterised
 * suites feed byte counts to download_percentage and download_progress_message and compare the
 * result with a fixed value. The last test sends both kinds of report through a RecordingHost and
 * reads them back as JSON text, so it also covers how percentage and message are combined in one
 * event.
 */
#include <gtest/gtest.h>

#include "download.h"
#include "testsupport/recording_host.h"

namespace quillora {
namespace {

struct PercentCase {
  const char* label;
  std::uint64_t downloaded;
  std::uint64_t total;
  // With no range the result runs over the whole 0 to 100 scale. With a range it moves from the
  // first number to the second.
  std::optional<DownloadProgressRange> range;
  std::uint32_t expected;
};

class DownloadPercentage : public ::testing::TestWithParam<PercentCase> {};

TEST_P(DownloadPercentage, MapsBytesIntoTheRange) {
  const auto& c = GetParam();
  EXPECT_EQ(download_percentage(c.downloaded, c.total, c.range), c.expected);
}

// Results are cut down, not rounded: 999 of 1000 gives 99. A range scales the share, so half of
// {10, 50} is 10 + 0.5 * 40 = 30. A total of 0 means unknown: the value then grows with the bytes,
// 45 at 25,000,000, and holds at 90 from 50,000,000 on. Inside {4, 95} that 90 becomes 4 + 0.9 *
// 91 = 85.9, so 85.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPercentage,
    ::testing::Values(PercentCase{"quarter", 5'000'000, 20'000'000, std::nullopt, 25},
                      PercentCase{"nothing_yet", 0, 20'000'000, std::nullopt, 0},
                      PercentCase{"just_below_whole", 999, 1000, std::nullopt, 99},
                      PercentCase{"all", 1000, 1000, std::nullopt, 100},
                      PercentCase{"more_than_announced_stays_at_100", 3000, 1000, std::nullopt, 100},
                      PercentCase{"unknown_total_creeps", 25'000'000, 0, std::nullopt, 45},
                      PercentCase{"unknown_total_stops_at_90", 50'000'000, 0, std::nullopt, 90},
                      PercentCase{"unknown_total_long_after", 80'000'000, 0, std::nullopt, 90},
                      PercentCase{"half_in_10_to_50", 500, 1000, DownloadProgressRange{10, 50}, 30},
                      PercentCase{"half_in_70_to_80", 500, 1000, DownloadProgressRange{70, 80}, 75},
                      PercentCase{"empty_range", 1, 1000, DownloadProgressRange{96, 96}, 96},
                      PercentCase{"empty_range_at_end", 1000, 1000, DownloadProgressRange{96, 96}, 96},
                      PercentCase{"reversed_range_is_its_start", 500, 1000, DownloadProgressRange{50, 10}, 50},
                      PercentCase{"unknown_total_in_range", 90'000'000, 0, DownloadProgressRange{4, 95}, 85},
                      PercentCase{"over_announced_in_range", 3000, 1000, DownloadProgressRange{0, 45}, 45}),
    [](const auto& info) { return std::string(info.param.label); });

struct MessageCase {
  const char* label;
  // Replaces the word before the dots; without it the message starts with "Downloading".
  std::optional<std::string_view> label_text;
  std::uint64_t downloaded;
  std::uint64_t total;
  std::string expected;
};

class DownloadMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DownloadMessage, ShowsBinaryMegabytesWithOneDecimal) {
  const auto& c = GetParam();
  EXPECT_EQ(download_progress_message(c.label_text, c.downloaded, c.total), c.expected);
}

// One MB is 1,048,576 bytes here, so 5,000,000 bytes read 4.8 and not 5.0. An unknown total drops
// the part after the slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadMessage,
    ::testing::Values(MessageCase{"default_label", std::nullopt, 5'000'000, 20'000'000,
                                  "Downloading... 4.8 MB / 19.1 MB"},
                      MessageCase{"nothing_yet", std::nullopt, 0, 20'000'000, "Downloading... 0.0 MB / 19.1 MB"},
                      MessageCase{"unknown_total", std::nullopt, 25'000'000, 0, "Downloading... 23.8 MB"},
                      MessageCase{"own_label", "Downloading the speech runtime", 1'048'576, 2'097'152,
                                  "Downloading the speech runtime... 1.0 MB / 2.0 MB"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DownloadProgressEvents, CarryTheirKeysInOrder) {
  testing::RecordingHost host;
  report_download_progress(host, {"whisper-base", std::nullopt, DownloadProgressRange{10, 50}}, 500, 1000);
  emit_download_progress(host, "ffmpeg", "extracting", "Extracting FFmpeg...", 90);
  auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "download-progress");
  // The text is compared whole, so the key order counts too. 500 bytes round to 0.0 MB, while the
  // raw counts stay exact.
  EXPECT_EQ(json_text(events[0].payload),
            R"({"dependency":"whisper-base","status":"downloading","message":"Downloading... 0.0 MB / 0.0 MB",)"
            R"("percentage":30,"downloaded":500,"total":1000})");
  // An event emitted with a ready message has no byte counts, and the keys for them are left out,
  // not sent as null.
  EXPECT_EQ(json_text(events[1].payload),
            R"({"dependency":"ffmpeg","status":"extracting","message":"Extracting FFmpeg...","percentage":90})");
}

}  // namespace
}  // namespace quillora
