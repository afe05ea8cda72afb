#pragma once
// Full Unicode case mapping (ICU), language-neutral: "Straße" upper-cases to "STRASSE",
// "İ" lower-cases to "i̇". Texts are UTF-8; a stray byte is read as U+FFFD. ASCII text
// takes a short path without ICU. For the simple one-to-one ASCII mapping see
// to_lower_ascii and to_upper_ascii (core/text.h).
#include <string>
#include <string_view>

namespace quillora {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace quillora
