#include "platform/render_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::TempDir;

void touch(const std::filesystem::path& path, mode_t mode) {
  std::ofstream(path).put('x');
  ::chmod(path.c_str(), mode);
}

TEST(RenderDevices, OnlyARenderNodeThisProcessMayOpenCounts) {
  TempDir dir;
  EXPECT_FALSE(has_gpu_render_node(dir.path() / "missing"));
  EXPECT_FALSE(has_gpu_render_node(dir.path()));

  touch(dir.path() / "card0", 0666);  // a primary node draws nothing for us
  EXPECT_FALSE(has_gpu_render_node(dir.path()));

  touch(dir.path() / "renderD128", 0666);
  EXPECT_TRUE(has_gpu_render_node(dir.path()));
}

TEST(RenderDevices, ARenderNodeWithoutAccessDoesNotCount) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any file";
  TempDir dir;
  touch(dir.path() / "renderD128", 0400);
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
}

}  // namespace
}  // namespace quillora
