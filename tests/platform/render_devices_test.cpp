/*
 * Checks when a folder counts as holding a usable GPU render node, and which environment variables
 * are set for drawing without one. Ordinary files in a temporary folder take the place of device
 * nodes, so the outcome depends on their names and permissions and not on the machine.
 */
#include "platform/render_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The mode is set after writing, so the umask cannot weaken it and a read-only mode cannot stop
// the write.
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
  // Mode 0400 lets the owner read but not write, so reading alone is not enough for a node to
  // count.
  touch(dir.path() / "renderD128", 0400);
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
}

TEST(RenderDevices, DrawingWithoutGpuKeepsWhatTheUserSet) {
  ScopedEnv env;
  // These two start unset and must receive a value; the third is set beforehand and must keep it.
  env.unset("GDK_GL");
  env.unset("WEBKIT_DISABLE_DMABUF_RENDERER");
  env.set("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129");

  prepare_drawing_without_gpu();

  struct Case {
    const char* name;
    const char* expected;
  };
  for (const Case& c : {Case{"GDK_GL", "disable"}, Case{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                        Case{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}}) {
    const char* value = std::getenv(c.name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_STREQ(value, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillora
