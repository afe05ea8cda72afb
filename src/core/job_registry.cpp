/*
 * Maps each key to the token of the job that holds it now, and settles ownership by comparing
 * tokens, not keys. A registration stores a fresh token and gives the same one to a JobHandle,
 * whose destructor hands it back to unregister_job. The map is touched only under the mutex;
 * tokens are woken after it is released.
 */
#include "core/job_registry.h"

#include "core/job_start.h"

#include <utility>
#include <vector>

namespace quillora {

JobHandle::JobHandle(JobRegistry& registry, std::string key, CancelToken notifier)
    : registry_(&registry), key_(std::move(key)), notifier_(std::move(notifier)) {}

JobHandle::JobHandle(JobHandle&& other) noexcept
    : registry_(other.registry_), key_(std::move(other.key_)), notifier_(std::move(other.notifier_)) {
  // Disarms the moved-from handle, so that only the new one unregisters the job.
  other.registry_ = nullptr;
}

JobHandle::~JobHandle() {
  if (registry_ && notifier_) registry_->unregister_job(*this);
}

JobHandle JobRegistry::register_job(std::string key) {
  auto notifier = make_cancel_token();
  {
    std::lock_guard lock(mutex_);
    jobs_[key] = notifier;  // an older job of the key is dropped without a wake-up
  }
  // Called without the lock: the callback may run queued starts on this thread, and one that
  // entered this registry would lock the mutex again.
  job_registered();
  return JobHandle(*this, std::move(key), std::move(notifier));
}

std::optional<JobHandle> JobRegistry::try_register_job(std::string key) {
  auto notifier = make_cancel_token();
  {
    std::lock_guard lock(mutex_);
    if (!jobs_.try_emplace(key, notifier).second) return std::nullopt;
  }
  job_registered();
  return JobHandle(*this, std::move(key), std::move(notifier));
}

JobHandle JobRegistry::register_job_replacing(std::string key) {
  auto notifier = make_cancel_token();
  CancelToken older;
  {
    std::lock_guard lock(mutex_);
    CancelToken& slot = jobs_[key];
    // A free key gives an empty token here, hence the test before waking.
    older = std::exchange(slot, notifier);
  }
  if (older) older->wake();
  job_registered();
  return JobHandle(*this, std::move(key), std::move(notifier));
}

bool JobRegistry::cancel_job(const std::string& key) {
  CancelToken removed;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return false;
    removed = std::move(it->second);
    jobs_.erase(it);
  }
  removed->wake();
  return true;
}

bool JobRegistry::wake_job(const std::string& key) {
  CancelToken found;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return false;
    found = it->second;
  }
  found->wake();
  return true;
}

bool JobRegistry::cancel_all() {
  std::vector<CancelToken> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, token] : jobs_) removed.push_back(std::move(token));
    jobs_.clear();
  }
  for (auto& token : removed) token->wake();
  return !removed.empty();
}

bool JobRegistry::job_superseded(const JobHandle& handle) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(handle.key());
  // A missing key counts as superseded, so this turns true after cancel_job but not after
  // wake_job.
  return it == jobs_.end() || it->second != handle.notifier();
}

bool JobRegistry::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return jobs_.count(key) > 0;
}

std::size_t JobRegistry::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void JobRegistry::unregister_job(const JobHandle& handle) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(handle.key());
  // If B replaced A under "x", A's ending finds B's token and leaves the entry alone.
  if (it != jobs_.end() && it->second == handle.notifier()) jobs_.erase(it);
}

}  // namespace quillora
