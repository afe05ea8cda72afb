#pragma once
// A small page the host serves when the program was built without the front end's files,
// so the window, the bridge, events and routing can be tried on their own.
#include <optional>
#include <string_view>

#include "platform/app_scheme.h"

namespace quillora {

std::optional<AppAsset> find_dev_page_asset(std::string_view path);

}  // namespace quillora
