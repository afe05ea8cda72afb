// VobSub: the ".idx" text and the ".sub" MPEG-2 program stream, one SPU packet cut into
// DVD-sized packs per block.
#include <fmt/format.h>

#include <algorithm>

#include "core/text.h"
#include "mkv_cues/writers.h"

namespace quillora::mkv {
namespace {

struct LanguageId {
  std::string_view code;
  std::string_view id;
};

// Languages with two three-letter codes, such as "ger" and "deu", are listed under both, since a
// track may carry either.
constexpr LanguageId kLanguageIds[] = {
    {"eng", "en"}, {"dut", "nl"}, {"nld", "nl"}, {"ger", "de"}, {"deu", "de"}, {"fre", "fr"}, {"fra", "fr"},
    {"ita", "it"}, {"spa", "es"}, {"por", "pt"}, {"tur", "tr"}, {"swe", "sv"}, {"nor", "no"}, {"nob", "no"},
    {"nno", "no"}, {"dan", "da"}, {"fin", "fi"}, {"pol", "pl"}, {"cze", "cs"}, {"ces", "cs"}, {"slo", "sk"},
    {"slk", "sk"}, {"hun", "hu"}, {"rum", "ro"}, {"ron", "ro"}, {"gre", "el"}, {"ell", "el"}, {"rus", "ru"},
    {"ukr", "uk"}, {"bul", "bg"}, {"hrv", "hr"}, {"srp", "sr"}, {"slv", "sl"}, {"est", "et"}, {"lav", "lv"},
    {"lit", "lt"}, {"ice", "is"}, {"isl", "is"}, {"ara", "ar"}, {"heb", "he"}, {"per", "fa"}, {"fas", "fa"},
    {"hin", "hi"}, {"chi", "zh"}, {"zho", "zh"}, {"jpn", "ja"}, {"kor", "ko"}, {"tha", "th"}, {"vie", "vi"},
    {"ind", "id"}, {"may", "ms"}, {"msa", "ms"}, {"cat", "ca"}, {"baq", "eu"}, {"eus", "eu"}, {"glg", "gl"},
    {"wel", "cy"}, {"cym", "cy"}, {"gle", "ga"}, {"lat", "la"},
};

// A pack is 14 bytes of pack header, 6 bytes of PES start code and length, and 2028 bytes that the
// length counts. Of those, 3 flag bytes and the sub-stream byte leave 2024 for data, and the
// 5-byte presentation time in a block's first pack leaves 2019. The static_assert at the end holds
// the sum together.
constexpr std::size_t kPackSize = 2048;
constexpr std::size_t kFirstPayload = 2019;  // room left by the presentation time
constexpr std::size_t kLaterPayload = 2024;
// A padding packet takes at least 6 bytes, so a gap of 1 to 5 bytes can only be closed by stuffing
// inside the PES header.
constexpr std::size_t kMaxStuffing = 5;

std::string idx_timestamp(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  // 3,723,004 ms gives "01:02:03:004".
  return fmt::format("{:02}:{:02}:{:02}:{:03}", ms / 3'600'000, (ms % 3'600'000) / 60'000, (ms % 60'000) / 1000,
                     ms % 1000);
}

void put(std::string& out, std::initializer_list<std::uint64_t> bytes) {
  for (std::uint64_t b : bytes) out.push_back(static_cast<char>(b & 0xFF));
}

void put_u16(std::string& out, std::size_t value) { put(out, {value >> 8, value}); }

// Pack header with the system clock reference (base = pts, extension 0) and mux rate.
void put_pack_header(std::string& out, std::uint64_t pts) {
  put(out, {0x00, 0x00, 0x01, 0xBA});
  // The 33-bit base is spread over five bytes as bits 32-30, 29-28, 27-20, 19-15, 14-13, 12-5 and
  // 4-0, with the fixed marker bits set between them.
  put(out, {0x44 | ((pts >> 27) & 0x38) | ((pts >> 28) & 0x03), (pts >> 20) & 0xFF,
            ((pts >> 12) & 0xF8) | 0x04 | ((pts >> 13) & 0x03), (pts >> 5) & 0xFF, ((pts << 3) & 0xF8) | 0x04,
            0x01});
  put(out, {0x01, 0x89, 0xC3, 0xF8});
}

void put_pts(std::string& out, std::uint64_t pts) {
  // Bits 32-30, 29-22, 21-15, 14-7 and 6-0, with a marker bit closing the first, third and fifth
  // byte. A pts of 90,000 gives 21 00 05 BF 21.
  put(out, {0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, ((pts >> 14) & 0xFE) | 0x01, (pts >> 7) & 0xFF,
            ((pts << 1) & 0xFE) | 0x01});
}

// One pack: pack header, private-stream-1 PES packet with sub-stream 0x20, and a padding
// packet when the PES packet leaves room.
void put_pack(std::string& out, std::uint64_t pts, bool first, std::string_view payload) {
  std::size_t most = first ? kFirstPayload : kLaterPayload;
  // The payload must not exceed `most`, or the unsigned subtraction wraps; put_block cuts the data
  // to fit.
  std::size_t shortfall = most - payload.size();
  // A later pack with 2021 bytes is 3 short and gets 3 stuffing bytes, for a PES length of 2028.
  // With 2018 bytes it is 6 short, gets none, and an empty padding packet fills the gap.
  std::size_t stuffing = shortfall <= kMaxStuffing ? shortfall : 0;
  std::size_t header_data = (first ? 5 : 0) + stuffing;
  std::size_t pes_length = payload.size() + header_data + 4;

  put_pack_header(out, pts);
  put(out, {0x00, 0x00, 0x01, 0xBD});
  put_u16(out, pes_length);
  put(out, {0x81, first ? 0x80u : 0x00u, header_data});
  if (first) put_pts(out, pts);
  out.append(stuffing, '\xFF');
  out.push_back('\x20');
  out.append(payload);
  // The PES length is either 2028, a full pack, or at most 2022, so the subtraction cannot go
  // below 0. A first pack with 100 bytes has length 109 and 1913 padding bytes: 14 + 6 + 109 + 6 +
  // 1913 = 2048.
  if (pes_length <= 2027) {
    put(out, {0x00, 0x00, 0x01, 0xBE});
    put_u16(out, 2022 - pes_length);
    out.append(2022 - pes_length, '\xFF');
  }
}

void put_block(std::string& out, std::int64_t time_ms, std::string_view data) {
  // 90 kHz; only the low 33 bits reach the stream.
  std::uint64_t pts = static_cast<std::uint64_t>(std::max<std::int64_t>(time_ms, 0)) * 90;
  // 5000 bytes become packs of 2019, 2024 and 957, or 6144 bytes of stream. Empty data still makes
  // one pack, so every index entry has a pack to point at.
  std::size_t first = std::min(data.size(), kFirstPayload);
  put_pack(out, pts, true, data.substr(0, first));
  for (std::size_t at = first; at < data.size(); at += kLaterPayload)
    put_pack(out, pts, false, data.substr(at, kLaterPayload));
}

}  // namespace

