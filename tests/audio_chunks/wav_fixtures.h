#pragma once
// Small builders of WAV bytes for the audio tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::testing {

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One chunk: identifier, declared size (the body's length unless given), body, pad byte
// when the body's length is odd.
inline std::string chunk(std::string_view id, std::string_view body, std::int64_t declared_size = -1) {
  std::string out(id);
  put32(out, declared_size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declared_size));
  out.append(body);
  if (body.size() % 2 == 1) out.push_back('\0');
  return out;
}

// The 16 bytes of a plain format chunk body, padded with zeros to `size`.
inline std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                            std::size_t size = 16) {
  std::string body;
  put16(body, tag);
  put16(body, channels);
  put32(body, rate);
  put32(body, rate * channels * (bits / 8));
  put16(body, static_cast<std::uint16_t>(channels * (bits / 8)));
  put16(body, bits);
  body.resize(size, '\0');
  return body;
}

// An extensible format body (tag 0xFFFE, 40 bytes) whose sub-format begins with `sub_tag`.
inline std::string extensible_fmt_body(std::uint16_t sub_tag, std::uint16_t channels, std::uint32_t rate,
                                       std::uint16_t bits) {
  std::string body = fmt_body(0xFFFE, channels, rate, bits, 16);
  put16(body, 22);     // extra size
  put16(body, bits);   // valid bits
  put32(body, 0);      // channel mask
  put16(body, sub_tag);
  body.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return body;
}

inline std::string riff(std::string_view chunks) {
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  out.append("WAVE");
  out.append(chunks);
  return out;
}

inline std::string pcm16(const std::vector<std::int16_t>& samples) {
  std::string out;
  for (auto s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace quillora::testing
