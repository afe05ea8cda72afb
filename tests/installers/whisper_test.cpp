// whisper.cpp publishes no Linux build: every variant gets the sentence that says how to put
// a self-built program in place, before anything is fetched, registered or staged.
#include "dependencies/installers.h"

#include <gtest/gtest.h>

#include "installer_fixture.h"

namespace quillora::testing {
namespace {

class WhisperInstallOnLinux : public InstallerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WhisperInstallOnLinux, AnswersHowToPutASelfBuiltProgramInPlace) {
  auto done = download_whisper(state, host, GetParam());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence,
            "whisper.cpp publishes no ready-made Linux build, so it cannot be installed here: build it from source "
            "and put its program at binaries/whisper/main in the application-data folder.");
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(state.downloads.empty());
  EXPECT_FALSE(std::filesystem::exists(app_data() / "binaries" / "whisper.new"));
}

INSTANTIATE_TEST_SUITE_P(Variants, WhisperInstallOnLinux, ::testing::Values("cpu", "cuda", "vulkan", "CPU", "metal"));

}  // namespace
}  // namespace quillora::testing
