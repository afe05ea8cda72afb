// The JSON readers: the strict reader with the fault's place, the plain reader with its depth
// limit, and printing what was read.
#include <cmath>

#include "core/strict_json.h"
#include "fuzz_support.h"

using namespace quillora;

namespace {

// A number past the double range reads as infinity, which JSON text cannot hold (it prints
// as null); only values without one must read back the same.
bool all_numbers_finite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const Json& item : value) {
      if (!all_numbers_finite(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto plain = parse_json(text);
  auto placed = parse_json_strict_placed(text);
  if (placed) {
    if (!plain) fuzz::broken("the strict reader took a text the plain reader refused");
    // What was read prints as text that reads back as the same value.
    auto again = parse_json_strict(json_text(*placed));
    if (!again) fuzz::broken("the printed value does not read back");
    if (all_numbers_finite(*placed) && *again != *placed) fuzz::broken("the printed value reads back different");
    (void)json_pretty(*placed);
    if (placed->is_object() && !placed->empty()) {
      (void)json_value_place(text, Json::json_pointer() / placed->begin().key());
    }
  } else {
    (void)placed.error().text();
  }
  return 0;
}
