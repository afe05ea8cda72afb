#pragma once
// FFmpeg release archives for the installer tests, built from Debian's own ffmpeg and
// ffprobe in the layout of the build project's Linux archive.
#include <filesystem>
#include <string>

namespace quillora::testing {

struct BuiltArchive {
  std::string bytes;
  std::string sha256;
};

// "ffmpeg-master-latest-linux64-gpl/bin/{ffmpeg,ffprobe,ffplay}" plus a licence file, as tar.xz;
// without ffprobe when asked.
BuiltArchive build_ffmpeg_archive(const std::filesystem::path& work, bool with_ffprobe = true);

// A checksum list as the build project publishes it.
std::string checksum_list(const std::string& file_name, const std::string& sha256);

}  // namespace quillora::testing
