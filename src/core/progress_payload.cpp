/*
 * Builds the JSON of progress events and hands it to the host for one window. emit_ending goes
 * through emit, and emit through progress_payload, so steps and endings share one shape.
 */
#include "core/progress_payload.h"

#include <string>

#include "core/host.h"
#include "core/result.h"

namespace quillora {

Json progress_payload(std::string_view subject_key, std::string_view subject, std::string_view status,
                      std::optional<std::int32_t> percentage, std::string_view message) {
  Json payload = Json::object();
  payload[std::string(subject_key)] = std::string(subject);
  payload["status"] = std::string(status);
  // The test is for presence, not value: 0 is sent as 0.
  payload["percentage"] = percentage ? Json(*percentage) : Json(nullptr);
  payload["message"] = std::string(message);
  return payload;
}

void ProgressEvents::emit(std::string_view status, std::optional<std::int32_t> percentage,
                          std::string_view message) const {
  if (!host) return;
  host->emit_to_window(window, event, progress_payload(subject_key, subject, status, percentage, message));
}

void ProgressEvents::emit_ending(const Failure* failure, std::string_view done,
                                 std::string_view cancelled_sentence) const {
  if (!failure) {
    emit("completed", 100, done);
  } else {
    // The cast gives both choices one type without copying the sentence, which must outlive the
    // call to emit.
    emit("error", std::nullopt, failure->cancelled() ? cancelled_sentence : std::string_view(failure->sentence));
  }
}

}  // namespace quillora
