#pragma once
// Text encoding of subtitle files: byte-order marks, UTF-16 without a mark, UTF-8, and the
// legacy encodings that uchardet recognises, all turned into UTF-8.
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora::subtitle {

struct DecodedText {
  std::string text;      // UTF-8, without a byte-order mark
  std::string encoding;  // the name it was read as ("UTF-8", "UTF-16LE", "WINDOWS-1252" ...)
};

// Never fails on content: bytes that no detected encoding accepts fall back to
// Windows-1252 and then ISO-8859-1, which reads every byte.
DecodedText decode_subtitle_bytes(std::string_view bytes);

}  // namespace quillora::subtitle
