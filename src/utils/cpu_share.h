#pragma once
// The process-wide share of CPU threads and the single GPU slot. A job asks with
// try_acquire before it starts a heavy program and holds the grant while it runs;
// dropping the grant gives it back and wakes every waiter.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <chrono>
#include <optional>

namespace quillora {

class CpuShareLimiter;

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

 private:
  friend class CpuShareLimiter;
  CpuShareGrant(CpuShareLimiter* limiter, Kind kind, std::uint64_t threads)
      : limiter_(limiter), kind_(kind), threads_(threads) {}
  void give_back();

  CpuShareLimiter* limiter_ = nullptr;
  Kind kind_ = Kind::Wait;
  std::uint64_t threads_ = 0;
};

class CpuShareLimiter {
 public:
  static constexpr std::uint64_t kMaxThreads = 16;

  CpuShareGrant try_acquire(const CpuShareRequest& request);

  // Release notifications: take a ticket before each try, then wait for a release
  // after that ticket. A release between the try and the wait is not missed.
  std::uint64_t subscribe() const;
  // Waits until a release after `ticket`, or until `timeout` passes. True when released.
  template <class Rep, class Period>
  bool wait_released(std::uint64_t ticket, std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, timeout, [&] { return release_count_ != ticket; });
  }

  std::uint64_t threads_in_use() const;
  std::uint64_t holders() const;
  bool gpu_busy() const;

 private:
  friend class CpuShareGrant;
  void release(CpuShareGrant::Kind kind, std::uint64_t threads);

  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  std::uint64_t threads_in_use_ = 0;
  std::uint64_t holders_ = 0;
  bool gpu_busy_ = false;
  std::uint64_t release_count_ = 0;
};

}  // namespace quillora
