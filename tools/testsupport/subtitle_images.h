#pragma once
// Small, valid image-subtitle payloads for tests: PGS display sets (as a Matroska
// S_HDMV/PGS block holds them: segments without the "PG" record header, from PgsWriter) and DVD SPU packets
// (as a Matroska S_VOBSUB block or a VobSub ".sub" holds them).
#include <cstdint>
#include <string>

namespace quillora::testing {

// A display set that shows a `width` x `height` rectangle of one colour, written by the PGS test
// writer: presentation composition, window, palette, object and end segments.
std::string pgs_display_set(std::uint16_t width = 64, std::uint16_t height = 8);
// The display set that clears the screen again: a composition without objects and the end.
std::string pgs_clear_set();

// An SPU packet that shows a 4x2 rectangle and hides it after `duration_ms`.
std::string dvd_spu_packet(std::uint32_t duration_ms);

// The ".idx" header lines a VobSub track carries as CodecPrivate (size and palette).
std::string vobsub_idx_header();

}  // namespace quillora::testing
