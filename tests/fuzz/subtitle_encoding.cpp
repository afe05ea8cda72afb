// The encoding decoder of subtitle files: any bytes come out as UTF-8 without a byte-order mark.
#include "core/text.h"
#include "fuzz_support.h"
#include "subtitle_native/encoding.h"

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  subtitle::DecodedText decoded = subtitle::decode_subtitle_bytes(fuzz::as_text(data, size));
  if (!is_valid_utf8(decoded.text)) fuzz::broken("the decoded text is not UTF-8");
  if (std::string_view(decoded.text).starts_with("\xEF\xBB\xBF")) fuzz::broken("the decoded text keeps its byte-order mark");
  if (decoded.encoding.empty()) fuzz::broken("the decoder names no encoding");
  return 0;
}
