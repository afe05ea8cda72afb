/*
 * Reads MicroDVD lines, whose times are frame numbers, and converts such text to an SRT file.
 * match_microdvd_line splits one line, and detail::parse_microdvd builds events from the pieces
 * with times still in frames. parse_microdvd_file gets those events through parse_subtitle_text,
 * looks up the frame rate separately in the same text, and divides by it to get seconds for the
 * SRT output.
 */
#include "subtitle_formats/microdvd.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text.h"
#include "subtitle_formats/ass_text.h"
#include "subtitle_formats.h"
#include "subtitle_formats/reader_detail.h"

namespace quillora::subtitle {
namespace {

// "{digits}" at the start of text: the digits, and the text after the closing brace.
std::optional<std::pair<std::string_view, std::string_view>> braced_number(std::string_view text) {
  if (text.empty() || text[0] != '{') return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // At least one digit and a closing brace are required: "{}", "{12" and "{-5}" all fail.
  if (i == 1 || i == text.size() || text[i] != '}') return std::nullopt;
  return std::pair{text.substr(1, i - 1), text.substr(i + 1)};
}

std::optional<double> parse_decimal(std::string_view text) {
  auto value = parse_real(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The digits come from match_microdvd_line, so a number that does not parse is too large for 64
// bits; it becomes the largest frame instead of an error.
std::int64_t saturating_frame(std::string_view digits) {
  return parse_integer<std::int64_t>(digits).value_or(std::numeric_limits<std::int64_t>::max());
}

std::string pipes_to_line_breaks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '|') c = '\n';
  return out;
}

}  // namespace

std::optional<MicroDvdLine> match_microdvd_line(std::string_view line) {
  auto first = braced_number(line);
  if (!first) return std::nullopt;
  auto second = braced_number(first->second);
  if (!second) return std::nullopt;
  return MicroDvdLine{first->first, second->first, second->second};
}

double microdvd_frame_rate(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines = split_trimmed(text, '\n');
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    auto line = match_microdvd_line(lines[i]);
    if (!line || line->rest.empty() || line->start != "1" || line->end != "1") continue;
    // Only a rate above 1 counts, which also keeps later divisions by it away from zero:
    // "{1}{1}25" gives 25, while "{1}{1}0" leaves the search going.
    if (auto rate = parse_decimal(trim(line->rest)); rate && *rate > 1) return *rate;
  }
  return kDefaultMicroDvdFrameRate;
}

ConvertResult parse_microdvd_file(std::string_view text, const std::string& output_path) {
  ConvertResult result{false, output_path, std::nullopt, 0};
  // The reader parse_subtitle_native uses: a byte-order mark and the frame-rate line are read
  // the same way by both.
  auto document = parse_subtitle_text(text, "sub");
  const double rate = microdvd_frame_rate(text);
  std::vector<SrtEntry> entries;
  if (document) {
    for (const SubtitleEvent& event : document->events) {
      std::string cue_text(trim(strip_ass_overrides(event.text)));
      // A cue with nothing left once its override blocks are stripped is not written, so
      // subtitle_count can be below the number of events.
      if (cue_text.empty()) continue;
      // Frames to seconds: frame 250 at 25 frames per second is 10.0.
      entries.push_back({static_cast<double>(event.start) / rate, static_cast<double>(event.end) / rate,
                         std::move(cue_text)});
    }
  }
  if (entries.empty()) {
    result.error = "No subtitle entries found in MicroDVD file";
    return result;
  }
  if (auto written = write_text_file(output_path, entries_to_srt(entries)); !written) {
    result.error = "Failed to write: " + written.error();
    return result;
  }
  result.success = true;
  result.subtitle_count = entries.size();
  return result;
}

namespace detail {

Result<SubtitleDocument> parse_microdvd(Lines lines) {
  SubtitleDocument document{DocumentKind::MicroDvd, {}, {}};
  std::vector<SubtitleEvent>& events = document.events;
  bool content = false, matched = false;
  for (std::string_view raw : lines) {
    std::string_view text = trim(raw);
    if (text.empty()) continue;
    content = true;
    auto line = match_microdvd_line(text);
    if (!line) continue;
    matched = true;
    std::int64_t start = saturating_frame(line->start), end = saturating_frame(line->end);
    std::string_view rest = trim(line->rest);
    if ((start == 1 && end == 1) || rest.empty()) continue;  // frame-rate line, empty line
    events.push_back({start, end, pipes_to_line_breaks(rest), {}});
  }
  // Text with only blank lines is an empty document, not an error; one matching line, even a
  // frame-rate line, is enough to accept the rest.
  if (content && !matched) return fail("no line has the MicroDVD form {start}{end}text");
  return document;
}

}  // namespace detail
}  // namespace quillora::subtitle
