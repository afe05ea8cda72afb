/*
 * Turns the raw bytes of a subtitle file into UTF-8 text and names the encoding they were read as.
 * decode_subtitle_bytes runs its tests in a fixed order and the first that matches decides:
 * byte-order marks, zero-byte counts for unmarked UTF-16, strict UTF-8, and last the charset guess
 * in legacy. The UTF-16 and UTF-32 decoders put U+FFFD where input is malformed, while the legacy
 * path goes through iconv and tries another encoding when one does not fit. No state is kept
 * between calls.
 */
#include "subtitle_formats/encoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/text.h"

namespace quillora::subtitle {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The cast to unsigned char matters: where char is signed, 0xFF would widen to 0xFFFFFFFF and
// spoil the shifts that join bytes.
std::uint32_t byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// UTF-16 to UTF-8; unpaired surrogates and a trailing odd byte become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    return little ? (byte_at(bytes, i) | byte_at(bytes, i + 1) << 8)
                  : (byte_at(bytes, i) << 8 | byte_at(bytes, i + 1));
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    // A high surrogate needs two more bytes after it, hence i + 3. For D83D DE00 the sum below is
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF)
      out.append(kReplacement);
    else
      append_utf8(out, u);
  }
  if (i < bytes.size()) out.append(kReplacement);
  return out;
}

std::string decode_utf32(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size() / 2);
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    char32_t cp = little ? (byte_at(bytes, i) | byte_at(bytes, i + 1) << 8 |
                            byte_at(bytes, i + 2) << 16 | byte_at(bytes, i + 3) << 24)
                         : (byte_at(bytes, i) << 24 | byte_at(bytes, i + 1) << 16 |
                            byte_at(bytes, i + 2) << 8 | byte_at(bytes, i + 3));
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      out.append(kReplacement);
    else
      append_utf8(out, cp);
  }
  if (i < bytes.size()) out.append(kReplacement);
  return out;
}

// UTF-16 text without a byte-order mark shows itself by zero bytes on one side of each
// pair (every ASCII character). Looks at the first 8 KiB.
std::optional<bool> utf16_without_bom(std::string_view bytes) {
  // Rounded down to an even count, so that bytes[i + 1] stays in range.
  std::size_t n = std::min<std::size_t>(bytes.size(), 8192) & ~std::size_t{1};
  if (n < 4) return std::nullopt;
  std::size_t pairs = n / 2, zero_even = 0, zero_odd = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    zero_even += bytes[i] == '\0';
    zero_odd += bytes[i + 1] == '\0';
  }
  // At least 30% zeros on one side and under 5% on the other: of 100 pairs, 30 or more against 4
  // or fewer.
  auto mostly = [&](std::size_t count) { return count * 10 >= pairs * 3; };
  auto rarely = [&](std::size_t count) { return count * 20 < pairs; };
  if (mostly(zero_odd) && rarely(zero_even)) return true;   // little-endian
  if (mostly(zero_even) && rarely(zero_odd)) return false;  // big-endian
  return std::nullopt;
}

std::string detect_charset(std::string_view bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
      uchardet_new(), &uchardet_delete);
  if (!detector) return {};
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  return charset ? std::string(charset) : std::string();
}

// Whole-text conversion; nullopt when the encoding is unknown to iconv or the bytes do
// not fit it.
std::optional<std::string> iconv_to_utf8(std::string_view bytes, const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 3 + 16, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) continue;
    // iconv has already moved the pointers past what it converted, so only the output side is
    // rebuilt: resize may move the buffer, and out_ptr has to point behind the bytes written so
    // far.
    if (errno == E2BIG) {
      std::size_t used = out.size() - out_left;
      out.resize(out.size() * 2);
      out_ptr = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: the bytes are not in this encoding
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

DecodedText legacy(std::string_view bytes) {
  std::string charset = detect_charset(bytes);
  // As web browsers do: text labelled Latin-1 is read as its superset Windows-1252, whose
  // 0x80-0x9F are quotes, dashes and the euro sign rather than control characters.
  if (charset == "ISO-8859-1") charset = "WINDOWS-1252";
  for (const std::string& name : {charset, std::string("WINDOWS-1252"), std::string("ISO-8859-1")}) {
    // The caller has already found the bytes not to be valid UTF-8, so neither UTF-8 nor its
    // subset ASCII can fit.
    if (name.empty() || name == "ASCII" || name == "UTF-8") continue;
    if (auto text = iconv_to_utf8(bytes, name)) return {std::move(*text), name};
  }
  return {lossy_utf8(bytes), "UTF-8"};  // not reached: ISO-8859-1 accepts every byte
}

}  // namespace

DecodedText decode_subtitle_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    return {is_valid_utf8(bytes) ? std::string(bytes) : lossy_utf8(bytes), "UTF-8"};
  }
  // Tested before UTF-16LE, whose mark FF FE is the beginning of this one. The explicit length 4
  // keeps the zero bytes, at which a plain literal would end.
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
    return {decode_utf32(bytes.substr(4), true), "UTF-32LE"};
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return {decode_utf32(bytes.substr(4), false), "UTF-32BE"};
  if (bytes.starts_with("\xFF\xFE")) return {decode_utf16(bytes.substr(2), true), "UTF-16LE"};
  if (bytes.starts_with("\xFE\xFF")) return {decode_utf16(bytes.substr(2), false), "UTF-16BE"};
  // Comes before the UTF-8 test, because ASCII text in UTF-16 is also valid UTF-8 with NUL
  // characters in it. The condition asks whether a byte order was found; a false held inside means
  // big-endian.
  if (auto little = utf16_without_bom(bytes))
    return {decode_utf16(bytes, *little), *little ? "UTF-16LE" : "UTF-16BE"};
  if (is_valid_utf8(bytes)) return {std::string(bytes), "UTF-8"};
  return legacy(bytes);
}

}  // namespace quillora::subtitle
