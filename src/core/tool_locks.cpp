/*
 * Grants shared use claims and exclusive update marks on tool keys, with one mutex over each check
 * and the change it permits. A claim tests its whole key list before recording anything, so a
 * refusal leaves counts and marks untouched.
 */
#include "core/tool_locks.h"

#include <fmt/format.h>

namespace quillora {

std::string tool_being_updated_message(const std::string& tool) {
  return fmt::format("{} is being updated. Try again in a moment.", tool);
}

std::string tool_in_use_message(const std::string& tool) {
  return fmt::format("{} is in use by a running job. Wait for it to finish, then try again.", tool);
}

std::string tool_already_updating_message(const std::string& tool) {
  return fmt::format("{} is already being updated.", tool);
}

ToolUseGuard::~ToolUseGuard() {
  if (locks_) locks_->release_tools(keys_);
}

ToolUpdateGuard::~ToolUpdateGuard() {
  if (locks_) locks_->release_update_marks(keys_);
}

Result<ToolUseGuard> ToolLocks::claim_tools(std::vector<std::string> keys) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys)
    if (updating_.count(key)) return fail(tool_being_updated_message(key));
  // A key listed twice counts twice, and release_tools walks the same list, so the count comes out
  // even.
  for (const auto& key : keys) ++in_use_[key];
  // The mutex is still held here and release_tools locks it too, so a moved-from guard must not
  // release in its destructor.
  return ToolUseGuard(*this, std::move(keys));
}

Result<ToolUpdateGuard> ToolLocks::claim_tools_for_update(std::vector<std::string> keys) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    if (in_use_.count(key)) return fail(tool_in_use_message(key));
    if (updating_.count(key)) return fail(tool_already_updating_message(key));
  }
  // Marking waits until all checks have passed, so a key listed twice does not refuse itself.
  for (const auto& key : keys) updating_.insert(key);
  return ToolUpdateGuard(*this, std::move(keys));
}

bool ToolLocks::tool_in_use(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return in_use_.count(key) > 0;
}

bool ToolLocks::tool_updating(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return updating_.count(key) > 0;
}

unsigned ToolLocks::use_count(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = in_use_.find(key);
  return it == in_use_.end() ? 0 : it->second;
}

void ToolLocks::release_tools(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    if (in_use_.empty()) break;
    auto it = in_use_.find(key);
    if (it == in_use_.end()) continue;
    // Two claims on a key go 2, 1, then no entry; a zero left behind would still block updates,
    // which test presence alone.
    if (it->second <= 1)
      in_use_.erase(it);
    else
      --it->second;
  }
}

void ToolLocks::release_update_marks(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) updating_.erase(key);
}

}  // namespace quillora
