/*
 * Turns answers, events and window requests into JSON lines on one stream, and holds work for the
 * main thread. A call gets a number from begin_call, which stores the request's own id under it
 * until answer takes it out again. Output ends in write_text, whose mutex also guards the ids.
 */
#include "cli_host.h"

namespace quillora::cli {

void MainQueue::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
  }
  ready_.notify_one();
}

std::function<void()> MainQueue::take() {
  std::unique_lock lock(mutex_);
  // The predicate covers an item posted before the wait and a wake-up with nothing queued.
  ready_.wait(lock, [this] { return !items_.empty(); });
  auto fn = std::move(items_.front());
  items_.pop_front();
  return fn;
}

bool MainQueue::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

CallId CliHost::begin_call(Json request_id) {
  std::lock_guard lock(mutex_);
  CallId id{next_call_++};
  request_ids_.emplace(id.value, std::move(request_id));
  return id;
}

void CliHost::write_line(const Json& line) {
  std::string text = json_text(line);
  text.push_back('\n');
  write_text(text);
}

void CliHost::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void CliHost::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  write_line(line);
}

void CliHost::answer(CallId call, Outcome<Answer> result) {
  Json request_id;
  {
    // Released before any writing: write_text locks the same mutex, which one thread cannot lock
    // twice.
    std::lock_guard lock(mutex_);
    auto it = request_ids_.find(call.value);
    if (it != request_ids_.end()) {
      request_id = std::move(it->second);
      request_ids_.erase(it);
    }
  }
  if (!result) {
    Json line = Json::object();
    line["id"] = std::move(request_id);
    line["err"] = std::move(result.error().sentence);
    line["ending"] = ending_name(result.error().ending);
    write_line(line);
    return;
  }
  // {"id":…,"ok":…} around the value's text, which may be long and written by the command.
  std::string value = std::move(*result).take_text();
  std::string text;
  // The fixed text takes 14 characters, which leaves 18 for the id; a longer one only makes the
  // string grow.
  text.reserve(value.size() + 32);
  text += "{\"id\":";
  text += json_text(request_id);
  text += ",\"ok\":";
  // Pasted in as it is, so it must already be JSON without a line break.
  text += value;
  text += "}\n";
  write_text(text);
}

Status CliHost::close_main_window() {
  write_line({{"window", "closed"}});
  return ok();
}

void CliHost::show_and_focus_main_window() { write_line({{"window", "shown"}}); }

void CliHost::hide_menu_bar() { write_line({{"window", "menu-bar-hidden"}}); }

void CliHost::post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }

}  // namespace quillora::cli
