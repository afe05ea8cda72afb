#include "platform/external_links.h"

#include "core/regex.h"

namespace quillora {

bool may_open_with_system(std::string_view url) {
  static const Regex rule = Regex::fixed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return rule.search(url);
}

}  // namespace quillora
