/*
 * Reads UTF-8 text one code point at a time and answers character questions, through ICU beyond
 * ASCII. Loops pass their byte offset to next_code_point, which moves it on, and split_words
 * combines that walk with the white-space test.
 */
#include "subtitle_processor/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quillora::cleanup {

// i must be below text.size(). Malformed bytes give U+FFFD and still move i, so loops end. Offsets
// pass through 32 bits, which limits the text's length.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  int32_t offset = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(offset);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// ASCII answers come first: most subtitle text is ASCII and ICU's lookups cost more.
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // Numbers such as "½" are not Alphabetic, so their general category is checked next.
  if (is_alphabetic(c)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// The views point into text, which must outlive them.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = next_code_point(text, i);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  // The last word has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace quillora::cleanup
