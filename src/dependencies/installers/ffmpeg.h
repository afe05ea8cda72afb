#pragma once
// The FFmpeg installer: FFmpeg, ffprobe (and ffplay when the archive has it) from the first
// source that delivers a prebuilt archive whose SHA-256 checks out, swapped in as the
// "ffmpeg" install folder.
#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"
#include "dependencies/installers.h"
#include "download.h"
#include "dependencies/installers/fetch.h"
#include "dependencies/installers/platform.h"

namespace quillora {

struct AppState;
class Host;

inline constexpr std::string_view kFfmpegInstalled = "FFmpeg and FFprobe installed successfully";

// One place an archive can be fetched from.
struct ArchiveSource {
  std::string url;
  std::string file_name;  // the archive's name, as its checksum list names it
  ArchiveDigest digest;
};

// The sources of the platform, in the order they are tried. Windows: the build site's
// release "essentials" zip, then the build project's "latest" win64 zip. Linux: the build
// project's "latest" linux64 archive (the build site publishes no Linux build).
std::vector<ArchiveSource> ffmpeg_download_candidates(const Endpoints& endpoints, ReleasePlatform platform);

struct FfmpegInstall {
  std::vector<ArchiveSource> sources;
  std::chrono::milliseconds not_found_wait{1000};  // before trying a source again after a 404
  int attempts_per_source = 5;
};

// The whole install; answers kFfmpegInstalled or one sentence.
Outcome<std::string> download_ffmpeg(AppState& state, Host& host, const FfmpegInstall& install);

}  // namespace quillora
