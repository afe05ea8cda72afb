#pragma once
// Scripted answers to the page's dialogs, for automation and tests where nobody can
// click: a queue of {kind, answer}; each dialog takes the first answer of its kind.
// Used by the desktop host in test-control mode and by quillora-cli. Header-only, so
// programs without the window can use it.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// "host:dialog.open" -> "open" ...; empty for other names.
inline std::string_view dialog_kind(std::string_view service) {
  for (std::string_view kind : {"open", "save", "message", "ask"}) {
    if (service.starts_with("host:dialog.") && service.substr(12) == kind) return kind;
  }
  return {};
}

struct ScriptedDialog {
  std::string kind;
  Json answer;
};

// The answer of a dialog in the shape the page expects: open -> list of paths or null,
// save -> path or null, message -> null, ask -> true or false.
inline Result<Json> check_dialog_answer(std::string_view kind, const Json& answer) {
  auto all_text = [](const Json& list) {
    for (const Json& item : list) {
      if (!item.is_string()) return false;
    }
    return true;
  };
  if (kind == "open" && (answer.is_null() || (answer.is_array() && all_text(answer)))) return answer;
  if (kind == "save" && (answer.is_null() || answer.is_string())) return answer;
  if (kind == "message") return Json();
  if (kind == "ask" && (answer.is_boolean() || answer.is_null())) return Json(answer.is_boolean() && answer.get<bool>());
  if (kind != "open" && kind != "save" && kind != "ask") return fail(fmt::format("There is no {} dialog.", kind));
  return fail(fmt::format("The scripted answer {} does not suit a {} dialog.", json_text(answer), kind));
}

// Reads [{"kind": "ask", "answer": false}, ...].
inline Result<std::vector<ScriptedDialog>> read_scripted_dialogs(const Json& list) {
  if (!list.is_array()) return fail("The scripted dialog answers must be a list.");
  std::vector<ScriptedDialog> answers;
  for (const Json& item : list) {
    auto kind = item.is_object() ? json_string(item, "kind") : std::nullopt;
    if (!kind) return fail("Each scripted dialog answer needs its \"kind\".");
    auto answer = check_dialog_answer(*kind, item.value("answer", Json()));
    if (!answer) return fail(answer.error());
    answers.push_back({*kind, *answer});
  }
  return answers;
}

class DialogScript {
 public:
  void add(std::vector<ScriptedDialog> answers) {
    std::lock_guard lock(mutex_);
    for (auto& answer : answers) queue_.push_back(std::move(answer));
  }

  // The first queued answer of that kind, taken out of the queue.
  std::optional<Json> take(std::string_view kind) {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->kind == kind) {
        Json answer = std::move(it->answer);
        queue_.erase(it);
        return answer;
      }
    }
    return std::nullopt;
  }

  // A dialog in scripted mode: its queued answer; a message box needs none.
  Result<Json> answer(std::string_view kind) {
    if (auto scripted = take(kind)) return *scripted;
    if (kind == "message") return Json();
    return fail(fmt::format("No answer was scripted for a {} dialog.", kind));
  }

 private:
  std::mutex mutex_;
  std::deque<ScriptedDialog> queue_;
};

}  // namespace quillora
