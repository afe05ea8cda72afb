/*
 * Hands out processor threads and one GPU slot as move-only grants that return their claim when
 * destroyed. Trying for a grant never sleeps; the waiting loop subscribes an eventfd, then
 * repeatedly drains it, tries, and polls until a release, a cancellation or the deadline. A
 * release updates the counters first and then signals every subscriber, so all waiters wake and
 * compete again in no fixed order. The counters and the subscriber list have separate mutexes that
 * are never held together.
 */
#include "utils.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace quillora {

// ---- grants ----

CpuShareGrant::CpuShareGrant(CpuShareGrant&& other) noexcept
    : limiter_(other.limiter_), kind_(other.kind_), threads_(other.threads_) {
  // The source is emptied so that its destructor does not return the same claim a second time.
  other.limiter_ = nullptr;
  other.kind_ = Kind::Wait;
  other.threads_ = 0;
}

CpuShareGrant& CpuShareGrant::operator=(CpuShareGrant&& other) noexcept {
  if (this != &other) {
    // The claim held so far goes back before the new one is taken over; the self-assignment test
    // above keeps this from dropping the grant being moved.
    reset();
    limiter_ = other.limiter_;
    kind_ = other.kind_;
    threads_ = other.threads_;
    other.limiter_ = nullptr;
    other.kind_ = Kind::Wait;
    other.threads_ = 0;
  }
  return *this;
}

CpuShareGrant::~CpuShareGrant() { reset(); }

void CpuShareGrant::reset() {
  // The limiter is reached through a plain pointer, so it must outlive its grants. Clearing the
  // fields afterwards makes a second reset do nothing.
  if (limiter_ && kind_ != Kind::Wait) limiter_->release(kind_, threads_);
  limiter_ = nullptr;
  kind_ = Kind::Wait;
  threads_ = 0;
}

// ---- the limiter ----

CpuShareGrant CpuShareLimiter::try_acquire(const CpuShareRequest& request) {
  std::lock_guard lock(mutex_);
  if (request.kind == CpuShareRequest::Kind::Gpu) {
    // The GPU slot is independent of the thread counters: it neither counts as a holder nor uses
    // up threads.
    if (gpu_busy_) return {};
    gpu_busy_ = true;
    return CpuShareGrant(this, CpuShareGrant::Kind::Gpu, 0);
  }
  std::uint64_t divisor = std::max(request.hint, holders_ + 1);
  if (divisor == 0) divisor = 1;
  // With 16 processors, hint 2 and no holders the share is 16 / 2 = 8; with 64 and hint 1 it is
  // cut to kMaxThreads. More divisions than processors still gives 1.
  std::uint64_t share = divisor > request.available ? 1 : std::min(request.available / divisor, kMaxThreads);
  // The first holder skips this check and is always granted, so thread requests cannot all be left
  // waiting with nothing running.
  if (holders_ > 0) {
    std::uint64_t free = request.available > threads_in_use_ ? request.available - threads_in_use_ : 0;
    // Half the fair share is enough to start. With 10 processors, two holders using 8 and hint 1,
    // the share is 10 / 3 = 3, the need 1 and the free count 2, so 2 are granted.
    std::uint64_t need = std::max<std::uint64_t>(share / 2, 1);
    if (free < need) return {};
    share = std::min(share, free);
  }
  threads_in_use_ += share;
  holders_ += 1;
  return CpuShareGrant(this, CpuShareGrant::Kind::Threads, share);
}

void CpuShareLimiter::release(CpuShareGrant::Kind kind, std::uint64_t threads) {
  {
    std::lock_guard lock(mutex_);
    if (kind == CpuShareGrant::Kind::Gpu) {
      gpu_busy_ = false;
    } else {
      threads_in_use_ = threads_in_use_ > threads ? threads_in_use_ - threads : 0;
      holders_ = holders_ > 0 ? holders_ - 1 : 0;
    }
  }
  notify_released();  // after the counters' lock is given up
}

void CpuShareLimiter::notify_released() {
  // Held during the writes so that a subscription cannot close its descriptor in the middle of
  // them.
  std::lock_guard lock(subscribers_mutex_);
  const std::uint64_t one = 1;
  for (int fd : subscriber_fds_) {
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  }
}

