#pragma once
// Handing an address to the system opener (the desktop's default program for it). The page
// may hand over only mailto:, tel:, http:// and https:// addresses (a link with
// target=_blank, window.open, the "open with the system" service).
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

bool may_open_with_system(std::string_view url);

// Opens `uri` with the system's default program; fails with "Could not open {uri}: {why}".
Status open_with_system(const std::string& uri);

}  // namespace quillora
