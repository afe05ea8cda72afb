// The speaker-detection install layout: complete only when the program and both model files
// are regular files.
#include "diarization.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// One arrangement of an install folder and whether it counts as complete. An entry in `folders`
// can carry a model's or the program's name, which puts a directory where a file is expected.
struct LayoutCase {
  const char* name;
  std::vector<std::string> files;    // below the install folder
  std::vector<std::string> folders;  // below the install folder
  bool complete;
};

class DiarizationLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DiarizationLayout, IsCompleteOnlyWithTheProgramAndBothModels) {
  TempDir folder;
  for (const auto& file : GetParam().files) write_file(folder.path() / file, "x");
  for (const auto& sub : GetParam().folders) fs::create_directories(folder.path() / sub);

  DiarizationInstall install = diarization_paths(folder.path());

  // The two paths are checked in every case, including those where nothing exists there: they
  // follow from the folder alone, and only `diarization_installed` depends on what is on disk.
  EXPECT_EQ(install.program, folder.path() / "sherpa-onnx-offline-speaker-diarization");
  EXPECT_EQ(install.model_dir, folder.path() / "model");
  EXPECT_EQ(diarization_installed(install), GetParam().complete);
}

const std::string kProgram = "sherpa-onnx-offline-speaker-diarization";

// Each incomplete case departs from the first in one respect. The two folder cases show that a
// path which merely exists is not enough, and the last one that models with the right names at the
// wrong level do not count.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DiarizationLayout,
    ::testing::Values(
        LayoutCase{"Complete", {kProgram, "model/segmentation.onnx", "model/embedding.onnx"}, {}, true},
        LayoutCase{"NoProgram", {"model/segmentation.onnx", "model/embedding.onnx"}, {}, false},
        LayoutCase{"NoSegmentation", {kProgram, "model/embedding.onnx"}, {}, false},
        LayoutCase{"NoEmbedding", {kProgram, "model/segmentation.onnx"}, {}, false},
        LayoutCase{"EmbeddingIsAFolder", {kProgram, "model/segmentation.onnx"}, {"model/embedding.onnx"}, false},
        LayoutCase{"ProgramIsAFolder", {"model/segmentation.onnx", "model/embedding.onnx"}, {kProgram}, false},
        LayoutCase{"ModelsBesideTheProgram", {kProgram, "segmentation.onnx", "embedding.onnx"}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::testing
