#include "platform/render_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// Puts back the variables a test changes.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) {
      const char* value = std::getenv(name.c_str());
      values_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedEnvironment() {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (values_[i]) ::setenv(names_[i].c_str(), values_[i]->c_str(), 1);
      else ::unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> values_;
};

TEST(RenderDevices, DrawingWithoutGpuKeepsWhatTheUserSet) {
  SavedEnvironment saved({"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"});
  ::unsetenv("GDK_GL");
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129", 1);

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
