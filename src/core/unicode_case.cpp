/*
 * Maps the case of UTF-8 text: pure ASCII goes to the ASCII helpers, the rest through map_case,
 * which runs the ICU call passed to it.
 */
#include "core/unicode_case.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "core/text.h"

namespace quillora {

namespace {

bool is_ascii(std::string_view text) {
  // Read as unsigned, since a signed char would never reach 0x80.
  for (unsigned char b : text)
    if (b >= 0x80) return false;
  return true;
}

template <class Map>
std::string map_case(std::string_view text, Map map) {
  std::string out;
  // Only a first guess: "İ" takes 2 bytes but its lower case takes 3.
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  map(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, status);
  // When ICU fails, the caller gets the text unchanged, without partial output.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return to_lower_ascii(text);
  return map_case(text, [](icu::StringPiece in, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToLower("", 0, in, sink, nullptr, status);
  });
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) return to_upper_ascii(text);
  return map_case(text, [](icu::StringPiece in, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToUpper("", 0, in, sink, nullptr, status);
  });
}

}  // namespace quillora
