#pragma once
// A mutex whose wait can be given up: a job queued for it still hears its cancel notifier,
// and the exit path can wait for it with a time limit. It meets the standard Lockable
// requirements, so std::lock_guard and std::unique_lock (try_to_lock too) work with it.
#include <chrono>

#include "core/cancel.h"

namespace quillora {

class CancellableMutex {
 public:
  CancellableMutex();
  ~CancellableMutex();
  CancellableMutex(const CancellableMutex&) = delete;
  CancellableMutex& operator=(const CancellableMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  // Waits for the lock and for `cancel` at once. True with the lock held; false, holding
  // nothing, when the notifier has fired (a notifier woken before the call wins at once).
  bool lock_or_cancel(const CancelNotifier& cancel);
  // True with the lock held; false when it stayed busy for `limit`.
  bool try_lock_for(std::chrono::milliseconds limit);

 private:
  // An eventfd in semaphore mode holding 1 while the mutex is free: taking it reads the 1,
  // giving it back writes it, and a waiter polls it beside its notifier.
  int fd_;
};

}  // namespace quillora
