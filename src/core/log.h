#pragma once
// Plain "[tag] message" lines on the standard error stream; no levels.
#include <fmt/format.h>

#include <string_view>

namespace quillora {

void log_line(std::string_view tag, std::string_view message);

template <class... Args>
void logf(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) {
  log_line(tag, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quillora
