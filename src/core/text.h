#pragma once
// Text helpers shared by the modules: lossy UTF-8 decoding and Unicode-aware trimming.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillora {

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Number of Unicode scalar values (characters) in UTF-8 text.
std::size_t utf8_length(std::string_view text);
// Trims Unicode white space (ASCII blanks, NBSP, the U+2000 block, ideographic space ...).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);
bool ends_with_ci(std::string_view text, std::string_view suffix);

}  // namespace quillora
