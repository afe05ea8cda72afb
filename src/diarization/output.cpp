// The diarization program's output lines: turns, progress and the rest, and the answer's
// turns sorted and renumbered.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>

#include "core/text.h"
#include "diarization.h"

namespace quillora {
namespace {

// Turns the program's text lines into turns, percentages and leftover text, and turns into the
// final answer. Each reader takes one line at a time, tries it as a turn, then as progress, and
// keeps what is left, which the job quotes when the program fails. Sorting and renumbering wait
// until the job has joined the turns of both streams.
constexpr std::string_view kSpeakerPrefix = "speaker_";
constexpr std::string_view kProgressPrefix = "progress ";
// Nine characters of prefix and the closing "%", so the length computed in parse_progress_line
// cannot drop below zero.
constexpr std::size_t kShortestProgressLine = 10;

// The pieces of `line` between runs of white space (Unicode spaces included).
std::vector<std::string> whitespace_pieces(std::string_view line) {
  std::vector<std::string> pieces;
  std::u32string piece;
  for (char32_t cp : utf8_to_utf32(line)) {
    if (!is_unicode_space(cp)) {
      piece.push_back(cp);
    } else if (!piece.empty()) {
      pieces.push_back(utf32_to_utf8(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(utf32_to_utf8(piece));
  return pieces;
}

std::optional<double> finite_number(std::string_view text) {
  auto value = parse_real(text, true);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The whole percentage a progress value reports: clamped to 0..100, truncated, 100 as 99.
std::int32_t progress_percentage(double value) {
  // Clamped before the cast, because converting a double outside the integer's range is undefined.
  // NaN never gets here: finite_number has rejected it.
  auto whole = static_cast<std::int32_t>(std::clamp(value, 0.0, 100.0));
  // 100 is left to the "completed" event that diarize_audio sends at the end.
  return std::min(whole, 99);
}

}  // namespace

Json speaker_turns_json(const std::vector<SpeakerTurn>& turns) {
  Json list = Json::array();
  for (const SpeakerTurn& turn : turns) {
    list.push_back(Json{{"start", turn.start}, {"end", turn.end}, {"speaker", turn.speaker}});
  }
  return list;
}

std::optional<RawSpeakerTurn> parse_speaker_line(std::string_view line) {
  std::vector<std::string> pieces = whitespace_pieces(line);
  if (pieces.size() != 4 || pieces[1] != "--") return std::nullopt;
  auto start = finite_number(pieces[0]);
  auto end = finite_number(pieces[2]);
  std::string_view speaker = pieces[3];
  if (!start || !end || !speaker.starts_with(kSpeakerPrefix)) return std::nullopt;
  auto id = parse_integer<std::uint32_t>(speaker.substr(kSpeakerPrefix.size()), SignRule::Plus);
  if (!id || *start < 0 || !(*end > *start)) return std::nullopt;
  return RawSpeakerTurn{*start, *end, *id};
}

std::optional<double> parse_progress_line(std::string_view line) {
  line = trim(line);
  if (line.size() < kShortestProgressLine || !line.starts_with(kProgressPrefix) || !line.ends_with('%')) {
    return std::nullopt;
  }
  // For "progress 42.7%", 14 characters less 9 and 1 leaves the 4 of "42.7".
  return finite_number(trim(line.substr(kProgressPrefix.size(), line.size() - kProgressPrefix.size() - 1)));
}

std::vector<SpeakerTurn> sort_speaker_turns(std::vector<RawSpeakerTurn> turns) {
  std::stable_sort(turns.begin(), turns.end(), [](const RawSpeakerTurn& a, const RawSpeakerTurn& b) {
    // strong_order is a total order over doubles, so the sort's ordering rules hold for whatever
    // values come in.
    return std::strong_order(a.start, b.start) < 0;
  });
  std::vector<std::uint32_t> seen;
  std::vector<SpeakerTurn> sorted;
  sorted.reserve(turns.size());
  for (const RawSpeakerTurn& turn : turns) {
    auto found = std::find(seen.begin(), seen.end(), turn.speaker_id);
    // The position in `seen` gives the number, so ids 3, 0, 3 become 001, 002, 001. A new id finds
    // the end, which is just where it is then added.
    std::size_t number = static_cast<std::size_t>(found - seen.begin()) + 1;
    if (found == seen.end()) seen.push_back(turn.speaker_id);
    sorted.push_back(SpeakerTurn{turn.start, turn.end, fmt::format("{}{:03}", kSpeakerPrefix, number)});
  }
  return sorted;
}

DiarizationOutputReader::DiarizationOutputReader(DiarizePercentReport report) : report_(std::move(report)) {}

void DiarizationOutputReader::on_line(std::string_view raw) {
  std::string line = lossy_utf8(raw);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return;
  std::lock_guard lock(mutex_);
  if (auto turn = parse_speaker_line(line)) {
    output_.turns.push_back(*turn);
    return;
  }
  if (auto progress = parse_progress_line(line)) {
    std::int32_t percentage = progress_percentage(*progress);
    // Starting from 0, the strict comparison means 0 is not reported; 42.7 followed by 42.9
    // reports 42 once.
    if (percentage > highest_) {
      highest_ = percentage;
      // Runs with the mutex held, so the callback must not call back into this reader.
      if (report_) report_(percentage);
    }
    return;
  }
  output_.other_lines.push_back(std::move(line));
}

DiarizationOutput DiarizationOutputReader::output() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released.
  return output_;
}

}  // namespace quillora
