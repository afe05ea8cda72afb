// Where an installed speaker detection keeps its program and models.
#include "diarization.h"
#include "tool_lookup.h"

#include <array>
#include <string_view>


namespace quillora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Builds the program and model paths from one folder and checks them on disk. diarization_install
// chains the folder lookup, the path building and the check, so a caller gets either a layout
// whose files were all there at that moment or an error text.
constexpr std::string_view kProgramName = "sherpa-onnx-offline-speaker-diarization.exe";
#else
constexpr std::string_view kProgramName = "sherpa-onnx-offline-speaker-diarization";
#endif

// diarization_config writes these names again, under "model/", so a rename must change both
// places.
constexpr std::array<std::string_view, 2> kModelFiles = {"segmentation.onnx", "embedding.onnx"};

bool regular_file(const fs::path& path) {
  // The error_code overload does not throw on a file system error; a path that cannot be examined
  // counts as missing.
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

Result<DiarizationInstall> diarization_install(const AppFolders& folders) {
  auto folder = dependency_dir(folders, "diarization");
  if (!folder) return fail(folder.error());
  DiarizationInstall install = diarization_paths(*folder);
  if (!diarization_installed(install)) {
    return fail("Speaker detection is not installed. Install it from Settings → Dependencies first.");
  }
  return install;
}

}  // namespace quillora
