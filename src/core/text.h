#pragma once
// Text helpers shared by the modules: lossy UTF-8 decoding, scalar values,
// Unicode-aware trimming, and the one reader of decimal numbers.
#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace quillora {

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The length of the valid UTF-8 sequence that begins the bytes (1 to 4), or 0 when they
// are empty or begin with an invalid one (an overlong form, a surrogate, a cut sequence).
std::size_t utf8_sequence_length(std::string_view bytes);
// Number of Unicode scalar values (characters) in UTF-8 text.
std::size_t utf8_length(std::string_view text);
// Scalar values: one appended as UTF-8; UTF-8 read as scalar values (each invalid
// sequence read as U+FFFD, as lossy_utf8 replaces it); and back.
void append_utf8(std::string& out, char32_t cp);
std::u32string utf8_to_utf32(std::string_view bytes);
std::string utf32_to_utf8(std::u32string_view text);
// The white space that the trim functions remove.
bool is_unicode_space(char32_t cp);
// The lines joined with '\n' (no line end after the last).
std::string join_lines(std::span<const std::string> lines);
// The pieces of `text` between each `separator`, each trimmed; one piece when there is no
// separator ("" gives one empty piece, "a\n" gives "a" and "").
std::vector<std::string_view> split_trimmed(std::string_view text, char separator);
// Trims Unicode white space (ASCII blanks, NBSP, the U+2000 block, ideographic space ...).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// ASCII classes, whatever the C locale says.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// Which leading sign a decimal integer may carry.
enum class SignRule { None, Plus, PlusOrMinus };

// The whole of `text` as a decimal integer of type T: the sign `sign` allows, then one or
// more ASCII digits and nothing else (no blanks); none when the value does not fit T.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text, SignRule sign = SignRule::None) {
  const char* first = text.data();
  if (!text.empty() && ((sign != SignRule::None && text[0] == '+') || (sign == SignRule::PlusOrMinus && text[0] == '-'))) {
    text.remove_prefix(1);
    if (*first == '+') first = text.data();  // std::from_chars reads a "-" but never a "+"
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  T value{};
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// The whole of `text` as a decimal floating-point number as std::from_chars reads one (an
// optional "-", digits with an optional point and exponent, or "inf"/"nan"); with
// `allow_plus`, also a "+" before the number. Nothing may be left over.
std::optional<double> parse_real(std::string_view text, bool allow_plus = false);

// Numbers in user texts and filter texts: the fewest significant digits that read back as
// the same value, written out in plain decimal without exponent or trailing ".0" (60 as
// "60", 12.5 as "12.5", 1e20 as "100000000000000000000", 1e-7 as "0.0000001"). The float
// form keeps the float's own shortest digits (0.1f is "0.1").
std::string plain_decimal(double value);
std::string plain_decimal(float value);
// A fixed number of decimals, rounded ("{:.3f}").
std::string fixed_decimals(double value, int decimals);

std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);
bool ends_with_ci(std::string_view text, std::string_view suffix);

}  // namespace quillora
