// The "extract-progress" payload shapes, the completion texts and the size-based estimate.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// Builds the context that the payload and sending tests share: window "main", video "/v/a.mkv" and
// track 4. A payload built from one such context can therefore be compared with an event sent
// through another, since only the host differs.
ExtractProgressContext context_for(Host* host) { return ExtractProgressContext{host, "main", "/v/a.mkv", 4}; }

// A payload next to the exact text it must serialise to. The text shows which keys are left out as
// well as which are present.
struct ShapeCase {
  std::string name;
  ExtractProgressPayload payload;
  std::string json;
};

class PayloadShapes : public ::testing::TestWithParam<ShapeCase> {};

// Comparing serialised text instead of chosen fields makes an extra key, a missing key or a
// different key order fail.
TEST_P(PayloadShapes, CarryOnlyTheirOwnKeys) { EXPECT_EQ(json_text(extract_progress_json(GetParam().payload)), GetParam().json); }

// The host is null because this context only builds expected payloads; the tests that send events
// make their own context with a recording host.
const ExtractProgressContext kContext = context_for(nullptr);

// The percentage is given by the caller in one row only. A notice carries 10 and a completion 100
// without being passed a number, while start and error have no percentage key at all.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PayloadShapes,
    ::testing::Values(
        ShapeCase{"Start", kContext.start("/o/a.srt", true),
                  R"({"video":"/v/a.mkv","track":4,"status":"extracting","output":"/o/a.srt","is_image_based":true})"},
        ShapeCase{"Percentage", kContext.percentage(45),
                  R"({"video":"/v/a.mkv","track":4,"status":"extracting","percentage":45})"},
        ShapeCase{"Notice", kContext.notice("Extracting ASS/SSA subtitle..."),
                  R"({"video":"/v/a.mkv","track":4,"status":"extracting","percentage":10,"message":"Extracting ASS/SSA subtitle..."})"},
        ShapeCase{"Completion", kContext.completion("/o/a.sup", true, "done"),
                  R"({"video":"/v/a.mkv","track":4,"status":"completed","percentage":100,"output":"/o/a.sup","is_image_based":true,"message":"done"})"},
        ShapeCase{"Error", kContext.error("FFmpeg error: boom"),
                  R"({"video":"/v/a.mkv","track":4,"status":"error","error":"FFmpeg error: boom"})"}),
    [](const auto& info) { return info.param.name; });

struct DoneCase {
  bool image;
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter in its output.
void PrintTo(const DoneCase& c, std::ostream* os) { *os << (c.image ? "image" : "text"); }

class CompletionTexts : public ::testing::TestWithParam<DoneCase> {};

// The output path ends in .sup for both rows, so the message can only follow from the flag and not
// from the file extension.
TEST_P(CompletionTexts, FollowTheImageFlag) {
  testing::RecordingHost host;
  extraction_done_message(context_for(&host), "/o/a.sup", GetParam().image);
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "extract-progress");
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].payload, extract_progress_json(kContext.completion("/o/a.sup", GetParam().image, GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CompletionTexts,
    ::testing::Values(DoneCase{true, "Extracted as an image-based subtitle. Convert it to text on the Convert screen."},
                      DoneCase{false, "Extracted successfully"}));

// The track number keeps its sign, so -1 gives "/films/a.mkv:-1".
TEST(ExtractJobKey, IsTheVideoAColonAndTheTrack) {
  EXPECT_EQ(extract_job_key("/films/a.mkv", 2), "/films/a.mkv:2");
  EXPECT_EQ(extract_job_key("/films/a.mkv", -1), "/films/a.mkv:-1");
}

// --- The estimate ----------------------------------------------------------------------------

struct SizeCase {
  std::uintmax_t bytes;
  std::int32_t percent;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class EstimateSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EstimateSizes, RiseWithTheLogarithmUpTo95) {
  EXPECT_EQ(estimated_extract_percent(GetParam().bytes), GetParam().percent);
}

// The rows fit 10 + 18 * ln(bytes / 1024), cut to a whole number and held between 10 and 95. For
// example, 10240 bytes is 10 KiB: 18 * 2.303 = 41.4, giving 51. The pair 115000 and 115116
// straddles the step from 94 to 95, and the last row shows that a huge file stays at 95.
INSTANTIATE_TEST_SUITE_P(Sizes, EstimateSizes,
                         ::testing::Values(SizeCase{1, 10}, SizeCase{500, 10}, SizeCase{1024, 10}, SizeCase{2048, 22},
                                           SizeCase{4096, 34}, SizeCase{10240, 51}, SizeCase{102400, 92},
                                           SizeCase{115000, 94}, SizeCase{115116, 95},
                                           SizeCase{std::uintmax_t{1} << 40, 95}));

// No size and size 0 both send nothing. 5120 bytes sends 38; its repeats and the smaller 4096 (34)
// and 100 (10) stay silent because the gate compares with the highest estimate sent, and 6000
// passes with 41.
TEST(EstimateGate, SendsOnlyWhenTheEstimateGrows) {
  ExtractEstimateGate gate;
  std::vector<std::optional<std::uintmax_t>> sizes = {std::nullopt, 0, 5120, 5120, 5120, 4096, 100, 6000, std::nullopt};
  std::vector<std::optional<std::int32_t>> sent;
  for (auto size : sizes) sent.push_back(gate.next(size));
  std::vector<std::optional<std::int32_t>> expected = {std::nullopt, std::nullopt, 38,          std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, 41,          std::nullopt};
  EXPECT_EQ(sent, expected);
}

// Waits until the host holds `count` events; false after the time limit.
bool wait_for_events(const testing::RecordingHost& host, std::size_t count, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The count is read before the deadline, so events that are already there succeed whatever the
  // limit.
  while (testing::extract_events(host).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The watched file gets `bytes` in one step, so the estimator never sees it half written.
void replace_with(const std::filesystem::path& watched, std::size_t bytes) {
  // The temporary file sits beside the watched one, so the rename stays within one file system and
  // replaces the target in a single step.
  auto next = watched.parent_path() / "next";
  testing::write_file(next, std::string(bytes, 'x'));
  std::filesystem::rename(next, watched);
}

TEST(Estimator, WatchesTheFileAndSendsNothingOnceStopped) {
  testing::TempDir dir;
  testing::RecordingHost host;
  auto watched = dir / "out.sup";
  ExtractProgressEstimator estimator(context_for(&host), watched, 5ms);
  replace_with(watched, 5120);
  // The second size may only be written once the first event has arrived; otherwise the estimator
  // could miss 5120 bytes and send 92 alone.
  ASSERT_TRUE(wait_for_events(host, 1));
  replace_with(watched, 102400);
  ASSERT_TRUE(wait_for_events(host, 2));
  estimator.stop();
  auto events = testing::extract_events(host);
  EXPECT_EQ(events, (std::vector<Json>{extract_progress_json(kContext.percentage(38)),
                                       extract_progress_json(kContext.percentage(92))}));
  // Stopped means joined: a file that grows now is no longer seen.
  replace_with(watched, 200000);
  // Ten polling intervals pass here. 200000 bytes would estimate to 95, above the 92 already sent,
  // so an estimator still running would have added a third event.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing::extract_events(host).size(), 2u);
}

}  // namespace
}  // namespace quillora
