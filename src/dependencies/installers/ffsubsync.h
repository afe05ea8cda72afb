#pragma once
// The ffsubsync installer: the program of the pinned release's zip archive, swapped in as
// the "ffsubsync" install folder. The release publishes no Linux build: there the user's own
// ffsubsync (pipx) is used from the system.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dependencies/installers.h"
#include "download.h"
#include "dependencies/installers/fetch.h"
#include "dependencies/installers/platform.h"

namespace quillora {

struct AppState;
class Host;

// ffsubsync 0.5.1: the archive and the program inside it.
struct FfsubsyncSource {
  std::string url;
  std::string archive_name;  // its ending selects the archive's format
  std::string member;        // the program's name in the archive
  ArchiveDigest digest;
};
inline constexpr std::string_view kFfsubsyncVersion = "0.5.1";
// None where the release publishes no build for the platform (Linux).
std::optional<FfsubsyncSource> ffsubsync_source(const Endpoints& endpoints, ReleasePlatform platform);
Outcome<std::string> install_ffsubsync(AppState& state, Host& host, const FfsubsyncSource& source);

}  // namespace quillora
