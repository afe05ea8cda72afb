#pragma once
// Whether this session can draw with a graphics processor. Without a render node the
// web view's GL would run on the processor (Mesa's llvmpipe), which costs the page's
// process about a hundred megabytes and start-up time for nothing a page of forms needs.
#include <filesystem>

namespace quillora {

// True when `dri` holds a render node ("renderD128", ...) this process may open for
// reading and writing.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// For a session without a render node, before gtk_init and before any other thread runs:
// keeps GTK and WebKit from starting Mesa's GL in the window's process only to learn that
// it draws on the processor (GTK's GLX check, WebKit's DMA-BUF renderer check and its search
// for the page's render node each load llvmpipe and LLVM: some 13 MB of memory written at
// load time in a process that draws with cairo). A variable the user set is left as it is.
void prepare_drawing_without_gpu();

}  // namespace quillora
