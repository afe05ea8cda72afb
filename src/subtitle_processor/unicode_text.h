#pragma once
// Unicode character properties and words for the clean-up engine (ICU). The full case
// mapping is shared by every module: core/unicode_case.h.
// Texts are valid UTF-8; a stray byte is read as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::cleanup {

// The code point that starts at byte offset i; i moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

bool is_white_space(char32_t c);    // the White_Space property
bool is_alphabetic(char32_t c);     // the Alphabetic property
bool is_lowercase(char32_t c);      // the Lowercase property
bool is_alphanumeric(char32_t c);   // Alphabetic, or a number (Nd, Nl, No)

// Words: the runs of characters between white space.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace quillora::cleanup
