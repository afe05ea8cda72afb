// From cued blocks to output: times in milliseconds and 90 kHz units, each kind through its
// writer, and the stop flag before each output file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mkv_cues/track_output.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Bounds that a signed 64-bit result is expected to clamp to. A time that leaves the range must
// come back as one of these two values rather than wrap to the opposite sign.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct MsCase {
  const char* name;
  // 128 bits wide because a start plus a duration can exceed 64 bits before it is converted;
  // narrowing this field would spoil the case with the large sum.
  __int128 ticks;
  std::uint64_t scale;
  std::int64_t ms;
};
// GoogleTest finds this overload through the namespace of its argument and shows the case name in
// a failure. Without it the struct would be printed as raw bytes.
void PrintTo(const MsCase& c, std::ostream* os) { *os << c.name; }

class TicksToMs : public ::testing::TestWithParam<MsCase> {};

// The result is ticks × scale nanoseconds divided by 1,000,000, with the fraction dropped: 1999 ×
// 1,000 ns is 1.999 ms and gives 1, and -1999 gives -1, where rounding down would give -2.
TEST_P(TicksToMs, RoundsTowardZeroAndSaturates) {
  EXPECT_EQ(ticks_to_ms(GetParam().ticks, GetParam().scale), GetParam().ms);
}

