#pragma once
// The process-wide share of CPU threads and the single GPU slot. A job asks with
// try_acquire before it starts a heavy program and holds the grant while it runs;
// dropping the grant gives it back and wakes every waiter. wait_for_cpu_share is the
// waiting loop for jobs that got "wait".
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cancel.h"

namespace quillora {

class CpuShareLimiter;
struct CpuShareWaitOptions;
struct CpuShareWaitResult;

struct CpuShareRequest {
  enum class Kind { Threads, Gpu } kind = Kind::Threads;
  std::uint64_t available = 4;  // logical processors (4 when the system cannot tell)
  std::uint64_t hint = 1;       // equal shares the caller wants the processor divided into

  static CpuShareRequest threads(std::uint64_t available, std::uint64_t hint) { return {Kind::Threads, available, hint}; }
  static CpuShareRequest gpu() { return {Kind::Gpu, 0, 0}; }
};

// Threads(n), Gpu, or Wait (nothing granted). Moving transfers the claim.
class CpuShareGrant {
 public:
  enum class Kind { Wait, Threads, Gpu };

  CpuShareGrant() = default;
  CpuShareGrant(CpuShareGrant&& other) noexcept;
  CpuShareGrant& operator=(CpuShareGrant&& other) noexcept;
  CpuShareGrant(const CpuShareGrant&) = delete;
  CpuShareGrant& operator=(const CpuShareGrant&) = delete;
  ~CpuShareGrant();

  Kind kind() const { return kind_; }
  bool granted() const { return kind_ != Kind::Wait; }
  std::uint64_t threads() const { return threads_; }
  // Gives the grant back now (as dropping it would); afterwards it is Wait.
  void reset();

 private:
  friend class CpuShareLimiter;
  CpuShareGrant(CpuShareLimiter* limiter, Kind kind, std::uint64_t threads)
      : limiter_(limiter), kind_(kind), threads_(threads) {}

  CpuShareLimiter* limiter_ = nullptr;
  Kind kind_ = Kind::Wait;
  std::uint64_t threads_ = 0;
};

class CpuShareLimiter {
 public:
  static constexpr std::uint64_t kMaxThreads = 16;

  CpuShareLimiter() = default;
  CpuShareLimiter(const CpuShareLimiter&) = delete;
  CpuShareLimiter& operator=(const CpuShareLimiter&) = delete;

  // Never blocks beyond taking the lock.
  CpuShareGrant try_acquire(const CpuShareRequest& request);

  std::uint64_t threads_in_use() const;
  std::uint64_t holders() const;
  bool gpu_busy() const;
  std::size_t subscribers() const;  // waiters now subscribed to releases

 private:
  friend class CpuShareGrant;
  friend CpuShareWaitResult wait_for_cpu_share(CpuShareLimiter&, const CpuShareRequest&, const CpuShareWaitOptions&);
  // One waiter's subscription to the release notification: its descriptor becomes
  // readable when a grant is given back after the last rearm(). Rearm before each try,
  // so that a release between the try and the wait is not missed.
  class ReleaseSubscription {
   public:
    explicit ReleaseSubscription(CpuShareLimiter& limiter);
    ~ReleaseSubscription();
    ReleaseSubscription(const ReleaseSubscription&) = delete;
    ReleaseSubscription& operator=(const ReleaseSubscription&) = delete;

    int fd() const { return fd_; }
    void rearm();

   private:
    CpuShareLimiter& limiter_;
    int fd_;
  };

  void release(CpuShareGrant::Kind kind, std::uint64_t threads);
  void notify_released();

  mutable std::mutex mutex_;
  std::uint64_t threads_in_use_ = 0;
  std::uint64_t holders_ = 0;
  bool gpu_busy_ = false;

  mutable std::mutex subscribers_mutex_;
  std::vector<int> subscriber_fds_;
};

// Free-function spelling used across the modules.
inline CpuShareGrant try_acquire_cpu_share(CpuShareLimiter& limiter, const CpuShareRequest& request) {
  return limiter.try_acquire(request);
}

// "Waiting for free CPU cores..." or, for the GPU slot, "Waiting for the GPU...".
std::string_view cpu_share_waiting_message(const CpuShareRequest& request);

struct CpuShareWaitOptions {
  const CancelNotifier* cancel = nullptr;  // the job's notifier: ends the wait at once
  // Called once, with the waiting message, when the first try answers "wait".
  std::function<void(std::string_view message)> on_waiting;
  std::optional<std::chrono::milliseconds> give_up_after;  // none: wait as long as it takes
};

enum class CpuShareWaitEnd { Granted, Cancelled, GaveUp };

struct CpuShareWaitResult {
  CpuShareWaitEnd end = CpuShareWaitEnd::Cancelled;
  CpuShareGrant grant;  // Threads or Gpu when Granted; Wait otherwise
};

// Tries, and while the answer is "wait" sleeps until a grant is given back, the job is
// cancelled or the time limit passes, then tries again. Holds nothing when it is not granted.
// A cancellation stored before the call ends it at the first wait.
CpuShareWaitResult wait_for_cpu_share(CpuShareLimiter& limiter, const CpuShareRequest& request,
                                      const CpuShareWaitOptions& options = {});

}  // namespace quillora
