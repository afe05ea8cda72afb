#pragma once
// The installers of tools that arrive as one program: yt-dlp (the program itself),
// ffsubsync (one program taken out of a zip archive) and MKVToolNix's mkvextract (one
// program taken out of the unpacked 7z archive of the suite).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "download/endpoints.h"
#include "installers/fetch.h"
#include "installers/platform.h"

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
Result<std::string> install_ytdlp(AppState& state, Host& host, const YtdlpSource& source);
Result<std::string> download_ytdlp(AppState& state, Host& host);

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
Result<std::string> install_ffsubsync(AppState& state, Host& host, const FfsubsyncSource& source);
Result<std::string> download_ffsubsync(AppState& state, Host& host);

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
Result<std::string> install_mkvextract(AppState& state, Host& host, const MkvtoolnixSource& source);
Result<std::string> download_mkvextract(AppState& state, Host& host);

}  // namespace quillora
