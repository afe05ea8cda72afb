#pragma once
// Format detection from text content alone (the content rules of detect_subtitle_format).
#include <string_view>

#include "subtitle_formats.h"

namespace quillora::subtitle {

FormatDetection detect_from_content(std::string_view content);

}  // namespace quillora::subtitle
