#pragma once
// Text operations on ASS/SSA event text and on the SRT text made from it.
#include <string>
#include <string_view>

#include "subtitle_formats/reader.h"

namespace quillora::subtitle {

// Removes every "{...}" override block, then turns "\N" and a literal backslash-n into
// line breaks and "\h" into a space, in that order.
std::string strip_ass_overrides(std::string_view text);

// Appends a closing tag for every <font>, <i>, <b> or <u> left open, the last opened first.
std::string close_unclosed_tags(std::string_view text);

// The text with every <font>, <i>, <b> and <u> tag (opening or closing) removed.
std::string remove_formatting_tags(std::string_view text);

// A drawing ("\p1" ... "\p9" in the text) or an effect line ("fx" as a word in Effect).
bool is_ass_drawing(const SubtitleEvent& event);

}  // namespace quillora::subtitle
