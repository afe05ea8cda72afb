#pragma once
// Helpers for CuesOutcome: carrying a decline or an error from one stage to the next.
#include <variant>

#include "mkv_cues.h"

namespace quillora::mkv {

template <class T>
bool has_value(const CuesOutcome<T>& outcome) {
  return std::holds_alternative<T>(outcome);
}

// The decline or error of `from` (which holds no value) as an outcome of another type.
template <class To, class From>
CuesOutcome<To> pass_on(const CuesOutcome<From>& from) {
  if (const auto* error = std::get_if<ReadError>(&from)) return *error;
  return Declined{};
}

}  // namespace quillora::mkv
