#pragma once
// The Host of quillora-cli: every answer, event and window operation becomes one JSON
// line on standard output, written by one writer in the order they were produced.
// Functions posted to the main thread wait in the main queue that the CLI loop runs.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "core/host.h"

namespace quillora::cli {

// The CLI's main thread: a queue of work run one item after another.
class MainQueue {
 public:
  void post(std::function<void()> fn);
  // Waits for the next item and takes it.
  std::function<void()> take();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> items_;
};

class CliHost : public Host {
 public:
  CliHost(std::FILE* out, MainQueue& main_queue) : out_(out), main_(main_queue) {}

  // A new call from a request line: remembers the request's own id for the answer.
  CallId begin_call(Json request_id);
  // Writes one line as it is (used for lines that answer no call).
  void write_line(const Json& line);

  void emit(std::string_view event, const Json& payload) override;
  void answer(CallId call, Outcome<Answer> result) override;
  Status close_main_window() override;
  void show_and_focus_main_window() override;
  void hide_menu_bar() override;
  void post_to_main(std::function<void()> fn) override;

 private:
  void write_text(std::string_view line);  // one whole line, newline included
  std::FILE* out_;
  MainQueue& main_;
  std::mutex mutex_;  // guards the output stream and the ids
  std::uint64_t next_call_ = 1;
  std::map<std::uint64_t, Json> request_ids_;
};

}  // namespace quillora::cli
