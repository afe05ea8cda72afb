#include "core/progress_payload.h"

#include <string>

namespace quillora {

Json progress_payload(std::string_view subject_key, std::string_view subject, std::string_view status,
                      std::optional<std::int32_t> percentage, std::string_view message) {
  Json payload = Json::object();
  payload[std::string(subject_key)] = std::string(subject);
  payload["status"] = std::string(status);
  payload["percentage"] = percentage ? Json(*percentage) : Json(nullptr);
  payload["message"] = std::string(message);
  return payload;
}

}  // namespace quillora
