#pragma once
// A family of running jobs, keyed by text, each with its one-shot cancel notifier.
// Registering a key replaces an older job of that key without waking it; cancelling
// removes the key and wakes the job; a job that ends removes its key only if the key
// is still its own (the handle's destructor does that).
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/cancel.h"

namespace quillora {

class JobRegistry;

class JobHandle {
 public:
  JobHandle(JobRegistry& registry, std::string key, CancelToken notifier);
  ~JobHandle();
  JobHandle(JobHandle&& other) noexcept;
  JobHandle(const JobHandle&) = delete;
  JobHandle& operator=(const JobHandle&) = delete;
  JobHandle& operator=(JobHandle&&) = delete;

  const std::string& key() const { return key_; }
  const CancelToken& notifier() const { return notifier_; }
  bool cancelled() const { return notifier_ && notifier_->woken(); }

 private:
  JobRegistry* registry_;
  std::string key_;
  CancelToken notifier_;
};

class JobRegistry {
 public:
  JobHandle register_job(std::string key);
  // Registers the key only when no job holds it; the test and the insertion are one step
  // under the registry's lock. None when the key is taken.
  std::optional<JobHandle> try_register_job(std::string key);
  // Registers the key and wakes the job that held it, which then ends as cancelled.
  JobHandle register_job_replacing(std::string key);
  bool cancel_job(const std::string& key);
  // Wakes the key's job and leaves the key to it (the extraction and embedding cancels).
  bool wake_job(const std::string& key);
  bool job_superseded(const JobHandle& handle) const;
  // Wakes every registered job and removes them all; true when any was found.
  bool cancel_all();
  bool contains(const std::string& key) const;
  std::size_t size() const;

 private:
  friend class JobHandle;
  void unregister_job(const JobHandle& handle);

  mutable std::mutex mutex_;
  std::map<std::string, CancelToken> jobs_;
};

// Free-function spellings used across the modules.
inline JobHandle register_job(JobRegistry& registry, std::string key) { return registry.register_job(std::move(key)); }
inline bool cancel_job(JobRegistry& registry, const std::string& key) { return registry.cancel_job(key); }
inline bool job_superseded(const JobHandle& handle, const JobRegistry& registry) { return registry.job_superseded(handle); }

}  // namespace quillora
