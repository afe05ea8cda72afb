#pragma once
// The last step of the clean-up engine: line wrapping, splitting of cues that need too
// many lines, and the SRT text. Line widths count characters, not bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle_processor/cue.h"

namespace quillora::cleanup {

// Wraps text into lines of at most width characters (a longer word stands alone). Keeps
// the text's own line breaks when the result has at most max_lines lines; otherwise
// reflows the words, each speaker's turn (a line that starts with a dash) on lines of its
// own, and may then answer more than max_lines lines. A turn's dash never ends a line.
std::string wrap_cue_text(std::string_view text, std::size_t width, std::size_t max_lines);

// The sentences of a text; a point after a known abbreviation does not end one.
std::vector<std::string> split_sentences(std::string_view text);

// Wraps every cue and, when split is on, splits cues that need more than max_lines
// lines into shorter cues; answers the numbered SRT text. Without split, a cue's line
// breaks are replaced by a new wrap, except those before a speaker's turn.
std::string split_long_cues(std::vector<CleanupCue> cues, std::size_t width, std::size_t max_lines, bool split);

// "HH:MM:SS,mmm" (the hours widen past two digits).
std::string format_srt_time(std::int64_t ms);

}  // namespace quillora::cleanup
