#pragma once
// The subtitle-format reader: SRT, WebVTT, ASS, SSA and MicroDVD text into timed events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora::subtitle {

enum class DocumentKind { Srt, WebVtt, Ass, Ssa, MicroDvd };

struct SubtitleEvent {
  // Milliseconds, or frame numbers for MicroDVD.
  std::int64_t start = 0;
  std::int64_t end = 0;
  // SRT/WebVTT: the cue's lines joined by "\n". ASS/SSA: the Text field untouched
  // (override blocks and "\N" kept). MicroDVD: the text with "|" turned into "\n".
  std::string text;
  // The Effect field of an ASS/SSA Dialogue line; empty elsewhere.
  std::string effect;
};

struct SubtitleDocument {
  DocumentKind kind = DocumentKind::Srt;
  std::vector<SubtitleEvent> events;
  // One sentence for each malformed cue or event that was left out, with its line number
  // ("line 19: invalid start time \"-1:59:54.93\"").
  std::vector<std::string> skipped;
};

// Parses text already in UTF-8. The parser is chosen by the extension ("ass", "ssa",
// "srt", "sub", "vtt", compared without case) and, for any other, by the first lines.
// A malformed cue or event is left out and the rest is read; the parse fails, with the
// first problem, only when nothing in the text could be read.
Result<SubtitleDocument> parse_subtitle_text(std::string_view text, std::string_view extension);
// Decodes the bytes (encoding detection) and parses them as above.
Result<SubtitleDocument> parse_subtitle_bytes(std::string_view bytes, std::string_view extension);
// Opens the file and parses it, choosing by the path's extension.
Result<SubtitleDocument> read_subtitle_file(const std::string& path);
// Logs each left-out cue or event of a document read from source (a path or a name).
void log_skipped(std::string_view source, const SubtitleDocument& document);

// The extension of a path without its dot ("" when there is none).
std::string_view path_extension(std::string_view path);

// "H:MM:SS.cc", "HH:MM:SS,mmm", "MM:SS.mmm" ... to milliseconds. Fields have no range
// limits (hours keep every digit), but a time past the 64-bit millisecond range is refused.
std::optional<std::int64_t> parse_clock(std::string_view text);

// The SRT text of an ASS/SSA event: "\N" becomes a line break and the bold, italic,
// underline and colour overrides become HTML-like tags; other override blocks stay.
std::string ass_text_to_srt(std::string_view text);

}  // namespace quillora::subtitle
