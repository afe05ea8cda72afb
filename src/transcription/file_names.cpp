/*
 * Derives file names from the input path and the language alone, without looking at the disk.
 * work_file_stem joins a readable, sanitised stem to a hash of the path, while default_output_path
 * keeps the stem as it is and adds a checked language code. Both begin with input_file_stem, so a
 * path with no usable name still leads to "output".
 */
#include "transcription/file_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/text.h"

namespace quillora {
namespace {

// Counted in characters of the original stem. Sanitising turns one character into one ASCII byte,
// so a work stem is at most 100 + 1 + 16 = 117 bytes long.
constexpr std::size_t kWorkStemChars = 100;

// The Whisper languages, then "und" (undetermined: the engine detects it) and "auto".
constexpr std::array<std::string_view, 102> kLanguageCodes = {
    "af", "am", "ar", "as", "az", "ba", "be", "bg", "bn", "bo", "br", "bs", "ca", "cs", "cy", "da", "de",
    "el", "en", "es", "et", "eu", "fa", "fi", "fo", "fr", "gl", "gu", "ha", "haw", "he", "hi", "hr", "ht",
    "hu", "hy", "id", "is", "it", "ja", "jw", "ka", "kk", "km", "kn", "ko", "la", "lb", "ln", "lo", "lt",
    "lv", "mg", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "ne", "nl", "nn", "no", "oc", "pa", "pl",
    "ps", "pt", "ro", "ru", "sa", "sd", "si", "sk", "sl", "sn", "so", "sq", "sr", "su", "sv", "sw", "ta",
    "te", "tg", "th", "tk", "tl", "tr", "tt", "uk", "ur", "uz", "vi", "yi", "yo", "yue", "zh", "und", "auto",
};

struct TurkishLetter {
  char32_t letter;
  char ascii;
};
constexpr TurkishLetter kTurkishLetters[] = {
    {U'Ç', 'c'}, {U'ç', 'c'}, {U'Ğ', 'g'}, {U'ğ', 'g'}, {U'İ', 'i'}, {U'ı', 'i'},
    {U'Ö', 'o'}, {U'ö', 'o'}, {U'Ş', 's'}, {U'ş', 's'}, {U'Ü', 'u'}, {U'ü', 'u'},
};

// The next character of valid UTF-8 text and its length in bytes.
std::pair<char32_t, std::size_t> next_char(std::string_view text) {
  // The text must not be empty, as its first byte is read unchecked. That byte gives the length
  // and the top bits, and the following bytes add six bits apiece: C3 A7 gives 3, then (3 << 6) |
  // 0x27 = 0xE7, which is "ç".
  auto b = static_cast<unsigned char>(text[0]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Keeps a sequence cut short at the end of the text from being read past that end.
  n = std::min(n, text.size());
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  return {cp, n};
}

char sanitized(char32_t c) {
  bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
  if (keep) return static_cast<char>(c);
  for (const auto& t : kTurkishLetters) {
    if (t.letter == c) return t.ascii;
  }
  return '_';
}

// The count must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined; the
// rounds use 13, 16, 17, 21 and 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

}  // namespace

// Just the last extension is removed, so "film.part1.mkv" gives "film.part1". The names "." and
// ".." are refused because they stand for folders.
std::string input_file_stem(const std::filesystem::path& input) {
  std::filesystem::path name = input.filename();
  std::string stem = name.stem().string();
  if (stem.empty() || name == "." || name == ".." || !is_valid_utf8(stem)) return "output";
  return stem;
}

std::string sanitize_file_stem(std::string_view text, std::size_t max_chars) {
  // next_char relies on valid UTF-8, so this conversion has to come before the loop.
  std::string valid = lossy_utf8(text);
  std::string_view rest = valid;
  std::string out;
  for (std::size_t count = 0; count < max_chars && !rest.empty(); ++count) {
    auto [c, length] = next_char(rest);
    out.push_back(sanitized(c));
    rest.remove_prefix(length);
  }
  return out;
}

std::uint64_t siphash13(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;
  const std::size_t full = bytes.size() / 8 * 8;
  auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])); };
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    // Bytes are placed by shifting, lowest first, so the hash does not depend on the machine's
    // byte order.
    for (int k = 0; k < 8; ++k) m |= byte(i + k) << (8 * k);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The closing word holds the length modulo 256 in its top byte and up to seven leftover bytes
  // below. For 10 bytes, the loop above takes 8, bytes 8 and 9 fill the two lowest places, and the
  // top byte is 10. It is mixed in even when nothing is left over.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t i = full; i < bytes.size(); ++i) last |= byte(i) << (8 * (i - full));
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  // One round per word above and three here are the 1 and 3 of the algorithm's name; changing
  // either count changes the hashes.
  for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string work_file_stem(std::string_view input_path) {
  std::string stem = input_file_stem(std::filesystem::path(input_path));
  std::string hashed(input_path);
  // This byte is part of what gets hashed; leaving it out would give existing inputs different
  // work names.
  hashed.push_back('\xFF');
  return fmt::format("{}_{:016x}", sanitize_file_stem(stem, kWorkStemChars), siphash13(hashed));
}

bool is_transcription_language(std::string_view code) {
  std::string lower = to_lower_ascii(code);
  return std::find(kLanguageCodes.begin(), kLanguageCodes.end(), lower) != kLanguageCodes.end();
}

Result<std::filesystem::path> default_output_path(const std::filesystem::path& input, std::string_view language) {
  if (!is_transcription_language(language)) {
    return fail(fmt::format("Unknown language '{}'. Choose a language from the list.", lossy_utf8(language)));
  }
  std::filesystem::path folder = input.parent_path();
  if (folder.empty()) folder = ".";
  // The code keeps the letter case it came in, since the check ignores case: "film.mkv" with "EN"
  // gives "./film.EN.srt".
  return folder / fmt::format("{}.{}.srt", input_file_stem(input), language);
}

}  // namespace quillora
