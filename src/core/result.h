#pragma once
// Errors travel as values: a Result holds the value or the finished sentence the user sees.
#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace quillora {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

inline Status ok() { return {}; }

// The system's description of an errno value ("No such file or directory"), safe to call
// from any thread.
inline std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

}  // namespace quillora
