#pragma once
// The cache's load with its file reader passed in, so that tests can watch two first loads
// overlap and a reader that stops abnormally.
#include <functional>

#include "bible.h"

namespace quillora {

using BibleFileReader = std::function<Result<BibleTranslation>(const std::filesystem::path& path, std::string_view id)>;

Result<std::shared_ptr<const BibleTranslation>> load_bible_translation_with(AppState& state, std::string_view id,
                                                                           const BibleFileReader& read);

}  // namespace quillora
