#include "utils/cpu_share.h"

#include <algorithm>

namespace quillora {

CpuShareGrant::CpuShareGrant(CpuShareGrant&& other) noexcept
    : limiter_(other.limiter_), kind_(other.kind_), threads_(other.threads_) {
  other.limiter_ = nullptr;
  other.kind_ = Kind::Wait;
  other.threads_ = 0;
}

CpuShareGrant& CpuShareGrant::operator=(CpuShareGrant&& other) noexcept {
  if (this != &other) {
    give_back();
    limiter_ = other.limiter_;
    kind_ = other.kind_;
    threads_ = other.threads_;
    other.limiter_ = nullptr;
    other.kind_ = Kind::Wait;
    other.threads_ = 0;
  }
  return *this;
}

CpuShareGrant::~CpuShareGrant() { give_back(); }

void CpuShareGrant::give_back() {
  if (limiter_ && kind_ != Kind::Wait) limiter_->release(kind_, threads_);
  limiter_ = nullptr;
}

CpuShareGrant CpuShareLimiter::try_acquire(const CpuShareRequest& request) {
  std::lock_guard lock(mutex_);
  if (request.kind == CpuShareRequest::Kind::Gpu) {
    if (gpu_busy_) return {};
    gpu_busy_ = true;
    return CpuShareGrant(this, CpuShareGrant::Kind::Gpu, 0);
  }
  std::uint64_t divisor = std::max(request.hint, holders_ + 1);
  if (divisor == 0) divisor = 1;
  std::uint64_t share = divisor > request.available ? 1 : std::min(request.available / divisor, kMaxThreads);
  if (holders_ > 0) {
    std::uint64_t free = request.available > threads_in_use_ ? request.available - threads_in_use_ : 0;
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
    ++release_count_;
  }
  released_.notify_all();
}

std::uint64_t CpuShareLimiter::subscribe() const {
  std::lock_guard lock(mutex_);
  return release_count_;
}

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

}  // namespace quillora
