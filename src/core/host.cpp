/*
 * Names endings and unpacks an Answer, printing or parsing only when the caller wants the form it
 * does not hold.
 */
#include "core/host.h"

namespace quillora {

std::string_view ending_name(Ending ending) {
  switch (ending) {
    // Failed shares the final return with any value outside the enum.
    case Ending::Failed: break;
    case Ending::Cancelled: return "cancelled";
    case Ending::TimedOut: return "timed_out";
  }
  return "failed";
}

std::string Answer::take_text() && {
  if (auto* text = std::get_if<Text>(&value_)) return std::move(text->json);
  return quillora::json_text(std::get<Json>(value_));
}

Result<Json> Answer::take_json() && {
  if (auto* value = std::get_if<Json>(&value_)) return std::move(*value);
  auto parsed = parse_json(std::get<Text>(value_).json);
  if (!parsed) return fail("The answer's JSON text does not read back: " + parsed.error());
  return parsed;
}

}  // namespace quillora
