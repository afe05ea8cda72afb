/*
 * Builds a WAV file in memory, byte by byte in little-endian order. The fmt chunk is put together
 * first because the RIFF size depends on its length; then come the headers and the samples, all of
 * one byte value.
 */
#include "wav_fixtures.h"

#include <cmath>

namespace quillora::testing {

namespace {
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
}  // namespace

std::string wav_bytes(double seconds, const WavForm& form) {
  // Four-bit ADPCM gives 4 / 8 = 0, so the frame is raised to one byte per channel.
  const std::uint32_t frame = form.channels * std::max<std::uint32_t>(1, form.bits / 8);
  const auto frames = static_cast<std::uint64_t>(std::llround(seconds * form.rate));
  const auto data = static_cast<std::uint32_t>(frames * frame);
  std::string fmt;
  put16(fmt, form.extensible ? 0xFFFE : form.tag);
  put16(fmt, form.channels);
  put32(fmt, form.rate);
  put32(fmt, form.rate * frame);
  put16(fmt, frame);
  put16(fmt, form.bits);
  if (form.extensible) {
    // The extension counts 22 bytes: 2 + 4 + 16 for the GUID, making fmt 40 bytes instead of 16.
    put16(fmt, 22);
    put16(fmt, form.bits);
    put32(fmt, 0);
    put16(fmt, form.tag);  // the sub-format GUID begins with the tag
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  // For 1 s of mono 16-bit at 44100 Hz: 4 + 8 + 16 + 8 + 88200 = 88236.
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data));
  out += "WAVEfmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt;
  out += "data";
  put32(out, data);
  out.append(data, static_cast<char>(form.fill));
  return out;
}

}  // namespace quillora::testing
