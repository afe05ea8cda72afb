#pragma once
// The payload the jobs' progress events share, and where one job's events go.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillora {

class Host;
struct Failure;

// {subject_key: subject, "status", "percentage" (null when the step has no measure), "message"},
// in that order.
Json progress_payload(std::string_view subject_key, std::string_view subject, std::string_view status,
                      std::optional<std::int32_t> percentage, std::string_view message);

// One job's progress events: `event` to the invoking window, each payload naming the job's
// subject under `subject_key`. Without a host nothing is sent.
struct ProgressEvents {
  Host* host = nullptr;
  std::string window;
  std::string_view event;
  std::string_view subject_key;
  std::string subject;

  void emit(std::string_view status, std::optional<std::int32_t> percentage, std::string_view message) const;
  // The last event of the job: "completed" with 100 and `done`, or "error" with the failure's
  // sentence (`cancelled_sentence`, the command's own, for a cancel).
  void emit_ending(const Failure* failure, std::string_view done, std::string_view cancelled_sentence) const;
};

}  // namespace quillora
