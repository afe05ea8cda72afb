#pragma once
// Pieces shared by the format parsers of the subtitle-format reader.
#include <span>
#include <string_view>
#include <vector>

#include "subtitle_formats/reader.h"

namespace quillora::subtitle::detail {

// Lines split at "\r\n", "\n" or "\r"; the breaks are not part of the lines.
std::vector<std::string_view> split_lines(std::string_view text);
bool is_blank(std::string_view line);

// The parsers read lines without a byte-order mark. Each leaves out what it cannot read
// (noting it in the document's skipped list) and fails only when the text as a whole is
// not of its format.
using Lines = std::span<const std::string_view>;
SubtitleDocument parse_srt(Lines lines);
Result<SubtitleDocument> parse_webvtt(Lines lines);
// kind: set when the extension already says ASS or SSA; otherwise the script decides.
Result<SubtitleDocument> parse_ass(Lines lines, std::optional<DocumentKind> kind);
Result<SubtitleDocument> parse_microdvd(Lines lines);

}  // namespace quillora::subtitle::detail
