#pragma once
// The MKVToolNix installer: mkvextract out of the suite's 7z archive of the version the
// vendor's feed names, swapped in as the "mkvtoolnix" install folder.
#include <functional>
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

// MKVToolNix: the release feed that names the current version, and the 7z archive of a version.
struct MkvtoolnixSource {
  std::string feed_url;
  std::function<std::string(std::string_view version)> archive_url;
  std::function<ArchiveDigest(std::string_view version)> digest;
  std::string member;  // the program's file name inside the unpacked archive
};
inline constexpr std::string_view kMkvtoolnixFallbackVersion = "97.0";
// None where the vendor publishes no 7z archive for the platform (Linux).
std::optional<MkvtoolnixSource> mkvtoolnix_source(const Endpoints& endpoints, ReleasePlatform platform);
Outcome<std::string> install_mkvextract(AppState& state, Host& host, const MkvtoolnixSource& source);

}  // namespace quillora
