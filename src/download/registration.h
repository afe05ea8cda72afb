#pragma once
// The registry of running downloads: one entry per download key in AppState.downloads,
// holding the cancel flag that `cancel_download` sets. An install registers its key for
// its whole run; a second run of the same key is refused while the first holds it.
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"

namespace quillora {

struct AppState;

inline constexpr std::string_view kDownloadCancelled = "Download cancelled";

// One running download. Dropping it removes its key from AppState.downloads, however
// the download ended. Movable, not copyable.
class DownloadRegistration {
 public:
  DownloadRegistration(AppState& state, std::string name, CancelToken cancelled);
  DownloadRegistration(DownloadRegistration&& other) noexcept;
  DownloadRegistration& operator=(DownloadRegistration&&) = delete;
  DownloadRegistration(const DownloadRegistration&) = delete;
  DownloadRegistration& operator=(const DownloadRegistration&) = delete;
  ~DownloadRegistration();

  const std::string& name() const { return name_; }
  // The flag shared with the downloads map; once set it stays set.
  const CancelToken& cancelled() const { return cancelled_; }

 private:
  AppState* state_;
  std::string name_;
  CancelToken cancelled_;
};

// Registers `name`, or fails with "{name} is already being downloaded.".
Result<DownloadRegistration> register_download(AppState& state, std::string_view name);

// Fails with "Download cancelled" once the registration's flag is set.
Status check_download_cancelled(const DownloadRegistration& registration);

// Sets the cancel flag of the running download `name`; nothing when none runs.
void cancel_download(AppState& state, std::string_view name);

}  // namespace quillora
