/*
 * Builds the mutex on an eventfd, so that waiting for the lock and for a cancel can share one
 * poll. The three waiting methods go through wait_for_lock and differ only in the notifier and
 * deadline they pass. Readiness is only a hint: try_lock's read decides who owns the lock.
 */
#include "core/cancellable_mutex.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quillora {
namespace {

using Clock = std::chrono::steady_clock;

int poll_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  // Rounded up, so 0.4 ms left waits 1 ms; rounding down would poll with 0 and give up early.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

enum class Waited { Lock, Cancelled, TimedOut };

}  // namespace

CancellableMutex::CancellableMutex() : fd_(eventfd(1, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("Could not create a lock for the dubbing engine.");
}

CancellableMutex::~CancellableMutex() { close(fd_); }

bool CancellableMutex::try_lock() {
  std::uint64_t value = 0;
  for (;;) {
    if (read(fd_, &value, sizeof value) == sizeof value) return true;
    if (errno != EINTR) return false;  // EAGAIN: held by someone
  }
}

void CancellableMutex::unlock() {
  std::uint64_t one = 1;
  // A write cut short by a signal is repeated, or the lock would stay taken.
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

namespace {

// Polls the lock's descriptor (and the notifier's when given) until the lock is taken,
// the notifier fires or the deadline passes.
Waited wait_for_lock(CancellableMutex& mutex, int lock_fd, const CancelNotifier* cancel,
                     std::optional<Clock::time_point> deadline) {
  for (;;) {
    // Tested before the lock, so cancelling wins when both are ready.
    if (cancel && cancel->woken()) return Waited::Cancelled;
    if (mutex.try_lock()) return Waited::Lock;
    // poll ignores an entry whose descriptor is negative, so -1 stands for no notifier.
    pollfd fds[2] = {{lock_fd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    int r = poll(fds, 2, poll_ms(deadline));
    if (r < 0 && errno != EINTR) return Waited::TimedOut;
    // One last try catches a release that came just as the time ran out.
    if (r == 0) return mutex.try_lock() ? Waited::Lock : Waited::TimedOut;
  }
}

}  // namespace

void CancellableMutex::lock() { (void)wait_for_lock(*this, fd_, nullptr, std::nullopt); }

bool CancellableMutex::lock_or_cancel(const CancelNotifier& cancel) {
  return wait_for_lock(*this, fd_, &cancel, std::nullopt) == Waited::Lock;
}

bool CancellableMutex::try_lock_for(std::chrono::milliseconds limit) {
  return wait_for_lock(*this, fd_, nullptr, Clock::now() + limit) == Waited::Lock;
}

}  // namespace quillora
