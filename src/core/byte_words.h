#pragma once
// Eight bytes of text read as one 64-bit word, for scans that pass over runs of ordinary
// bytes a word at a time (the UTF-8 check, the JSON writer, the subtitle line splitter).
// A "mark" is the high bit of a byte of the word.
#include <cstdint>
#include <cstring>

namespace quillora::byte_words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = kOnes * 0x80;

inline std::uint64_t load(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Whether a byte of the word is 0x80 or above.
inline bool has_non_ascii(std::uint64_t word) { return (word & kHighBits) != 0; }

// Marks on the bytes that equal `byte`. Only the lowest mark is sure (a borrow can set
// others above it): enough to find the first such byte, or whether there is one.
inline std::uint64_t first_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t v = word ^ (kOnes * byte);
  return (v - kOnes) & ~v & kHighBits;
}

// Marks on exactly the bytes that equal `byte` (no borrows), for counting them.
inline std::uint64_t all_equal(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  const std::uint64_t v = word ^ (kOnes * byte);
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// For a word of ASCII bytes: marks on the bytes below `limit` (at most 0x80); only the
// lowest is sure.
inline std::uint64_t first_below(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

// How many bytes carry a mark.
inline unsigned count_marks(std::uint64_t marks) { return static_cast<unsigned>(((marks >> 7) * kOnes) >> 56); }

}  // namespace quillora::byte_words
