#pragma once
// Checks a record a writer produced against the shape the front end's types are generated
// from: the same keys in the same order (a field that may be left out may be missing), each
// value of its field's type, null only where the field allows it.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/record_reader.h"

namespace quillora::testing {

// Where the value departs from the shape ("DependencyInfo.source: ..."), or nothing.
std::optional<std::string> shape_mismatch(const RecordShape& shape, const Json& value);

}  // namespace quillora::testing
