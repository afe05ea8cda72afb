#include "platform/render_devices.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quillora {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    std::string name = entry.path().filename().string();
    if (!std::string_view(name).starts_with("renderD")) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void prepare_drawing_without_gpu() {
  struct Variable {
    const char* name;
    const char* value;
  };
  static constexpr Variable kVariables[] = {
      {"GDK_GL", "disable"},                      // GTK's own GL, unused by the window
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},    // drawn without GL compositing, see create_view
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},  // no render node to hand the page
  };
  for (const Variable& variable : kVariables) ::setenv(variable.name, variable.value, 0);
}

}  // namespace quillora
