#pragma once
// What the back end needs of the program that hosts it: a way to answer a command call,
// to send an event to the page, and a few window operations. Three implementations:
// the desktop window (platform/), quillora-cli (JSON lines) and a recording fake for tests.
//
// Every method may be called from any thread. Implementations deliver answers and events
// in the order they were produced, so a job's progress events never arrive after its answer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// Where the answer of one call goes (the page's callback, a CLI request id ...).
struct CallId {
  std::uint64_t value = 0;
  bool operator==(const CallId&) const = default;
};

// The value a call answers: a Json value, or the JSON text of one that the command wrote
// itself (a large list written straight to text without a tree, core/json_writer.h).
// Hosts send both as the same JSON.
class Answer {
 public:
  Answer(Json value) : value_(std::move(value)) {}  // NOLINT: every Json value is an answer
  // Text that is one JSON value, as json_text would print it.
  static Answer json_text(std::string text) { return Answer(Text{std::move(text)}); }

  // The JSON text of the value.
  std::string take_text() &&;
  // The value itself: the tree, or the written text read back (a failure when that text is
  // not JSON, a fault of the command that wrote it).
  Result<Json> take_json() &&;

 private:
  struct Text {
    std::string json;
  };
  explicit Answer(Text text) : value_(std::move(text)) {}
  std::variant<Json, Text> value_;
};

// How a failed answer ended, as the hosts name it beside the sentence ("ending" on the wire):
// "failed", "cancelled" or "timed_out".
std::string_view ending_name(Ending ending);

class Host {
 public:
  virtual ~Host() = default;

  // Sends a named event with its payload to every window of the program.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Sends a named event to one window only (the calling window of a command). The
  // program has one window, "main", so by default this is the same as emit().
  virtual void emit_to_window(std::string_view window, std::string_view event, const Json& payload) {
    emit(event, payload);
  }
  // Answers a call once: the value, or the failure with its sentence and how the work ended
  // (a Result's error is a failure that ended as Failed).
  virtual void answer(CallId call, Outcome<Answer> result) = 0;

  // Window operations on the main window "main".
  virtual Status close_main_window() = 0;       // a real close (after the quit handshake allowed it)
  virtual void show_and_focus_main_window() = 0;  // unminimize, show, focus
  virtual void hide_menu_bar() = 0;

  // Runs fn on the host's main thread (the thread that delivers calls), in order.
  virtual void post_to_main(std::function<void()> fn) = 0;
};

}  // namespace quillora
