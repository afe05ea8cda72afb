#pragma once
// The yt-dlp installer: the release's program for the platform, checked against the digest
// the release publishes, swapped in as the "ytdlp" install folder.
#include <cstdint>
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

// yt-dlp: the release's program for the platform ("yt-dlp.exe", on Linux "yt-dlp_linux").
struct YtdlpSource {
  std::string url;
  std::string file_name;  // as the release's checksum list names it
  ArchiveDigest digest;
};
inline constexpr std::uint64_t kYtdlpSizeFloor = 5'000'000;
YtdlpSource ytdlp_source(const Endpoints& endpoints, ReleasePlatform platform);
Outcome<std::string> install_ytdlp(AppState& state, Host& host, const YtdlpSource& source);

}  // namespace quillora
