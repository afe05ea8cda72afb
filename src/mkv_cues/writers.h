#pragma once
// The track writers: the blocks of one subtitle track, in file order, as a VobSub pair, an
// ASS script, a SubRip text or a PGS ".sup" stream. They work in memory; the output files
// are written at the end, straight to their final paths.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "subtitle_formats.h"

namespace quillora::mkv {

struct VobSubBlock {
  std::int64_t time_ms = 0;
  std::string data;  // one SPU packet
};

struct VobSubFiles {
  std::string sub;  // MPEG-2 program stream of 2048-byte packs
  std::string idx;  // index text
};

// The ".idx" names the track's language by its two-letter id ("ger" gives "de"), or "--".
VobSubFiles write_vobsub_from_blocks(std::string_view codec_private, std::string_view language,
                                     const std::vector<VobSubBlock>& blocks);

// The two-letter id of a three-letter language code, or "--".
std::string_view vobsub_language_id(std::string_view language);

struct AssBlock {
  std::int64_t start_ms = 0;
  std::int64_t duration_ms = 0;
  std::string text;  // ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text
};

// Dialogue lines in ReadOrder under the header from CodecPrivate. Errors: "An ASS block has
// no read order.", "An ASS block has no layer.".
Result<std::string> write_ass_from_blocks(std::string_view codec_private, const std::vector<AssBlock>& blocks);

// SubRip text ending in a blank line (empty for no cues).
std::string write_srt_from_cues(const std::vector<TimedCue>& cues);

// Appends one block's PGS segments to `buffer` as "PG" records at presentation time `pts`
// (90 kHz). Errors: "A subtitle block ends inside a segment header.", "A subtitle block
// ends inside a segment.".
Status write_pgs_segments(std::string& buffer, std::uint32_t pts, std::string_view data);

// Writing the outputs: each file created or truncated and written whole, no temporary file.
// Failure: "Failed to write {path}: {system text}"; a file written before stays.
Status write_output_file(const std::filesystem::path& path, std::string_view bytes);
// The ".idx" (`sub_path` with the extension "idx") first, then the ".sub"; the ".sub" is not
// written when the ".idx" cannot be. When `stop` is given it is checked before each file:
// once set, nothing more is written and the answer is "stopped".
Status write_vobsub_files(const std::filesystem::path& sub_path, const VobSubFiles& files,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace quillora::mkv