std::string_view vobsub_language_id(std::string_view language) {
  for (const LanguageId& entry : kLanguageIds)
    if (entry.code == language) return entry.id;
  // The match is exact, so a code that already has two letters, such as "de", also ends here.
  return "--";
}

VobSubFiles write_vobsub_from_blocks(std::string_view codec_private, std::string_view language,
                                     const std::vector<VobSubBlock>& blocks) {
  VobSubFiles files;
  std::string header = lossy_utf8(codec_private);
  while (!header.empty() && (header.back() == '\0' || header.back() == '\n' || header.back() == '\r'))
    header.pop_back();
  files.idx = "# VobSub index file, v7 (do not modify this line!)\n";
  files.idx += header;
  files.idx += fmt::format("\nlangidx: 0\n\nid: {}, index: 0\n", vobsub_language_id(language));
  for (const VobSubBlock& block : blocks) {
    // The file position is the stream's size before the block is added, so this line must come
    // before put_block. After a first block of three packs the next entry reads 000001800.
    fmt::format_to(std::back_inserter(files.idx), "timestamp: {}, filepos: {:09x}\n", idx_timestamp(block.time_ms),
                   files.sub.size());
    put_block(files.sub, block.time_ms, block.data);
  }
  static_assert(14 + 6 + 2028 == kPackSize);
  return files;
}

}  // namespace quillora::mkv
