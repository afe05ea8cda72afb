/*
 * Stands in for the host and records what is asked of it. The overrides build a HostRecord and
 * pass it to add(), which appends it under mutex_ and wakes waiting tests; the wait functions
 * search the same list until the call's answer turns up or time runs out. Functions given to
 * post_to_main() are not recorded: they run at once or queue for run_posted().
 */
#include "testsupport/recording_host.h"

namespace quillora::testing {

void RecordingHost::add(HostRecord record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
  }
  // All waiters wake, since each may be waiting for a different call.
  changed_.notify_all();
}

void RecordingHost::emit(std::string_view event, const Json& payload) {
  add({.kind = HostRecord::Kind::Event, .event = std::string(event), .payload = payload});
}

void RecordingHost::emit_to_window(std::string_view window, std::string_view event, const Json& payload) {
  add({.kind = HostRecord::Kind::Event, .event = std::string(event), .window = std::string(window),
       .payload = payload});
}

void RecordingHost::answer(CallId call, Outcome<Answer> result) {
  // A success has no ending, so Failed merely fills the field; wait_ending() returns nothing for
  // it.
  const Ending ending = result ? Ending::Failed : result.error().ending;
  Result<Json> value = result ? std::move(*result).take_json() : fail(std::move(result.error().sentence));
  add({.kind = HostRecord::Kind::Answer, .call = call, .result = std::move(value), .ending = ending});
}

Status RecordingHost::close_main_window() {
  // add() takes the mutex itself, so it must come before the lock below.
  add({.kind = HostRecord::Kind::CloseWindow});
  std::lock_guard lock(mutex_);
  return close_status_;
}

void RecordingHost::show_and_focus_main_window() { add({.kind = HostRecord::Kind::ShowWindow}); }

void RecordingHost::hide_menu_bar() { add({.kind = HostRecord::Kind::HideMenuBar}); }

void RecordingHost::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (queue_posts_) {
      posted_.push_back(std::move(fn));
      return;
    }
  }
  // Runs outside the lock, so the function may call back into this host without deadlock.
  fn();
}

void RecordingHost::set_close_status(Status status) {
  std::lock_guard lock(mutex_);
  close_status_ = std::move(status);
}

void RecordingHost::set_queue_posts(bool queue) {
  std::lock_guard lock(mutex_);
  queue_posts_ = queue;
}

// Runs the queue in posting order, unlocked during each call. Functions posted meanwhile are run
// and counted too.
std::size_t RecordingHost::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::vector<HostRecord> RecordingHost::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<HostRecord> RecordingHost::events() const {
  std::vector<HostRecord> out;
  for (auto& record : records()) {
    if (record.kind == HostRecord::Kind::Event) out.push_back(record);
  }
  return out;
}

std::optional<HostRecord> RecordingHost::wait_answer_record(CallId call, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  std::optional<HostRecord> found;
  // The list is searched before the first sleep, so an answer already recorded returns at once. If
  // there are several, the earliest is taken.
  changed_.wait_for(lock, limit, [&] {
    for (const auto& record : records_) {
      if (record.kind == HostRecord::Kind::Answer && record.call == call) {
        found = record;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<Result<Json>> RecordingHost::wait_answer(CallId call, std::chrono::milliseconds limit) const {
  auto record = wait_answer_record(call, limit);
  if (!record) return std::nullopt;
  return record->result;
}

std::optional<Ending> RecordingHost::wait_ending(CallId call, std::chrono::milliseconds limit) const {
  auto record = wait_answer_record(call, limit);
  if (!record || record->result) return std::nullopt;
  return record->ending;
}

std::size_t RecordingHost::answer_count(CallId call) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& record : records_) n += record.kind == HostRecord::Kind::Answer && record.call == call;
  return n;
}

}  // namespace quillora::testing
