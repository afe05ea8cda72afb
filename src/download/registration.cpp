/*
 * Keeps one cancel token per download name in a map shared through AppState. register_download
 * enters the name and returns an object whose destructor takes it out again. Meanwhile
 * cancel_download finds the token by name and wakes it, and check_download_cancelled reports that
 * to the running download. The map is touched only under downloads_mutex, and the AppState must
 * outlive the registration.
 */
#include "download.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "core/job_start.h"
#include "types.h"

namespace quillora {

DownloadRegistration::DownloadRegistration(AppState& state, std::string name, CancelToken cancelled)
    : state_(&state), name_(std::move(name)), cancelled_(std::move(cancelled)) {}

// The source gives up its state pointer, so its destructor returns early and the entry stays until
// the new owner goes.
DownloadRegistration::DownloadRegistration(DownloadRegistration&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)),
      name_(std::move(other.name_)),
      cancelled_(std::move(other.cancelled_)) {}

DownloadRegistration::~DownloadRegistration() {
  if (!state_) return;
  std::lock_guard lock(state_->downloads_mutex);
  // The entry is this registration's own: a second registration of the name is refused
  // while this one lives.
  auto it = state_->downloads.find(name_);
  if (it != state_->downloads.end() && it->second == cancelled_) state_->downloads.erase(it);
}

Result<DownloadRegistration> register_download(AppState& state, std::string_view name) {
  CancelToken flag = make_cancel_token();
  {
    std::lock_guard lock(state.downloads_mutex);
    // emplace leaves an existing entry untouched, so a refused second call cannot replace the
    // running download's token.
    auto [it, inserted] = state.downloads.emplace(std::string(name), flag);
    if (!inserted) return fail(fmt::format("{} is already being downloaded.", name));
  }
  job_registered();
  return DownloadRegistration(state, std::string(name), std::move(flag));
}

OutcomeStatus check_download_cancelled(const DownloadRegistration& registration) {
  if (registration.cancelled()->woken()) return quillora::cancelled();
  return {};
}

void cancel_download(AppState& state, std::string_view name) {
  CancelToken flag;
  {
    std::lock_guard lock(state.downloads_mutex);
    auto it = state.downloads.find(std::string(name));
    // The token is copied under the lock and woken after its release, so the mutex is not held
    // during the wake.
    if (it != state.downloads.end()) flag = it->second;
  }
  if (flag) flag->wake();
}

}  // namespace quillora