// At the largest scale the product stays just inside signed 128 bits, yet the quotient is still
// beyond 64 bits, so the clamp decides the result. The sum case is 27,670,116,110,564,327,422 ns,
// which fits after division and must not be clamped.
INSTANTIATE_TEST_SUITE_P(
    Times, TicksToMs,
    ::testing::Values(MsCase{"Milliseconds", 1234, 1'000'000, 1234},
                      MsCase{"Microsecond", 1'234'567, 1'000, 1234},
                      MsCase{"PositiveRoundsDown", 1999, 1'000, 1},
                      MsCase{"NegativeRoundsTowardZero", -1999, 1'000, -1},
                      MsCase{"NegativeMilliseconds", -10, 1'000'000, -10},
                      MsCase{"LargestTicksAtLargestScale", std::numeric_limits<std::int64_t>::max(),
                             std::numeric_limits<std::uint64_t>::max(), kMax},
                      MsCase{"SmallestTicksAtLargestScale", std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::uint64_t>::max(), kMin},
                      // A time plus a duration beyond 64 bits, as the SubRip end is computed.
                      MsCase{"SumBeyond64Bits",
                             static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) +
                                 std::numeric_limits<std::uint64_t>::max(),
                             1, 27'670'116'110'564},
                      MsCase{"ScaleOfOneNanosecond", 2'500'000, 1, 2}));

struct PtsCase {
  const char* name;
  std::int64_t time;
  std::uint64_t scale;
  std::uint32_t pts;
};
void PrintTo(const PtsCase& c, std::ostream* os) { *os << c.name; }

class PgsTime : public ::testing::TestWithParam<PtsCase> {};

// The value is time × scale × 9 / 100,000, rounded to nearest. One second is 10^9 ns, hence
// 90,000. Dropping the high bits comes after the rounding.
TEST_P(PgsTime, NinetyKilohertzHalvesUpLow32Bits) {
  EXPECT_EQ(pgs_presentation_time(GetParam().time, GetParam().scale), GetParam().pts);
}

// Negative times must become 0 before the cut to 32 bits; otherwise -40 ms, which is -3,600 units,
// would turn into 4,294,963,696. The wrapping case is 47,721,859 × 90 = 4,294,967,310.
INSTANTIATE_TEST_SUITE_P(
    Times, PgsTime,
    ::testing::Values(PtsCase{"OneSecond", 1000, 1'000'000, 90'000},
                      // 1 ns × 90,000 / 10^9 = 0.00009 → 0; 5,556 ns = 0.50004 → 1; 5,555 ns = 0.49995 → 0
                      PtsCase{"HalfUnitRoundsUp", 5'556, 1, 1},
                      PtsCase{"JustBelowHalfRoundsDown", 5'555, 1, 0},
                      PtsCase{"NegativeTimeIsZero", -40, 1'000'000, 0},
                      PtsCase{"MostNegativeTimeIsZero", kMin, 1'000'000, 0},
                      // 2^32 + 14 units at 90 kHz: the low 32 bits are kept.
                      PtsCase{"WrapsToLow32Bits", 47'721'859, 1'000'000, 14},
                      // (2^63 − 1) × (2^64 − 1) ns is far past 128 bits once multiplied by 9.
                      PtsCase{"LargestTimeAndScaleDoNotOverflow", kMax, std::numeric_limits<std::uint64_t>::max(),
                              773'781'308}));

// The offset is a signed 16-bit number, so 0xFFF6 means -10 and 1000 becomes 990. A block may
// therefore start before zero, and the negative time is passed on for the writers to clamp.
TEST(BlockTime, RelativeTimeIsSigned) {
  EXPECT_EQ(block_time(1000, static_cast<std::int16_t>(0xFFF6)), 990);
  EXPECT_EQ(block_time(0, -32768), -32768);
  EXPECT_EQ(block_time(std::numeric_limits<std::uint64_t>::max(), 5), kMax);  // saturates
}

// ---- Rendering by kind --------------------------------------------------------------

MatroskaIndex index_of(MkvextractOutputKind kind, std::optional<std::uint64_t> default_duration = std::nullopt,
                       std::uint64_t scale = 1'000'000) {
  // At the default scale one tick lasts 1,000,000 ns, so ticks read as milliseconds in the tests
  // that leave it alone. The default duration is in nanoseconds, not ticks.
  MatroskaIndex index;
  index.timestamp_scale = scale;
  index.track.kind = kind;
  index.track.default_duration = default_duration;
  return index;
}

CuedBlock block(std::int64_t time, std::string data, std::optional<std::uint64_t> duration = std::nullopt) {
  // The initialiser is positional and follows the member order of CuedBlock, duration first and
  // time last, which differs from the parameter order of this helper.
  return CuedBlock{duration, std::move(data), time};
}

TEST(RenderSubRip, BlockDurationGivesTheEnd) {
  auto files = render_track(index_of(MkvextractOutputKind::SubRip), {block(1234, "Hello", 2000)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes, "1\n00:00:01,234 --> 00:00:03,234\nHello\n\n");
}

// A blank line ends a SubRip cue, so the trailing line ends of the first text must go before the
// writer adds its own separator. The byte 0xFF can't occur in UTF-8 and is replaced by U+FFFD, the
// bytes EF BF BD.
TEST(RenderSubRip, TextLineEndsAreNormalised) {
  auto files = render_track(index_of(MkvextractOutputKind::SubRip),
                            {block(0, "One\r\nTwo\n\n", 1000), block(2000, "Bad \xFF byte", 500)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes,
            "1\n00:00:00,000 --> 00:00:01,000\nOne\nTwo\n\n"
            "2\n00:00:02,000 --> 00:00:02,500\nBad \xEF\xBF\xBD byte\n\n");
}

TEST(RenderSubRip, EndIsTheConvertedSumNotTheSumOfConversions) {
  // Ticks of 0.6 ms: 1 tick → 0 ms, 2 ticks → 1 ms; start 0 ms and end 1 ms, not 0 + 0.
  auto files = render_track(index_of(MkvextractOutputKind::SubRip, std::nullopt, 600'000), {block(1, "x", 1)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes, "1\n00:00:00,000 --> 00:00:00,001\nx\n\n");
}

// 40,000,000 ns at 1,000,000 ns per tick is 40 ticks, so the first cue ends at 140. The second
// block has a duration of 7, which takes precedence over the default and gives 507.
TEST(RenderSubRip, DefaultDurationOf40MsIs40Ticks) {
  auto files = render_track(index_of(MkvextractOutputKind::SubRip, 40'000'000), {block(100, "a"), block(500, "b", 7)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes, "1\n00:00:00,100 --> 00:00:00,140\na\n\n2\n00:00:00,500 --> 00:00:00,507\nb\n\n");
}

struct NoDurationCase {
  const char* name;
  MkvextractOutputKind kind;
  bool fails;
};
void PrintTo(const NoDurationCase& c, std::ostream* os) { *os << c.name; }

class NoDuration : public ::testing::TestWithParam<NoDurationCase> {};

TEST_P(NoDuration, FailsForTextOnly) {
  // ASS data needs a valid read order and layer, or the block would fail for another reason than
  // the one tested. The other kinds get empty data, which the PGS and VobSub writers accept.
  std::string data = GetParam().kind == MkvextractOutputKind::Ass ? "0,0,Default,,0,0,0,,Hi" : "";
  auto files = render_track(index_of(GetParam().kind), {block(100, data)});
  if (GetParam().fails) {
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), "A text subtitle has no duration.");
  } else {
    EXPECT_TRUE(files.has_value()) << files.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoDuration,
                         ::testing::Values(NoDurationCase{"SubRip", MkvextractOutputKind::SubRip, true},
                                           NoDurationCase{"Ass", MkvextractOutputKind::Ass, true},
                                           NoDurationCase{"Pgs", MkvextractOutputKind::Pgs, false},
                                           NoDurationCase{"VobSub", MkvextractOutputKind::VobSub, false}));

// In hundredths, the start of 1234 ms is 1.23 and the duration of 2000 ms is 2.00, and the end is
// their sum, 3.23. The read order 5 is left out of the line and the layer moves to the front.
TEST(RenderAss, DurationConvertedOnItsOwn) {
  MatroskaIndex index = index_of(MkvextractOutputKind::Ass);
  index.track.codec_private = "[Script Info]\r\nTitle: x\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, "
                              "MarginL, MarginR, MarginV, Effect, Text\r\n";
  auto files = render_track(index, {block(1234, "5,0,Default,,0,0,0,,Hello\r\n", 2000)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes,
            "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
            "Effect, Text\nDialogue: 0,0:00:01.23,0:00:03.23,Default,,0,0,0,,Hello\n");
}

// A record is "PG", the time as four big-endian bytes, four zero bytes and the segment: 13 bytes,
// so 26 for two. 1000 ms is 90,000, or 0x00015F90, and -5 ms is stamped 0. The explicit string
// lengths keep the embedded zero bytes.
TEST(RenderPgs, PresentationTimeFromTicks) {
  std::string segment("\x80\x00\x00", 3);  // an end segment
  auto files = render_track(index_of(MkvextractOutputKind::Pgs), {block(1000, segment), block(-5, segment)});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->bytes, std::string("PG\x00\x01\x5F\x90\0\0\0\0\x80\0\0" "PG\0\0\0\0\0\0\0\0\x80\0\0", 26));
}

TEST(RenderVobSub, TimesInMilliseconds) {
  MatroskaIndex index = index_of(MkvextractOutputKind::VobSub, std::nullopt, 100'000);  // 0.1 ms ticks
  index.track.language = "ger";
  // 12,345 ticks of 0.1 ms are 1234.5 ms, cut to 1234 before the index line is written. The three
  // data bytes still fill a whole 2048-byte pack.
  auto files = render_track(index, {block(12'345, "spu")});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_NE(files->vobsub.idx.find("id: de, index: 0\ntimestamp: 00:00:01:234, filepos: 000000000\n"),
            std::string::npos)
      << files->vobsub.idx;
  EXPECT_EQ(files->vobsub.sub.size(), 2048u);
}

// ---- Writing with the stop flag -----------------------------------------------------

struct StopCase {
  const char* name;
  MkvextractOutputKind kind;
  bool stopped;
  // Must be listed in sorted order, since the test sorts the directory entries before comparing.
  std::vector<const char*> files;  // what exists afterwards
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class WriteTrackFiles : public ::testing::TestWithParam<StopCase> {};

TEST_P(WriteTrackFiles, StoppedWritesNothing) {
  const StopCase& c = GetParam();
  TempDir dir;
  TrackFiles files;
  // Both kinds of content are filled in, so the files that appear depend on the kind and the flag,
  // not on which content happens to be present.
  files.bytes = "text";
  files.vobsub = {"sub bytes", "idx text"};
  // Set before the call and left alone, so the outcome doesn't depend on timing.
  std::atomic<bool> stop{c.stopped};
  fs::path output = dir / (c.kind == MkvextractOutputKind::VobSub ? "out.sub" : "out.srt");
  auto written = write_track_files(c.kind, output, files, stop);
  if (c.stopped) {
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "stopped");
  } else {
    EXPECT_TRUE(written.has_value()) << written.error();
  }
  std::vector<std::string> present;
  // Directory iteration has no defined order, hence the sort that follows. Listing the whole
  // directory also catches a file left behind under an unexpected name.
  for (const auto& entry : fs::directory_iterator(dir.path())) present.push_back(entry.path().filename().string());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, std::vector<std::string>(c.files.begin(), c.files.end()));
}

// One VobSub path yields two files, out.sub as named and out.idx derived from it. When stopped,
// neither may exist.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteTrackFiles,
    ::testing::Values(StopCase{"SubRip", MkvextractOutputKind::SubRip, false, {"out.srt"}},
                      StopCase{"SubRipStopped", MkvextractOutputKind::SubRip, true, {}},
                      StopCase{"VobSub", MkvextractOutputKind::VobSub, false, {"out.idx", "out.sub"}},
                      StopCase{"VobSubStopped", MkvextractOutputKind::VobSub, true, {}}));

}  // namespace
}  // namespace quillora::mkv
