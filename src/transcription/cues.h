#pragma once
// Subtitle cues from the speech stretches a recogniser returns: each stretch is broken at
// sentence ends, then clause punctuation, then wrapped by words (or characters for East
// Asian text and over-long words), pieces are merged again where they fit, and the
// stretch's time is shared among the cues in proportion to their width.
#include <cstdint>
#include <string>
#include <vector>

#include "sherpa.h"
#include "subtitle_formats.h"

namespace quillora {

// Display width: 2 for wide (CJK, Hangul, full-width) characters, 1 for every other one.
std::uint64_t display_width(std::string_view text);

// Cues no wider than max(requested_width, 8), for each segment in the given order.
std::vector<SrtEntry> segments_to_cues(const std::vector<AsrSegment>& segments, std::uint32_t requested_width);

}  // namespace quillora
