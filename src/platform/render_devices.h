#pragma once
// Whether this session can draw with a graphics processor. Without a render node the
// web view's GL would run on the processor (Mesa's llvmpipe), which costs the page's
// process about a hundred megabytes and start-up time for nothing a page of forms needs.
#include <filesystem>

namespace quillora {

// True when `dri` holds a render node ("renderD128", ...) this process may open for
// reading and writing.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quillora
