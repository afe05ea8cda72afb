#include <charconv>

#include "core/regex.h"
#include "core/text.h"
#include "subtitle_processor/cue.h"

namespace quillora::cleanup {
namespace {

// An unsigned 32-bit decimal: an optional "+", then digits only, no overflow.
std::optional<std::uint32_t> parse_index(std::string_view line) {
  return parse_integer<std::uint32_t>(line, SignRule::Plus);
}

struct Timing {
  std::int64_t start_ms;
  std::int64_t end_ms;
};

std::optional<Timing> parse_timing_line(std::string_view line) {
  std::size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  auto start = parse_timestamp_ms(trim(line.substr(0, arrow)));
  auto end = parse_timestamp_ms(trim(line.substr(arrow + 3)));
  if (!start || !end) return std::nullopt;
  return Timing{*start, *end};
}

class BlockReader {
 public:
  explicit BlockReader(std::vector<CleanupCue>& cues) : cues_(cues) {}

  void line(std::string_view raw) {
    std::string_view trimmed = trim(raw);
    switch (state_) {
      case State::WaitingForIndex:
        if (trimmed.empty()) return;
        if (auto index = parse_index(trimmed)) {
          index_ = *index;
          state_ = State::WaitingForTiming;
        }
        return;
      case State::WaitingForTiming:
        if (trimmed.empty()) {
          state_ = State::WaitingForIndex;
          return;
        }
        if (auto timing = parse_timing_line(trimmed)) {
          timing_ = *timing;
          text_.clear();
          state_ = State::ReadingText;
        }
        return;
      case State::ReadingText:
        if (trimmed.empty()) {
          finish();
          return;
        }
        if (!text_.empty()) text_.push_back('\n');
        text_.append(raw);
        return;
    }
  }

  // The end of the input ends the block being read.
  void end() {
    if (state_ == State::ReadingText) finish();
  }

 private:
  enum class State { WaitingForIndex, WaitingForTiming, ReadingText };

  void finish() {
    std::string_view text = trim(text_);
    if (!text.empty()) cues_.push_back({std::string(text), timing_.start_ms, timing_.end_ms, index_});
    text_.clear();
    state_ = State::WaitingForIndex;
  }

  std::vector<CleanupCue>& cues_;
  State state_ = State::WaitingForIndex;
  std::uint32_t index_ = 0;
  Timing timing_{};
  std::string text_;
};

}  // namespace

std::optional<std::int64_t> parse_timestamp_ms(std::string_view text) {
  static const Regex time = Regex::fixed(R"((\d{2}):(\d{2}):(\d{2})[,.](\d{3}))");
  auto m = time.find(text);
  if (!m) return std::nullopt;
  // \d also takes non-ASCII decimal digits; such a field is not a number.
  auto field = [&](std::size_t group) { return parse_integer<std::int64_t>(m->group(text, group)); };
  auto h = field(1), mi = field(2), s = field(3), ms = field(4);
  if (!h || !mi || !s || !ms) return std::nullopt;
  return *h * 3'600'000 + *mi * 60'000 + *s * 1'000 + *ms;
}

std::vector<CleanupCue> read_srt_cues(std::string_view text) {
  std::vector<CleanupCue> cues;
  BlockReader reader(cues);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, stop - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    reader.line(line);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  reader.end();
  return cues;
}

}  // namespace quillora::cleanup
