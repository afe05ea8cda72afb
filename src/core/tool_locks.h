/*
 * Lets many jobs share a tool while an update has it alone: a key has users or an update mark, not
 * both. ToolLocks hands out move-only guards, whose destructors call its private release methods
 * with the claimed keys. Guards keep a plain pointer, so the ToolLocks must outlive them.
 */
#pragma once
// Which tools running jobs use, and which are being installed, updated or removed.
// Jobs claim with claim_tools; installs mark with claim_tools_for_update; guards give
// their claims back when they are destroyed, however the job ends.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillora {

class ToolLocks;

class ToolUseGuard {
 public:
  ToolUseGuard(ToolLocks& locks, std::vector<std::string> keys) : locks_(&locks), keys_(std::move(keys)) {}
  // Nulls the source's pointer, so its destructor releases nothing and the claim is given back
  // once.
  ToolUseGuard(ToolUseGuard&& other) noexcept : locks_(other.locks_), keys_(std::move(other.keys_)) { other.locks_ = nullptr; }
  ToolUseGuard(const ToolUseGuard&) = delete;
  ToolUseGuard& operator=(const ToolUseGuard&) = delete;
  ToolUseGuard& operator=(ToolUseGuard&&) = delete;
  ~ToolUseGuard();

 private:
  ToolLocks* locks_;
  std::vector<std::string> keys_;
};

class ToolUpdateGuard {
 public:
  ToolUpdateGuard(ToolLocks& locks, std::vector<std::string> keys) : locks_(&locks), keys_(std::move(keys)) {}
  ToolUpdateGuard(ToolUpdateGuard&& other) noexcept : locks_(other.locks_), keys_(std::move(other.keys_)) { other.locks_ = nullptr; }
  ToolUpdateGuard(const ToolUpdateGuard&) = delete;
  ToolUpdateGuard& operator=(const ToolUpdateGuard&) = delete;
  ToolUpdateGuard& operator=(ToolUpdateGuard&&) = delete;
  ~ToolUpdateGuard();

 private:
  ToolLocks* locks_;
  std::vector<std::string> keys_;
};

class ToolLocks {
 public:
  Result<ToolUseGuard> claim_tools(std::vector<std::string> keys);
  // All keys or none: a single key in use or already marked refuses the whole list.
  Result<ToolUpdateGuard> claim_tools_for_update(std::vector<std::string> keys);
  bool tool_in_use(const std::string& key) const;
  bool tool_updating(const std::string& key) const;
  unsigned use_count(const std::string& key) const;

 private:
  friend class ToolUseGuard;
  friend class ToolUpdateGuard;
  void release_tools(const std::vector<std::string>& keys);
  void release_update_marks(const std::vector<std::string>& keys);

  // Not recursive: a thread that holds it must not destroy a guard that still owns a claim.
  mutable std::mutex mutex_;
  // Holds no zero counts, so the presence of a key alone means the tool is in use.
  std::map<std::string, unsigned> in_use_;
  std::set<std::string> updating_;
};

std::string tool_being_updated_message(const std::string& tool);
std::string tool_in_use_message(const std::string& tool);
std::string tool_already_updating_message(const std::string& tool);

}  // namespace quillora
