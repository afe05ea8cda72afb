#pragma once
// The payload the jobs' progress events share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace quillora {

// {subject_key: subject, "status", "percentage" (null when the step has no measure), "message"},
// in that order.
Json progress_payload(std::string_view subject_key, std::string_view subject, std::string_view status,
                      std::optional<std::int32_t> percentage, std::string_view message);

}  // namespace quillora
