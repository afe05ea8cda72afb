#pragma once
// WAV files the voice library tests write: a header of the asked form and silent frames.
#include <cstdint>
#include <string>

namespace quillora::testing {

struct WavForm {
  std::uint32_t rate = 44'100;
  std::uint16_t channels = 1;
  std::uint16_t bits = 16;
  std::uint16_t tag = 1;      // 1 PCM, 3 float, 2 ADPCM
  bool extensible = false;    // the extensible header, its sub-format `tag`
  std::uint8_t fill = 0;      // the byte every sample byte holds (tells samples apart)
};

// A WAV of `seconds` × rate frames in the given form.
std::string wav_bytes(double seconds, const WavForm& form = {});

}  // namespace quillora::testing