// This and the getters below answer a snapshot that may be outdated once the lock is dropped;
// try_acquire decides under its own lock.
std::uint64_t CpuShareLimiter::threads_in_use() const {
  std::lock_guard lock(mutex_);
  return threads_in_use_;
}

std::uint64_t CpuShareLimiter::holders() const {
  std::lock_guard lock(mutex_);
  return holders_;
}

bool CpuShareLimiter::gpu_busy() const {
  std::lock_guard lock(mutex_);
  return gpu_busy_;
}

std::size_t CpuShareLimiter::subscribers() const {
  std::lock_guard lock(subscribers_mutex_);
  return subscriber_fds_.size();
}

// ---- release subscriptions ----

CpuShareLimiter::ReleaseSubscription::ReleaseSubscription(CpuShareLimiter& limiter)
    : limiter_(limiter), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) std::abort();  // out of file descriptors: nothing sensible can go on
  std::lock_guard lock(limiter_.subscribers_mutex_);
  limiter_.subscriber_fds_.push_back(fd_);
}

CpuShareLimiter::ReleaseSubscription::~ReleaseSubscription() {
  {
    std::lock_guard lock(limiter_.subscribers_mutex_);
    // Taken off the list before the close, so a release never writes to a number that has been
    // closed and perhaps reused.
    std::erase(limiter_.subscriber_fds_, fd_);
  }
  ::close(fd_);
}

void CpuShareLimiter::ReleaseSubscription::rearm() {
  std::uint64_t count = 0;
  // One read sets the eventfd's count back to zero, so several releases collapse into a single
  // wake.
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);  // EAGAIN when nothing was released
}

// ---- the waiting loop ----

namespace {

enum class WakeReason { Released, Cancelled, TimedOut };

using Clock = std::chrono::steady_clock;

// Sleeps until the subscription fires, the job is cancelled or the deadline passes.
// A cancellation wins when both are ready: a cancelled job must not take a share.
WakeReason wait_release_or_cancel(int release_fd, const CancelNotifier* cancel,
                                  std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      // Rounded up so that a remainder of 0.4 ms sleeps 1 ms instead of spinning on a zero
      // timeout.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return WakeReason::TimedOut;
      // Capped to fit poll's int; a longer wait simply goes round the loop again.
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    // poll skips an entry whose descriptor is negative, so a wait without a notifier needs no
    // separate path.
    pollfd fds[2] = {{release_fd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::abort();  // poll on valid descriptors cannot otherwise fail
    }
    if (ready == 0) continue;  // the deadline check above answers
    if (fds[1].revents & POLLIN) return WakeReason::Cancelled;
    if (fds[0].revents & POLLIN) return WakeReason::Released;
  }
}

}  // namespace

std::string_view cpu_share_waiting_message(const CpuShareRequest& request) {
  return request.kind == CpuShareRequest::Kind::Gpu ? "Waiting for the GPU..." : "Waiting for free CPU cores...";
}

CpuShareWaitResult wait_for_cpu_share(CpuShareLimiter& limiter, const CpuShareRequest& request,
                                      const CpuShareWaitOptions& options) {
  std::optional<Clock::time_point> deadline;
  // Fixed once, so wakes that end without a grant do not extend the limit. A limit of zero still
  // gets one try.
  if (options.give_up_after) deadline = Clock::now() + *options.give_up_after;
  CpuShareLimiter::ReleaseSubscription subscription(limiter);
  bool reported = false;
  for (;;) {
    subscription.rearm();  // before the try: a release from here on wakes the wait below
    CpuShareGrant grant = limiter.try_acquire(request);
    if (grant.granted()) return {CpuShareWaitEnd::Granted, std::move(grant)};
    if (!reported) {
      reported = true;
      if (options.on_waiting) options.on_waiting(cpu_share_waiting_message(request));
    }
    switch (wait_release_or_cancel(subscription.fd(), options.cancel, deadline)) {
      // Leaves only the switch: another waiter may have taken the share, so the loop rearms and
      // tries again.
      case WakeReason::Released: break;
      case WakeReason::Cancelled: return {CpuShareWaitEnd::Cancelled, {}};
      case WakeReason::TimedOut: return {CpuShareWaitEnd::GaveUp, {}};
    }
  }
}

}  // namespace quillora
