#pragma once
// Work handed to the GLib main loop from any thread, run there in the order it was
// posted: a job's progress events never overtake its answer.
#include <deque>
#include <functional>
#include <mutex>

namespace quillora {

class MainQueue {
 public:
  MainQueue() = default;
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. fn runs on the thread that runs the default GLib main context.
  void post(std::function<void()> fn);

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  unsigned source_ = 0;  // the pending idle source, 0 when none
};

}  // namespace quillora
