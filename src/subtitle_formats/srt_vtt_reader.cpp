// SRT and WebVTT cues: a timing line "start --> end", then the text lines.
#include <fmt/format.h>

#include "core/text.h"
#include "subtitle_formats/reader_detail.h"

namespace quillora::subtitle::detail {
namespace {

struct Timing {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

struct Arrow {
  std::size_t at = 0;
  std::size_t size = 0;
};

// "-->", or the arrow typed with one dash ("->"), which hand-edited files carry.
std::optional<Arrow> find_arrow(std::string_view line) {
  if (std::size_t at = line.find("-->"); at != std::string_view::npos) return Arrow{at, 3};
  if (std::size_t at = line.find("->"); at != std::string_view::npos) return Arrow{at, 2};
  return std::nullopt;
}

// "start --> end", with anything after the end time (WebVTT cue settings, SRT positions)
// ignored.
std::optional<Timing> parse_timing_line(std::string_view line) {
  auto arrow = find_arrow(line);
  if (!arrow) return std::nullopt;
  std::string_view after = trim_start(line.substr(arrow->at + arrow->size));
  std::size_t end_size = 0;
  while (end_size < after.size() && after[end_size] != ' ' && after[end_size] != '\t') ++end_size;
  std::string_view end_text = after.substr(0, end_size);
  auto start = parse_clock(line.substr(0, arrow->at));
  auto end = parse_clock(end_text);
  if (!start || !end) return std::nullopt;
  return Timing{*start, *end};
}

// A line meant as a timing line: it starts with a digit and holds an arrow.
bool looks_like_timing(std::string_view line) {
  line = trim(line);
  return !line.empty() && is_ascii_digit(line.front()) && find_arrow(line);
}

// A cue number; a sign is tolerated ("-1" in files numbered by hand).
bool is_number_line(std::string_view line) {
  line = trim(line);
  if (!line.empty() && (line.front() == '-' || line.front() == '+')) line.remove_prefix(1);
  if (line.empty()) return false;
  for (char c : line)
    if (!is_ascii_digit(c)) return false;
  return true;
}

// Lines [begin, end) without blank lines at either end, joined by "\n".
std::string join_text(Lines lines, std::size_t begin, std::size_t end) {
  while (begin < end && is_blank(lines[begin])) ++begin;
  while (end > begin && is_blank(lines[end - 1])) --end;
  std::string text;
  if (begin == end) return text;
  std::size_t size = end - begin - 1;
  for (std::size_t i = begin; i < end; ++i) size += lines[i].size();
  text.reserve(size);
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text.push_back('\n');
    text.append(lines[i]);
  }
  return text;
}

std::string invalid_timing(std::size_t index, std::string_view line) {
  return fmt::format("line {}: invalid timing \"{}\"", index + 1, trim(line));
}

// Whether a cue (a number line or a timing line, readable or not) may begin at this line:
// once trimmed it starts with a digit or a sign. A quick look at the first byte settles
// most text lines; a line that starts with a non-ASCII byte (perhaps a Unicode space) is
// looked at in full.
bool may_begin_cue(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t\v\f");
  if (at == std::string_view::npos) return false;
  auto first = static_cast<unsigned char>(line[at]);
  if (first >= 0x80) {
    line = trim(line);
    if (line.empty()) return false;
    first = static_cast<unsigned char>(line.front());
  }
  return is_ascii_digit(static_cast<char>(first)) || first == '-' || first == '+';
}

// Where SRT cues begin: a readable timing line, with or without a number line before it,
// and the heads of cues whose timing line cannot be read (so that their lines are not
// taken for the text of the cue before them).
class SrtCueStarts {
 public:
  explicit SrtCueStarts(Lines lines) : lines_(lines) {}

  struct TimingLine {
    std::size_t index = 0;
    Timing timing;
  };

  // The timing line of a cue that begins at line j.
  std::optional<TimingLine> timing_at(std::size_t j) const {
    if (!may_begin_cue(lines_[j])) return std::nullopt;
    if (auto timing = parse_timing_line(lines_[j])) return TimingLine{j, *timing};
    if (j + 1 < lines_.size() && is_number_line(lines_[j]))
      if (auto timing = parse_timing_line(lines_[j + 1])) return TimingLine{j + 1, *timing};
    return std::nullopt;
  }

