#include "core/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/byte_words.h"
#include "core/text.h"

namespace quillora {
namespace {

// Whether none of eight bytes needs a look of its own: all ASCII, none below 0x20, no '"'
// and no '\\'.
bool plain_ascii8(std::uint64_t word) {
  using namespace byte_words;
  return !has_non_ascii(word) && first_below(word, 0x20) == 0 && first_equal(word, '"') == 0 &&
         first_equal(word, '\\') == 0;
}

// Whether the last bytes from i on (fewer than eight) need no look of their own: the
// text's last eight bytes when it has them (those before i were passed already), else the
// bytes padded with plain ones.
bool plain_tail(std::string_view text, std::size_t i) {
  std::uint64_t word = 0x6161616161616161ull;  // "aaaaaaaa"
  if (text.size() >= 8) {
    word = byte_words::load(text.data() + text.size() - 8);
  } else {
    std::memcpy(&word, text.data() + i, text.size() - i);
  }
  return plain_ascii8(word);
}

// The text with the escapes of the JSON library's printer for valid UTF-8: the named
// control characters, \u00XX for the others below 0x20, every other byte as it is. One
// pass checks the UTF-8 on the way; false (with part of the text appended) when it is
// not valid.
bool append_escaped_utf8(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      if (plain_ascii8(byte_words::load(data + i))) {
        i += 8;
        continue;
      }
    } else if (plain_tail(text, i)) {
      break;
    }
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte >= 0x80) {
      std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) return false;
      i += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    run = ++i;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(data + run, size - run);
  return true;
}

// A value that is a whole number of thousandths (n / 1000 for 0 < |n| < 10^12: times in
// seconds read from milliseconds, the bulk of a cue list) printed as those thousandths,
// which is also the JSON library's shortest round-trip text for it ("12.5", "3.0",
// "-0.04"). False for any other value.
bool append_thousandths(std::string& out, double value) {
  const double scaled = value * 1000.0;
  if (!(std::fabs(scaled) < 1e12)) return false;
  const long long n = std::llround(scaled);
  if (n == 0 || static_cast<double>(n) / 1000.0 != value) return false;
  const unsigned long long magnitude = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
  std::array<char, 24> buffer{};
  char* end = buffer.data();
  if (n < 0) *end++ = '-';
  end = std::to_chars(end, buffer.data() + buffer.size(), magnitude / 1000).ptr;
  *end++ = '.';
  unsigned digits = static_cast<unsigned>(magnitude % 1000);
  *end++ = static_cast<char>('0' + digits / 100);
  if (digits % 100 != 0) *end++ = static_cast<char>('0' + digits / 10 % 10);
  if (digits % 10 != 0) *end++ = static_cast<char>('0' + digits % 10);
  out.append(buffer.data(), end);
  return true;
}

}  // namespace

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_.push_back(',');
  first_.back() = 0;
}

JsonWriter& JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  first_.push_back(1);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_.push_back(bracket);
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  write_string(name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  write_string(text);
  return *this;
}

void JsonWriter::write_string(std::string_view text) {
  const std::size_t mark = out_.size();
  out_.push_back('"');
  if (!append_escaped_utf8(out_, text)) {
    out_.resize(mark);
    out_ += json_text(Json(std::string(text)));  // the printer's own replacement of bad bytes
    return;
  }
  out_.push_back('"');
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  if (append_thousandths(out_, value)) return *this;
  // The JSON library's own shortest round-trip printing, so the text matches json_text.
  std::array<char, 64> buffer{};
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), end);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  std::array<char, 24> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const Json& value) {
  before_value();
  out_ += json_text(value);
  return *this;
}

}  // namespace quillora
