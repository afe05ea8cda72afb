// ASS scripts from Matroska ASS blocks: the header from CodecPrivate and one Dialogue line
// per block, in ReadOrder.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/text.h"
#include "mkv_cues/writers.h"

namespace quillora::mkv {
namespace {

constexpr std::string_view kEventsSection =
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// A signed decimal with an optional leading "+" or "-", after trimming white space.
std::optional<std::int64_t> read_integer(std::string_view field) {
  return parse_integer<std::int64_t>(trim(field), SignRule::PlusOrMinus);
}

// Hours unpadded, then minutes, seconds and hundredths: 0:00:01.23.
std::string centiseconds_text(std::uint64_t cs) {
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360'000, (cs / 6'000) % 60, (cs / 100) % 60, cs % 100);
}

// Milliseconds to hundredths, halves up; negative times count as 0.
std::uint64_t centiseconds(std::int64_t ms) { return (static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) + 5) / 10; }

std::string script_header(std::string_view codec_private) {
  std::string header = lossy_utf8(codec_private);
  std::string unified;
  unified.reserve(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\r' && i + 1 < header.size() && header[i + 1] == '\n') continue;
    unified.push_back(header[i]);
  }
  while (!unified.empty() && (unified.back() == '\n' || unified.back() == '\0')) unified.pop_back();
  unified.push_back('\n');
  if (unified.find("[Events]") == std::string::npos) unified.append(kEventsSection);
  return unified;
}

struct DialogueLine {
  std::int64_t read_order = 0;
  std::string text;
};

Result<DialogueLine> dialogue_line(const AssBlock& block) {
  std::string_view text = block.text;
  std::size_t first_comma = text.find(',');
  auto read_order = read_integer(text.substr(0, first_comma));
  if (!read_order) return fail("An ASS block has no read order.");
  if (first_comma == std::string_view::npos) return fail("An ASS block has no layer.");
  std::string_view after = text.substr(first_comma + 1);
  std::size_t second_comma = after.find(',');
  std::int64_t layer = read_integer(after.substr(0, second_comma)).value_or(0);
  std::string_view rest = second_comma == std::string_view::npos ? std::string_view() : after.substr(second_comma + 1);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);

  // Start and duration are rounded each on its own, so the end is the rounded start plus
  // the rounded duration.
  std::uint64_t start = centiseconds(block.start_ms);
  std::uint64_t end = start + centiseconds(block.duration_ms);
  return DialogueLine{*read_order, fmt::format("Dialogue: {},{},{},{}", layer, centiseconds_text(start),
                                               centiseconds_text(end), rest)};
}

}  // namespace

Result<std::string> write_ass_from_blocks(std::string_view codec_private, const std::vector<AssBlock>& blocks) {
  std::vector<DialogueLine> lines;
  lines.reserve(blocks.size());
  for (const AssBlock& block : blocks) {
    auto line = dialogue_line(block);
    if (!line) return fail(line.error());
    lines.push_back(std::move(*line));
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DialogueLine& a, const DialogueLine& b) { return a.read_order < b.read_order; });
  std::string script = script_header(codec_private);
  for (const DialogueLine& line : lines) {
    script += line.text;
    script += '\n';
  }
  return script;
}

}  // namespace quillora::mkv
