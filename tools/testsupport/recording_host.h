#pragma once
// A Host for unit tests: records answers, events and window operations in the order
// they were made, from any thread, and lets a test wait for an answer.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace quillora::testing {

struct HostRecord {
  enum class Kind { Event, Answer, CloseWindow, ShowWindow, HideMenuBar };
  Kind kind = Kind::Event;
  std::string event;   // Event: its name
  std::string window;  // Event: the window it went to, empty for every window
  Json payload;        // Event: its payload
  CallId call;         // Answer: the call
  Result<Json> result; // Answer: the value or failure sentence
  Ending ending = Ending::Failed;  // Answer: how a failure ended
};

class RecordingHost : public Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  void emit_to_window(std::string_view window, std::string_view event, const Json& payload) override;
  // A written JSON text is read back, so the recorded answer is the value the page would get.
  void answer(CallId call, Outcome<Answer> result) override;
  Status close_main_window() override;
  void show_and_focus_main_window() override;
  void hide_menu_bar() override;
  void post_to_main(std::function<void()> fn) override;

  // What close_main_window() answers next (success by default).
  void set_close_status(Status status);
  // When true, posted functions wait in a queue until run_posted(); else they run at once.
  void set_queue_posts(bool queue);
  std::size_t run_posted();

  std::vector<HostRecord> records() const;
  std::vector<HostRecord> events() const;
  // The answer of the call, waiting up to the time limit; nothing when none came.
  std::optional<Result<Json>> wait_answer(CallId call,
                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // How the answer of the call ended when it failed, waiting as wait_answer does; nothing when
  // no answer came or the call succeeded.
  std::optional<Ending> wait_ending(CallId call, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t answer_count(CallId call) const;

 private:
  void add(HostRecord record);
  std::optional<HostRecord> wait_answer_record(CallId call, std::chrono::milliseconds limit) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HostRecord> records_;
  Status close_status_;
  bool queue_posts_ = false;
  std::deque<std::function<void()>> posted_;
};

}  // namespace quillora::testing
