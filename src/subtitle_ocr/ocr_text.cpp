// The text rules of recognised lines: white space, full-width forms and the usual "l"/"I" mix-ups.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/text.h"
#include "subtitle_ocr/ocr_batch.h"

namespace quillora::subtitle {
namespace {

// Hiragana and katakana, CJK ideographs (extension A and the main block), Hangul syllables.
bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

// Marks the recogniser gives Latin shapes: a capital I read as the ideograph stroke, a dash as
// the ideograph one, and dots (spaced ones above all) as middle dots or an ideographic full stop.
// They do not make a line Japanese, Chinese or Korean, and in other lines they are the shapes.
struct LookAlike {
  char32_t mark;
  char32_t latin;
};
constexpr std::array<LookAlike, 8> kLatinLookAlikes = {{
    {U'\u4E28', U'I'},  // 丨
    {U'\u4E00', U'-'},  // 一
    {U'\u00B7', U'.'},  // middle dot
    {U'\u30FB', U'.'},  // katakana middle dot
    {U'\u2022', U'.'},  // bullet
    {U'\u2219', U'.'},  // bullet operator
    {U'\u22C5', U'.'},  // dot operator
    {U'\u3002', U'.'},  // ideographic full stop
}};

std::optional<char32_t> latin_for(char32_t c) {
  for (const LookAlike& look_alike : kLatinLookAlikes)
    if (look_alike.mark == c) return look_alike.latin;
  return std::nullopt;
}

bool is_word_core(char32_t c) {
  if (c == U'|') return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::u32string> words_of(std::u32string_view text) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t c : text) {
    if (is_unicode_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

constexpr std::array<std::u32string_view, 7> kCapitalIWords = {U"lt", U"l'm", U"l'd", U"l'll", U"l've", U"lt's",
                                                               U"lsn't"};
constexpr std::array<std::u32string_view, 3> kMisreadLl = {U"'Il", U"'lI", U"'II"};

std::u32string fix_core(std::u32string core) {
  if (core == U"l" || core == U"|") return U"I";
  std::u32string plain = core;
  std::replace(plain.begin(), plain.end(), U'\u2019', U'\'');
  if (std::find(kCapitalIWords.begin(), kCapitalIWords.end(), plain) != kCapitalIWords.end())
    return U"I" + core.substr(1);
  for (std::u32string_view ending : kMisreadLl)
    if (plain.ends_with(ending)) return core.substr(0, core.size() - 2) + U"ll";
  return core;
}

}  // namespace

std::string fold_fullwidth(std::string_view text) {
  std::u32string chars = utf8_to_utf32(text);
  for (char32_t& c : chars) {
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    else if (c == 0x3000) c = U' ';
  }
  return utf32_to_utf8(chars);
}

std::string fix_ocr_word(std::string_view word) {
  const std::u32string chars = utf8_to_utf32(word);
  auto first = std::find_if(chars.begin(), chars.end(), is_word_core);
  if (first == chars.end()) return std::string(word);
  auto last = std::find_if(chars.rbegin(), chars.rend(), is_word_core).base();
  std::u32string out(chars.begin(), first);
  out += fix_core(std::u32string(first, last));
  out.append(last, chars.end());
  return utf32_to_utf8(out);
}

std::string ocr_line_text(std::string_view recognised) {
  std::u32string chars = utf8_to_utf32(recognised);
  const bool cjk = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return is_cjk(c) && !latin_for(c); });
  if (!cjk) {
    chars = utf8_to_utf32(fold_fullwidth(recognised));
    for (char32_t& c : chars) c = latin_for(c).value_or(c);
  }
  std::vector<std::u32string> words = words_of(chars);
  std::string line;
  for (const std::u32string& word : words) {
    if (!line.empty()) line += ' ';
    line += cjk ? utf32_to_utf8(word) : fix_ocr_word(utf32_to_utf8(word));
  }
  return line;
}

}  // namespace quillora::subtitle
