/*
 * Turns the cued blocks of one track into the bytes of its output and passes those on to be
 * written. render_track picks the writer by track kind; the text kinds also need a duration, from
 * the block or the track's default, while PGS and VobSub use the start time alone. Times stay in
 * ticks until a writer needs milliseconds or 90 kHz units, and the conversions go through 128-bit
 * values. The kind also decides which member of TrackFiles is filled, so write_track_files must be
 * given the same kind that was rendered.
 */
#include "mkv_cues/track_output.h"

#include <limits>
#include <optional>

#include "core/text.h"

namespace quillora::mkv {
namespace {

constexpr unsigned __int128 kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();

std::int64_t saturate(__int128 value) {
  if (value > kMaxTime) return kMaxTime;
  if (value < kMinTime) return kMinTime;
  return static_cast<std::int64_t>(value);
}

// Text of a SubRip block: line ends as "\n", no line end at its end.
std::string subrip_text(std::string_view data) {
  std::string decoded = lossy_utf8(data);
  std::string text;
  text.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped; a lone one stays. "Hi\r\nyou\r\n" becomes
    // "Hi\nyou\n" here and "Hi\nyou" after the loop below, which matters because the SubRip writer
    // adds its own blank line after each block.
    if (decoded[i] == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n') continue;
    text.push_back(decoded[i]);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> render_pgs(const MatroskaIndex& index, const std::vector<CuedBlock>& blocks) {
  std::string sup;
  for (const CuedBlock& block : blocks) {
    // All segments of a block get the same presentation time. A malformed block fails the whole
    // track, and the records gathered so far are dropped.
    auto written = write_pgs_segments(sup, pgs_presentation_time(block.time, index.timestamp_scale), block.data);
    if (!written) return fail(written.error());
  }
  return sup;
}

Result<std::string> render_subrip(const MatroskaIndex& index, const std::vector<CuedBlock>& blocks,
                                  std::optional<std::uint64_t> default_ticks) {
  std::vector<TimedCue> cues;
  cues.reserve(blocks.size());
  for (const CuedBlock& block : blocks) {
    auto duration = block_duration(block, default_ticks);
    if (!duration) return fail(duration.error());
    // The end is added up in ticks and rounded once. With a scale of 500,000, a start of 3 and a
    // duration of 3 end at 6 ticks = 3 ms, where two rounded values would give 1 + 1 = 2 ms.
    // Widening the start first keeps the sum from overflowing.
    cues.push_back({ticks_to_ms(block.time, index.timestamp_scale),
                    ticks_to_ms(static_cast<__int128>(block.time) + *duration, index.timestamp_scale),
                    subrip_text(block.data)});
  }
  return write_srt_from_cues(cues);
}

Result<std::string> render_ass(const MatroskaIndex& index, const std::vector<CuedBlock>& blocks,
                               std::optional<std::uint64_t> default_ticks) {
  std::vector<AssBlock> lines;
  lines.reserve(blocks.size());
  for (const CuedBlock& block : blocks) {
    auto duration = block_duration(block, default_ticks);
    if (!duration) return fail(duration.error());
    lines.push_back({ticks_to_ms(block.time, index.timestamp_scale), ticks_to_ms(*duration, index.timestamp_scale),
                     lossy_utf8(block.data)});
  }
  return write_ass_from_blocks(index.track.codec_private, lines);
}

}  // namespace

std::int64_t ticks_to_ms(__int128 ticks, std::uint64_t timestamp_scale) {
  // On the magnitude, unsigned: rounding toward zero, and a product past 128 bits is far
  // beyond the 64-bit range anyway.
  bool negative = ticks < 0;
  // The negation is done in the unsigned type because the most negative 128-bit value has no
  // positive signed counterpart.
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(ticks) : static_cast<unsigned __int128>(ticks);
  constexpr unsigned __int128 kAll = ~static_cast<unsigned __int128>(0);
  // Tests by division whether the product would wrap, before multiplying. A scale of 0 skips the
  // test, which would divide by it, and gives 0 ms.
  if (timestamp_scale != 0 && magnitude > kAll / timestamp_scale) return negative ? kMinTime : kMaxTime;
  unsigned __int128 ms = magnitude * timestamp_scale / kNanosPerMilli;
  // Past this check the value fits the signed type, so the cast and the negation are exact.
  // Example: -3 ticks at a scale of 500,000 have a magnitude of 1,500,000 ns, which gives 1 and
  // then -1, not -2.
  if (ms > static_cast<unsigned __int128>(kMaxTime)) return negative ? kMinTime : kMaxTime;
  return negative ? -static_cast<std::int64_t>(ms) : static_cast<std::int64_t>(ms);
}

std::uint32_t pgs_presentation_time(std::int64_t time, std::uint64_t timestamp_scale) {
  // Must precede the cast below, which would turn a negative time into a huge positive one.
  if (time <= 0) return 0;
  // floor((ns × 9 + 50,000) / 100,000) with ns = time × scale, split so nothing overflows.
  unsigned __int128 ns = static_cast<unsigned __int128>(time) * timestamp_scale;
  // 1000 ticks at a scale of 1,000,000 are 10^9 ns: 10,000 × 9 = 90,000 units, one second. The
  // second term rounds the remainder: 5,555 ns give 99,995 / 100,000 = 0, 5,556 ns give 100,004 /
  // 100,000 = 1.
  unsigned __int128 units = ns / 100'000 * 9 + ((ns % 100'000) * 9 + 50'000) / 100'000;
  return static_cast<std::uint32_t>(units & 0xFFFFFFFFu);
}

std::int64_t block_time(std::uint64_t cluster_timestamp, std::int16_t relative_time) {
  // The relative time is signed, so a block may precede its cluster's timestamp: 1000 and -40 give
  // 960, and 10 and -40 give -30. Negative results are kept here; the PGS and VobSub paths raise
  // them to 0 later.
  return saturate(static_cast<__int128>(cluster_timestamp) + relative_time);
}

Result<TrackFiles> render_track(const MatroskaIndex& index, const std::vector<CuedBlock>& blocks) {
  std::optional<std::uint64_t> default_ticks;
  // Nanoseconds to whole ticks, rounded down: 2,000,000,000 at a scale of 1,000,000 gives 2000.
  // The scale must not be 0 when a default duration is set.
  if (index.track.default_duration) default_ticks = *index.track.default_duration / index.timestamp_scale;
  TrackFiles files;
  Result<std::string> text;
  switch (index.track.kind) {
    case MkvextractOutputKind::Pgs: text = render_pgs(index, blocks); break;
    case MkvextractOutputKind::SubRip: text = render_subrip(index, blocks, default_ticks); break;
    case MkvextractOutputKind::Ass: text = render_ass(index, blocks, default_ticks); break;
    // The VobSub writer returns its two files directly and reports no error, so this case leaves
    // before the check of `text`.
    case MkvextractOutputKind::VobSub: {
      std::vector<VobSubBlock> packets;
      packets.reserve(blocks.size());
      for (const CuedBlock& block : blocks) packets.push_back({ticks_to_ms(block.time, index.timestamp_scale), block.data});
      files.vobsub = write_vobsub_from_blocks(index.track.codec_private, index.track.language, packets);
      return files;
    }
  }
  if (!text) return fail(text.error());
  files.bytes = std::move(*text);
  return files;
}

Status write_track_files(MkvextractOutputKind kind, const std::filesystem::path& output_path, const TrackFiles& files,
                         const std::atomic<bool>& stop) {
  if (kind == MkvextractOutputKind::VobSub) return write_vobsub_files(output_path, files.vobsub, &stop);
  if (stop.load()) return fail("stopped");
  return write_output_file(output_path, files.bytes);
}

}  // namespace quillora::mkv
