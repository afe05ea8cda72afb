#pragma once
// Speaker diarization: finding who speaks when with the sherpa-onnx speaker-diarization
// program, and the layout of its install.
#include <filesystem>

namespace quillora {

// ===== install layout ========================================================
// Where an installed speaker detection keeps its program and models.

struct DiarizationInstall {
  std::filesystem::path program;    // {folder}/sherpa-onnx-offline-speaker-diarization
  std::filesystem::path model_dir;  // {folder}/model
};

// The layout of speaker detection installed in `folder`. Touches no file.
DiarizationInstall diarization_paths(const std::filesystem::path& folder);

// True when the program, "segmentation.onnx" and "embedding.onnx" of the model folder all
// exist as regular files (checked in that order, stopping at the first one missing).
bool diarization_installed(const DiarizationInstall& install);

}  // namespace quillora
