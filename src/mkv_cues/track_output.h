#pragma once
// From cued blocks to the track's output files: block times in milliseconds or 90 kHz units
// (128-bit arithmetic, so no tick count or timestamp scale can overflow them), the writer of
// the track's kind, and the files themselves.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "mkv_cues/blocks.h"
#include "mkv_cues/index.h"
#include "mkv_cues/writers.h"

namespace quillora::mkv {

// ticks × scale / 1,000,000 rounded toward zero; beyond the signed 64-bit range it saturates.
std::int64_t ticks_to_ms(__int128 ticks, std::uint64_t timestamp_scale);

// The PGS presentation time: nanoseconds × 90,000 / 10^9 rounded to the nearest unit (halves
// up), cut to its low 32 bits. A time before 0 gives 0.
std::uint32_t pgs_presentation_time(std::int64_t time, std::uint64_t timestamp_scale);

// The block's time in ticks: its cluster's timestamp plus its relative time, saturating at
// the signed 64-bit range.
std::int64_t block_time(std::uint64_t cluster_timestamp, std::int16_t relative_time);

// The bytes of the output: one file, or for VobSub the ".sub" with its ".idx".
struct TrackFiles {
  std::string bytes;  // Pgs, SubRip, Ass
  VobSubFiles vobsub;
};

// The blocks through the writer of the index's track kind. Errors: "A text subtitle has no
// duration." and the writers' own.
Result<TrackFiles> render_track(const MatroskaIndex& index, const std::vector<CuedBlock>& blocks);

// Writes the output to `output_path` (VobSub: the ".idx" beside it first). `stop` is checked
// right before each file: once set, nothing more is written and the answer is "stopped".
Status write_track_files(MkvextractOutputKind kind, const std::filesystem::path& output_path, const TrackFiles& files,
                         const std::atomic<bool>& stop);

}  // namespace quillora::mkv
