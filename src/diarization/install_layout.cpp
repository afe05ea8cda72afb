#include "diarization.h"

#include <array>
#include <string_view>

namespace quillora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr std::string_view kProgramName = "sherpa-onnx-offline-speaker-diarization.exe";
#else
constexpr std::string_view kProgramName = "sherpa-onnx-offline-speaker-diarization";
#endif

constexpr std::array<std::string_view, 2> kModelFiles = {"segmentation.onnx", "embedding.onnx"};

bool regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

}  // namespace

DiarizationInstall diarization_paths(const fs::path& folder) { return {folder / kProgramName, folder / "model"}; }

bool diarization_installed(const DiarizationInstall& install) {
  if (!regular_file(install.program)) return false;
  for (std::string_view file : kModelFiles) {
    if (!regular_file(install.model_dir / file)) return false;
  }
  return true;
}

}  // namespace quillora
