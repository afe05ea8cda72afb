// The Debian FFmpeg programs, linked into a binaries folder as an install would place them,
// found through the tool table and probed for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/process.h"
#include "dependencies.h"
#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "utils.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;

class InstalledFfmpeg : public ::testing::Test {
 protected:
  // The links go to the paths that dependency_binary_path gives, so the tests find the programs by
  // the same lookup. A fatal failure here keeps the test body from running, so the .value() calls
  // below have a path to read.
  void SetUp() override {
    for (const char* id : {"ffmpeg", "ffprobe"}) {
      auto path = dependency_binary_path(folders(), id);
      ASSERT_TRUE(path) << path.error();
      auto linked = quillora::testing::link_system_program(id, *path);
      ASSERT_TRUE(linked) << linked.error();
    }
  }

  // A 3.5 s clip with a picture and a sound, made by FFmpeg's own generators.
  fs::path make_clip() {
    // The blanks in the name show that the path reaches each program as a single argument.
    fs::path clip = dir / "clip with blanks.mkv";
    ProcessSpec spec;
    spec.program = dependency_binary_path(folders(), "ffmpeg").value();
    spec.args = {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=3.5",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=3.5",
                 "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", clip.string()};
    spec.timeout = std::chrono::seconds(60);
    auto result = run_process(spec);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a path.
    EXPECT_TRUE(result.succeeded()) << result.stderr_tail_text();
    return clip;
  }

  const AppFolders& folders() const { return folder.folders(); }

  TempDir dir;
  testing::TempAppFolder folder;
};

TEST_F(InstalledFfmpeg, VersionProbeReadsBothPrograms) {
  for (const char* id : {"ffmpeg", "ffprobe"}) {
    auto version = probe_tool_version(dependency_binary_path(folders(), id).value(), version_flag(id).value());
    ASSERT_TRUE(version) << id;
    EXPECT_THAT(*version, StartsWith(std::string(id) + " version ")) << *version;
  }
}

TEST_F(InstalledFfmpeg, DurationOfAGeneratedClip) {
  fs::path clip = make_clip();
  auto seconds = probe_media_duration(dependency_binary_path(folders(), "ffprobe").value(), clip);
  ASSERT_TRUE(seconds) << seconds.error().sentence;
  // At 25 frames per second 3.5 s is 87.5 frames, so the picture cannot end exactly there. One
  // frame lasts 0.04 s, which the tolerance of 0.05 covers.
  EXPECT_NEAR(*seconds, 3.5, 0.05);
}

// The program itself is present and runs; only its input is missing. The caller gets a fixed
// sentence.
TEST_F(InstalledFfmpeg, MissingMediaMakesFfprobeFail) {
  auto seconds = probe_media_duration(dependency_binary_path(folders(), "ffprobe").value(), dir / "no such clip.mkv");
  ASSERT_FALSE(seconds);
  EXPECT_EQ(seconds.error().sentence, "ffprobe failed to get duration");
}

}  // namespace
}  // namespace quillora
