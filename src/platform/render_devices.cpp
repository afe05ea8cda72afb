#include "platform/render_devices.h"

#include <unistd.h>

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

}  // namespace quillora
