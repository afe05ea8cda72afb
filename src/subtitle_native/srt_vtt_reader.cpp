// SRT and WebVTT cues: a timing line "start --> end", then the text lines.
#include <fmt/format.h>

#include "core/text.h"
#include "subtitle_native/reader_detail.h"

namespace quillora::subtitle::detail {
namespace {

struct Timing {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// "start --> end", with anything after the end time (WebVTT cue settings, SRT positions)
// ignored.
std::optional<Timing> parse_timing_line(std::string_view line) {
  std::size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  std::string_view after = trim_start(line.substr(arrow + 3));
  std::string_view end_text = after.substr(0, after.find_first_of(" \t"));
  auto start = parse_clock(line.substr(0, arrow));
  auto end = parse_clock(end_text);
  if (!start || !end) return std::nullopt;
  return Timing{*start, *end};
}

bool is_number_line(std::string_view line) {
  line = trim(line);
  if (line.empty()) return false;
  for (char c : line)
    if (c < '0' || c > '9') return false;
  return true;
}

// Lines [begin, end) without blank lines at either end, joined by "\n".
std::string join_text(Lines lines, std::size_t begin, std::size_t end) {
  while (begin < end && is_blank(lines[begin])) ++begin;
  while (end > begin && is_blank(lines[end - 1])) --end;
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text.push_back('\n');
    text.append(lines[i]);
  }
  return text;
}

std::string invalid_timing(std::size_t index, std::string_view line) {
  return fmt::format("line {}: invalid timing \"{}\"", index + 1, trim(line));
}

}  // namespace

Result<std::vector<SubtitleEvent>> parse_srt(Lines lines) {
  const std::size_t n = lines.size();
  // Where a cue begins at line j: the index of its timing line (after an optional number).
  auto cue_timing_at = [&](std::size_t j) -> std::optional<std::size_t> {
    if (lines[j].find("-->") != std::string_view::npos && parse_timing_line(lines[j])) return j;
    if (j + 1 < n && is_number_line(lines[j]) && parse_timing_line(lines[j + 1])) return j + 1;
    return std::nullopt;
  };

  std::vector<SubtitleEvent> events;
  std::size_t i = 0;
  while (true) {
    while (i < n && is_blank(lines[i])) ++i;
    if (i == n) break;
    std::optional<std::size_t> timing_index = cue_timing_at(i);
    if (!timing_index) {
      std::size_t bad = is_number_line(lines[i]) && i + 1 < n ? i + 1 : i;
      if (lines[bad].find("-->") != std::string_view::npos) return fail(invalid_timing(bad, lines[bad]));
      return fail(fmt::format("line {}: expected a subtitle number or a timing line", bad + 1));
    }
    Timing timing = *parse_timing_line(lines[*timing_index]);
    // The text runs to the next cue (blank lines inside it are kept) or to the end.
    std::size_t j = *timing_index + 1;
    while (j < n && !cue_timing_at(j)) ++j;
    std::string text = join_text(lines, *timing_index + 1, j);
    if (!text.empty()) events.push_back({timing.start, timing.end, std::move(text), {}});
    i = j;
  }
  return events;
}

Result<std::vector<SubtitleEvent>> parse_webvtt(Lines lines) {
  const std::size_t n = lines.size();
  std::string_view header = n > 0 ? lines[0] : std::string_view();
  if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);
  if (!header.starts_with("WEBVTT") ||
      (header.size() > 6 && header[6] != ' ' && header[6] != '\t'))
    return fail("line 1: missing the WEBVTT header");

  std::vector<SubtitleEvent> events;
  std::size_t i = 1;
  while (i < n && !is_blank(lines[i])) ++i;  // header block
  while (true) {
    while (i < n && is_blank(lines[i])) ++i;
    if (i == n) break;
    std::size_t begin = i;
    while (i < n && !is_blank(lines[i])) ++i;
    std::size_t end = i;  // the block is [begin, end)

    if (lines[begin].starts_with("NOTE") || lines[begin].starts_with("STYLE") ||
        lines[begin].starts_with("REGION"))
      continue;
    std::size_t timing_index = begin;
    if (lines[begin].find("-->") == std::string_view::npos) {
      if (begin + 1 >= end || lines[begin + 1].find("-->") == std::string_view::npos) continue;
      timing_index = begin + 1;  // the line before is the cue identifier
    }
    auto timing = parse_timing_line(lines[timing_index]);
    if (!timing) return fail(invalid_timing(timing_index, lines[timing_index]));
    std::string text = join_text(lines, timing_index + 1, end);
    if (!text.empty()) events.push_back({timing->start, timing->end, std::move(text), {}});
  }
  return events;
}

}  // namespace quillora::subtitle::detail
