/*
 * Decodes, checks, trims and converts UTF-8, and turns numbers into text and back. Conversion from
 * UTF-8, validation and trimming rest on valid_sequence_length, which answers 0 for a bad
 * sequence; the callers then put in U+FFFD, refuse the text or stop the trim. The trim and split
 * functions return views into the caller's text, so that text must outlive them. The case
 * functions change just ASCII letters, and number formatting goes through to_chars, which ignores
 * the locale.
 */
#include "core/text.h"

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>

#include "core/byte_words.h"

namespace quillora {
namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view s, char32_t* out = nullptr) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  }
  std::size_t n;
  char32_t cp;
  // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so both fall
  // through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  // Each following byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms such as E0 80 80 and surrogates such as ED A0 80 have the right byte pattern,
  // so they are refused by value. out is left untouched then.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (out) *out = cp;
  return n;
}

// The code point that ends at position end (exclusive), with its length.
std::size_t last_sequence(std::string_view s, char32_t* cp) {
  // The sequence must fill the tail exactly: for "a" followed by a stray 0x80, the two-byte tail
  // decodes as one byte, so the answer is 0 and trim_end stops.
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (valid_sequence_length(tail, cp) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just outside this range and is not trimmed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string utf8_to_utf32(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp = 0;
    std::size_t n = valid_sequence_length(bytes, &cp);
    out.push_back(n == 0 ? U'\uFFFD' : cp);
    // One bad byte is dropped at a time, so E2 82 41 becomes U+FFFD, U+FFFD, "A", and reading
    // picks up again at the next good byte.
    bytes.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t n = valid_sequence_length(bytes);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::size_t utf8_sequence_length(std::string_view bytes) { return valid_sequence_length(bytes); }

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // Runs of ASCII, the bulk of most text, eight bytes at a time.
    while (bytes.size() >= 8 && !byte_words::has_non_ascii(byte_words::load(bytes.data()))) bytes.remove_prefix(8);
    if (bytes.empty()) break;
    std::size_t n = valid_sequence_length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// Counts the bytes that are not continuation bytes, which equals the number of code points when
// the text is valid UTF-8.
std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view trim_start(std::string_view text) {
  char32_t cp;
  while (!text.empty()) {
    std::size_t n = valid_sequence_length(text, &cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  char32_t cp;
  while (!text.empty()) {
    std::size_t n = last_sequence(text, &cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

// No line feed follows the last line, so an empty list and a single empty line both give "".
std::string join_lines(std::span<const std::string> lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    std::size_t end = text.find(separator);
    // Empty pieces are kept: "a, ,b" split at a comma gives "a", "", "b", and empty text gives one
    // empty piece. For the last piece end is npos, and substr takes the rest.
    pieces.push_back(trim(text.substr(0, end)));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// Bytes of multi-byte characters lie outside A to Z, so UTF-8 passes through with its length
// unchanged.
std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && to_lower_ascii(text.substr(0, prefix.size())) == to_lower_ascii(prefix);
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         to_lower_ascii(text.substr(text.size() - suffix.size())) == to_lower_ascii(suffix);
}

std::optional<double> parse_real(std::string_view text, bool allow_plus) {
  // from_chars refuses a leading plus, so one is dropped here; "+-5" keeps its plus and is
  // refused.
  if (allow_plus && text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12px" fails, as does a value out of range such as
  // "1e999".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quillora

namespace quillora {

namespace {

// The shortest scientific digits of the value ("1e+20", "1.25e+01"), written out in plain
// decimal: zeros fill up to the point, so 1e20 is "100000000000000000000" rather than the
// value's exact binary expansion.
template <std::floating_point T>
std::string plain_decimal_of(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return "NaN";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (text.starts_with('-')) {
    sign = "-";
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  // from_chars takes no plus sign and would leave exponent at 0.
  if (power.starts_with('+')) power.remove_prefix(1);
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  int point = exponent + 1;  // digits before the decimal point
  // 0.00125 is 1.25e-03: digits "125" and point -2, hence "0.", two zeros, then the digits.
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size()) {
    return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

}  // namespace

std::string plain_decimal(double value) { return plain_decimal_of(value); }
// Formatting as a float keeps its own shortest digits: 0.1f gives "0.1", where widening to double
// first would give "0.10000000149011612".
std::string plain_decimal(float value) { return plain_decimal_of(value); }

std::string fixed_decimals(double value, int decimals) {
  if (!std::isfinite(value)) return plain_decimal(value);
  // The largest double has 309 digits before the point, so there is room for a sign, the point and
  // 89 decimals; a longer result falls back to plain_decimal.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return plain_decimal(value);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace quillora
