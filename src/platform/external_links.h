#pragma once
// What the page may hand to the system opener (a link with target=_blank, window.open):
// only mailto:, tel:, http:// and https:// addresses.
#include <string_view>

namespace quillora {

bool may_open_with_system(std::string_view url);

}  // namespace quillora
