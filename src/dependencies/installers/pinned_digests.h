#pragma once
// SHA-256 digests pinned for files whose sources publish no checksum list beside them,
// one per file of a pinned release. An empty digest makes the installer refuse to download
// that file ("No SHA-256 digest is known for ..."), so nothing unchecked is ever installed;
// the release build fills in the digests of the releases it pins.
#include <string_view>

namespace quillora::pinned_sha256 {

inline constexpr std::string_view kSherpaRuntimeWindows = "";
inline constexpr std::string_view kSherpaRuntimeLinux = "";
inline constexpr std::string_view kSileroVad = "";
inline constexpr std::string_view kParakeetModel = "";
inline constexpr std::string_view kQwen3AsrModel = "";
inline constexpr std::string_view kSegmentationModel = "";
inline constexpr std::string_view kVoicePrintModel = "";
inline constexpr std::string_view kFfsubsyncWindows = "";

}  // namespace quillora::pinned_sha256
