// The runtime's variant, marker files, version label and work folder.
#include <gtest/gtest.h>

#include "dependencies/dubbing_runtime.h"
#include "testsupport/app_folder.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

TEST(CudaDriverPresent, AsksTheLoaderForTheDriversCudaLibrary) {
  std::vector<std::string> asked;
  // The loader is passed in, so the answer doesn't depend on the machine's graphics card. The
  // recorded names show that one library is asked for, once, and that its result becomes the
  // answer.
  EXPECT_TRUE(cuda_driver_present([&](const char* name) {
    asked.emplace_back(name);
    return true;
  }));
  EXPECT_EQ(asked, std::vector<std::string>{"libcuda.so.1"});
  EXPECT_FALSE(cuda_driver_present([](const char*) { return false; }));
  // These two lines use the system's real loader: a made-up name must fail and the C library must
  // load. The second one ties the test to a Linux system with glibc.
  EXPECT_FALSE(system_library_loads("libquillora-no-such-library.so.9"));
  EXPECT_TRUE(system_library_loads("libc.so.6"));
}

// The label is spelled out instead of being built from constants, so a new Python, torch or build
// date has to be changed here, in kCurrentLabel and in the install test as well.
TEST(RuntimeVersionLabel, NamesPythonTorchTheVariantAndTheBuildDate) {
  EXPECT_EQ(runtime_version_label(RuntimeVariant::Cpu),
            "Dubbing runtime (Python 3.11.18, torch 2.6.0 cpu, Chatterbox, Demucs) 2026.10.30");
  EXPECT_EQ(runtime_version_label(RuntimeVariant::Cuda),
            "Dubbing runtime (Python 3.11.18, torch 2.6.0 cuda, Chatterbox, Demucs) 2026.10.30");
}

struct MarkerCase {
  const char* name;
  bool program;
  // For version and variant, nullopt means that the file is not written at all, which is a
  // different case from a file with wrong text.
  std::optional<std::string> version;
  std::optional<std::string> variant;
  RuntimeVariant wanted;
  bool current;
};

class RuntimeMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(RuntimeMarkers, AreCurrentOnlyWithTheProgramThePinnedDateAndTheWantedVariant) {
  const MarkerCase& c = GetParam();
  TempDir folder;
  // An empty file is enough to count as the program, so the markers are judged by its presence and
  // it is never started here.
  if (c.program) write_file(folder / "python/bin/python3.11", "");
  if (c.version) write_file(folder / "version.txt", *c.version);
  if (c.variant) write_file(folder / "variant.txt", *c.variant);
  EXPECT_EQ(read_runtime_markers(folder.path(), c.wanted), c.current);
}

const std::string kCurrentLabel = "Dubbing runtime (Python 3.11.18, torch 2.6.0 cpu, Chatterbox, Demucs) 2026.10.30";

// Each row that expects false changes one field of the "Current" row, so a failure points to a
// single rule. White space at the end of a marker file is ignored: "cuda\n" still matches Cuda,
// and a label followed by a space and a line break still ends in the pinned date. "gpu" names no
// variant and so can't match the wanted one. The last argument turns each row's name into the
// test's name, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeMarkers,
    ::testing::Values(MarkerCase{"Current", true, kCurrentLabel, "cpu", RuntimeVariant::Cpu, true},
                      MarkerCase{"VariantWithLineBreak", true, kCurrentLabel, "cuda\n", RuntimeVariant::Cuda, true},
                      MarkerCase{"OlderBuild", true, "Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu",
                                 RuntimeVariant::Cpu, false},
                      MarkerCase{"DateWithTrailingSpace", true, kCurrentLabel + " \n", "cpu", RuntimeVariant::Cpu, true},
                      MarkerCase{"OtherVariant", true, kCurrentLabel, "cuda", RuntimeVariant::Cpu, false},
                      MarkerCase{"UnknownVariant", true, kCurrentLabel, "gpu", RuntimeVariant::Cpu, false},
                      MarkerCase{"NoVariant", true, kCurrentLabel, std::nullopt, RuntimeVariant::Cpu, false},
                      MarkerCase{"NoVersion", true, std::nullopt, "cpu", RuntimeVariant::Cpu, false},
                      MarkerCase{"NoProgram", false, kCurrentLabel, "cpu", RuntimeVariant::Cpu, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DubbingRuntimeWorkDir, IsEmptiedUnderTemp) {
  TempAppFolder app;
  // A leftover from an earlier install, two levels deep, so the emptying has to remove whole
  // subfolders and not just files.
  write_file(app.data_path("temp/dubbing-runtime-work/uv-cache/old.whl"), "old");
  auto work = dubbing_runtime_work_dir(app.folders());
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(*work, app.data_path("temp/dubbing-runtime-work"));
  // The folder must exist and be empty on return, so a caller can write into it straight away.
  EXPECT_TRUE(fs::is_directory(*work));
  EXPECT_TRUE(fs::is_empty(*work));
  // Folders that were never set give an error and no path, so nothing is emptied at an unintended
  // place.
  EXPECT_FALSE(dubbing_runtime_work_dir(AppFolders()));
}

}  // namespace
}  // namespace quillora::testing
