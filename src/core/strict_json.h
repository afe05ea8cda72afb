#pragma once
// The strict reading of JSON answers from outside services: the parser's own rules (one
// value, nothing but white space after it), and a key given twice in one object makes the
// whole text unreadable instead of the later value silently winning.
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// The value, or the parser's description of the fault ("duplicate field `{key}`" for a
// repeated key).
Result<Json> parse_json_strict(std::string_view text);

}  // namespace quillora
