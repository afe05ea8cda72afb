/*
 * Tests how output lines of the form "start -- end: text" become timed segments and a percentage
 * of audio done. Line parsing is tested by itself first, then the percentage over several chunks,
 * then both together through AsrOutputReport, where the end of a segment moves the ChunkProgress
 * it shares with the test. Reported collects the percentages sent, and the last test uses it to
 * check that they only rise while four threads report at once.
 */
#include "sherpa/asr_output.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>


namespace quillora {
namespace {


struct LineCase {
  std::string line;
  // Empty when the line is not a result, which includes a line with valid times but no text.
  std::optional<AsrSegment> expected;
};

class ParseAsrLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseAsrLineTest, ReadsResultLines) { EXPECT_EQ(parse_asr_line(GetParam().line), GetParam().expected); }

// Only the first colon after the times separates the text, so "1 -- 2: a: b" keeps "a: b". Equal
// start and end times are accepted, an end before the start is not.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseAsrLineTest,
    ::testing::Values(LineCase{"12.34 -- 15.6: Hello there", AsrSegment{"Hello there", 12.34, 15.6}},
                      LineCase{"0.000 -- 3.520:  padded text  ", AsrSegment{"padded text", 0.0, 3.52}},
                      LineCase{"1 -- 2: a: b", AsrSegment{"a: b", 1, 2}},
                      LineCase{"2.0 -- 2.0: same", AsrSegment{"same", 2, 2}},
                      LineCase{"1.0 -- 2.0:", std::nullopt}, LineCase{"1.0 -- 2.0:   ", std::nullopt},
                      LineCase{"1.0 -- 2.0:    \t", std::nullopt}, LineCase{"2.0 -- 1.0: x", std::nullopt},
                      LineCase{"a -- 2: x", std::nullopt}, LineCase{"1 - 2: x", std::nullopt},
                      LineCase{"nan -- 2: x", std::nullopt},
                      LineCase{"Started! Number of threads: 4", std::nullopt},
                      LineCase{"Elapsed seconds: 1.234", std::nullopt}));

std::vector<AudioChunk> chunks_of(std::vector<double> durations) {
  std::vector<AudioChunk> chunks;
  // Chunks lie end to end: durations 30 and 20 give offsets 0 and 30.
  double offset = 0;
  for (double d : durations) {
    chunks.push_back(AudioChunk{"c.wav", {}, offset, d});
    offset += d;
  }
  return chunks;
}

// The percentages a ChunkProgress reported, in the order it reported them.
struct Reported {
  std::mutex mutex;
  std::vector<std::int32_t> percents;
  // The callback keeps a pointer to this object, so a Reported must outlive the ChunkProgress that
  // calls it.
  ChunkPercentReport report() {
    return [this](std::int32_t percent) {
      std::lock_guard lock(mutex);
      percents.push_back(percent);
    };
  }
};

struct Report {
  std::size_t chunk;
  double seconds;
};

struct ProgressCase {
  std::string name;
  std::vector<double> durations;
  std::vector<Report> reports;
  std::vector<std::int32_t> expected;
};

class ChunkProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ChunkProgressTest, SendsTheWholePercentageOverAllChunks) {
  const auto& c = GetParam();
  Reported reported;
  ChunkProgress progress(chunks_of(c.durations), reported.report());
  for (const auto& r : c.reports) update_chunk_progress(progress, r.chunk, r.seconds);
  EXPECT_EQ(reported.percents, c.expected);
}

// The percentage is the seconds done over the total: 30 of 100 s gives 30, and 10 s more from the
// other chunk gives 40. The full 100 s is sent as 99.
INSTANTIATE_TEST_SUITE_P(
    Reports, ChunkProgressTest,
    ::testing::Values(ProgressCase{"TwoChunksEndingStopAt99", {60, 40}, {{0, 30}, {1, 10}, {0, 60}, {1, 40}}, {30, 40, 70, 99}},
                      ProgressCase{"ReportBeyondTheChunkCountsOnlyItsDuration", {10, 90}, {{0, 500}}, {10}},
                      ProgressCase{"LowerReportChangesNothing", {100}, {{0, 50}, {0, 20}, {0, 51}}, {50, 51}},
                      ProgressCase{"NoAudioSendsNothing", {0}, {{0, 5}}, {}},
                      ProgressCase{"UnknownChunkIsIgnored", {100}, {{3, 50}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(AsrOutputReport, SegmentsMoveByTheChunkOffsetAndOtherLinesAreKept) {
  Reported reported;
  auto chunks = chunks_of({30, 20});
  auto progress = std::make_shared<ChunkProgress>(chunks, reported.report());
  // The 30.0 is the offset of chunk 1, so a start of 12.34 becomes 42.34.
  AsrOutputReport report(progress, 1, 30.0);
  for (const char* line : {"Started!\r", "12.34 -- 15.6: Hello there\r", "1.0 -- 2.0:", "caf\xe9 -- x"}) {
    report.on_line(line);
  }
  ASSERT_EQ(report.segments().size(), 1u);
  EXPECT_EQ(report.segments()[0].text, "Hello there");
  EXPECT_DOUBLE_EQ(report.segments()[0].start, 42.34);
  EXPECT_DOUBLE_EQ(report.segments()[0].end, 45.6);
  // The byte e9 alone is not valid UTF-8 and becomes U+FFFD; the carriage returns are dropped.
  EXPECT_EQ(report.other_lines(), (std::vector<std::string>{"Started!", "1.0 -- 2.0:", "caf\xEF\xBF\xBD -- x"}));
  // Progress takes the end within the chunk, 15.6 s, not the moved time; of 50 s that is 31.2 %,
  // sent as 31.
  EXPECT_EQ(progress->done_ms[1].load(), 15600u);
  EXPECT_EQ(reported.percents, (std::vector<std::int32_t>{31}));
}

TEST(ChunkProgress, ReadersOfManyChunksNeverSendAPercentageTwiceOrOutOfOrder) {
  Reported reported;
  ChunkProgress progress(chunks_of({100, 100, 100, 100}), reported.report());
  std::vector<std::thread> readers;
  for (std::size_t chunk = 0; chunk < 4; ++chunk) {
    readers.emplace_back([&, chunk] {
      for (int s = 1; s <= 100; ++s) update_chunk_progress(progress, chunk, s);
    });
  }
  // Joining first lets the list be read below without its mutex.
  for (auto& t : readers) t.join();
  auto percentages = reported.percents;
  ASSERT_FALSE(percentages.empty());
  for (std::size_t i = 1; i < percentages.size(); ++i) EXPECT_GT(percentages[i], percentages[i - 1]);
  EXPECT_EQ(percentages.back(), 99);
}

}  // namespace
}  // namespace quillora
