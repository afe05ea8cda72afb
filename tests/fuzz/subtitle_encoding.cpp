// The encoding decoder of subtitle files: any bytes come out as UTF-8 with the name of what they
// were read as. (A second byte-order mark after the first is text, U+FEFF, and stays.)
#include "core/text.h"
#include "fuzz_support.h"
#include "subtitle_formats/encoding.h"

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  subtitle::DecodedText decoded = subtitle::decode_subtitle_bytes(fuzz::as_text(data, size));
  if (!is_valid_utf8(decoded.text)) fuzz::broken("the decoded text is not UTF-8");
  if (decoded.encoding.empty()) fuzz::broken("the decoder names no encoding");
  return 0;
}
