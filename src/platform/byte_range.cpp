/*
 * Reduces a Range header to one inclusive byte span clipped to the file size; syntax it cannot use
 * yields the whole file, while a well-formed range with no bytes in the file is unsatisfiable.
 */
#include "platform/byte_range.h"

#include <charconv>

#include "core/text.h"

namespace quillora {

namespace {

std::optional<std::uint64_t> read_number(std::string_view text) { return parse_integer<std::uint64_t>(trim(text)); }

}  // namespace

RangeAnswer parse_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  const RangeAnswer whole{};
  if (!header) return whole;
  std::string_view text = trim(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (!starts_with_ci(text, kUnit)) return whole;
  text.remove_prefix(kUnit.size());
  if (text.find(',') != std::string_view::npos) return whole;
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(text.substr(0, dash));
  std::string_view last_text = trim(text.substr(dash + 1));

  if (first_text.empty()) {  // the last N bytes
    auto suffix = read_number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeKind::Unsatisfiable};
    // With size 1000, bytes=-200 gives 800 to 999, and bytes=-5000 is capped to 0 to 999.
    std::uint64_t length = std::min(*suffix, size);
    return {RangeKind::Partial, size - length, size - 1};
  }
  auto first = read_number(first_text);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = read_number(last_text);
    if (!last || *last < *first) return whole;
  }
  // This also catches size 0, so size - 1 below cannot wrap around. With size 1000, bytes=500-4999
  // gives 500 to 999.
  if (*first >= size) return {RangeKind::Unsatisfiable};
  return {RangeKind::Partial, *first, std::min(last.value_or(size - 1), size - 1)};
}

}  // namespace quillora
