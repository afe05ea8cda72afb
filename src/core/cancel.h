#pragma once
// A one-shot cancel notifier: once woken it stays woken, so a wake-up that arrives
// before the job waits is never lost. It has a file descriptor that becomes readable
// when woken, so waits can race it against a child's exit or a socket in one poll().
#include <chrono>
#include <memory>

namespace quillora {

class CancelNotifier {
 public:
  CancelNotifier();
  ~CancelNotifier();
  CancelNotifier(const CancelNotifier&) = delete;
  CancelNotifier& operator=(const CancelNotifier&) = delete;

  void wake();
  bool woken() const;
  // Readable (POLLIN) once woken; never drained.
  int fd() const { return fd_; }
  // Waits until woken or the time-out passes; true when woken.
  bool wait_for(std::chrono::milliseconds timeout) const;

 private:
  int fd_;
};

using CancelToken = std::shared_ptr<CancelNotifier>;

inline CancelToken make_cancel_token() { return std::make_shared<CancelNotifier>(); }

}  // namespace quillora