  // The unreadable timing line of a cue that begins at line j: a number line followed by
  // a line with an arrow, or, at the start of a block, a line that looks like a timing.
  std::optional<std::size_t> broken_timing_at(std::size_t j, bool block_start) const {
    if (!may_begin_cue(lines_[j])) return std::nullopt;
    if (j + 1 < lines_.size() && is_number_line(lines_[j]) && find_arrow(lines_[j + 1])) return j + 1;
    if (block_start && looks_like_timing(lines_[j])) return j;
    return std::nullopt;
  }

  // Where the search for the next cue stopped: the cue's first line (or the end), with its
  // timing line when that was readable, so that it is not read a second time.
  struct Start {
    std::size_t index = 0;
    std::optional<TimingLine> timing;
  };

  // The first line from j on where a cue (readable or not) begins, or the end.
  Start next(std::size_t j) const {
    for (; j < lines_.size(); ++j) {
      if (!may_begin_cue(lines_[j])) continue;
      if (auto timing = timing_at(j)) return {j, timing};
      bool after_blank = j > 0 && is_blank(lines_[j - 1]);
      if (broken_timing_at(j, after_blank)) return {j, std::nullopt};
    }
    return {lines_.size(), std::nullopt};
  }

 private:
  Lines lines_;
};

}  // namespace

SubtitleDocument parse_srt(Lines lines) {
  const std::size_t n = lines.size();
  const SrtCueStarts starts(lines);
  SubtitleDocument document{DocumentKind::Srt, {}, {}};
  document.events.reserve(n / 4 + 1);  // a cue takes a number, a timing, a text and a blank line
  // Line i and, when the search that found it read one, its cue's timing line. A found cue
  // start is never blank, so i stays where the search put it.
  SrtCueStarts::Start at{0, std::nullopt};
  while (true) {
    std::size_t i = at.index;
    while (i < n && is_blank(lines[i])) ++i;
    if (i == n) break;
    auto cue = i == at.index && at.timing ? at.timing : starts.timing_at(i);
    if (cue) {
      // The text runs to the next cue (blank lines inside it are kept) or to the end.
      at = starts.next(cue->index + 1);
      std::string text = join_text(lines, cue->index + 1, at.index);
      if (!text.empty()) document.events.push_back({cue->timing.start, cue->timing.end, std::move(text), {}});
      continue;
    }
    // Not a readable cue: note why, and go on with the next cue.
    if (auto bad = starts.broken_timing_at(i, true)) {
      document.skipped.push_back(invalid_timing(*bad, lines[*bad]));
      at = starts.next(*bad + 1);
    } else {
      document.skipped.push_back(fmt::format("line {}: expected a subtitle number or a timing line", i + 1));
      at = starts.next(i + 1);
    }
  }
  return document;
}

Result<SubtitleDocument> parse_webvtt(Lines lines) {
  const std::size_t n = lines.size();
  std::string_view header = n > 0 ? lines[0] : std::string_view();
  if (!header.starts_with("WEBVTT") ||
      (header.size() > 6 && header[6] != ' ' && header[6] != '\t'))
    return fail("line 1: missing the WEBVTT header");

  SubtitleDocument document{DocumentKind::WebVtt, {}, {}};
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
    // The timing line is the block's first line, or its second after a cue identifier.
    std::size_t timing_index = begin;
    if (!parse_timing_line(lines[begin]) && begin + 1 < end && parse_timing_line(lines[begin + 1]))
      timing_index = begin + 1;
    auto timing = parse_timing_line(lines[timing_index]);
    if (!timing) {
      // A block with an unreadable timing line is a broken cue; one without any is not a cue.
      if (lines[begin].find("-->") != std::string_view::npos)
        document.skipped.push_back(invalid_timing(begin, lines[begin]));
      else if (begin + 1 < end && lines[begin + 1].find("-->") != std::string_view::npos)
        document.skipped.push_back(invalid_timing(begin + 1, lines[begin + 1]));
      continue;
    }
    std::string text = join_text(lines, timing_index + 1, end);
    if (!text.empty()) document.events.push_back({timing->start, timing->end, std::move(text), {}});
  }
  return document;
}

}  // namespace quillora::subtitle::detail
