#include "subtitle_processor/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/text.h"
#include "core/unicode_case.h"
#include "subtitle_processor/unicode_text.h"

namespace quillora::cleanup {
namespace {

constexpr std::int64_t kShortestSplitMs = 300;
constexpr std::size_t kUnlimitedLines = 9999;

constexpr std::array<std::string_view, 46> kAbbreviations = {
    "mr",  "mrs", "ms",  "miss", "dr",  "prof", "rev",  "sr",     "jr",  "vs",  "etc", "ie",
    "eg",  "al",  "vol", "fig",  "ch",  "no",   "dept", "approx", "est", "jan", "feb", "mar",
    "apr", "jun", "jul", "aug",  "sep", "oct",  "nov",  "dec",    "st",  "lt",  "capt", "gen",
    "sgt", "cpl", "pvt", "col",  "gov", "pres", "corp", "inc",    "ltd", "co"};

using Lines = std::vector<std::string>;
// The words of one line, or of one speaker's turn.
using Words = std::vector<std::string>;

bool is_lone_dash(std::string_view word) { return word == "-" || word == "\u2013" || word == "\u2014"; }

// A line that opens a speaker's turn starts with a dash ("- Yes", "-Yes", "\u2013 Yes"), not
// with a run of dashes ("--").
bool opens_turn(std::string_view line) {
  line = trim(line);
  if (line.starts_with("\u2013") || line.starts_with("\u2014")) return true;
  return line.starts_with('-') && !line.starts_with("--");
}

// The words of one line of text. The dash that opens a turn travels with the word after it,
// so that it never ends a line on its own.
Words line_words(std::string_view line) {
  std::vector<std::string_view> words = split_words(line);
  Words out;
  out.reserve(words.size());
  std::size_t i = 0;
  if (words.size() >= 2 && is_lone_dash(words[0])) {
    out.push_back(fmt::format("{} {}", words[0], words[1]));
    i = 2;
  }
  for (; i < words.size(); ++i) out.emplace_back(words[i]);
  return out;
}

// The words of each speaker's turn: a new turn begins at every line that opens one; blank
// lines are passed over.
std::vector<Words> turn_words(std::string_view text) {
  std::vector<Words> turns;
  for (std::string_view piece : split_trimmed(text, '\n')) {
    if (piece.empty()) continue;
    if (turns.empty() || opens_turn(piece)) turns.emplace_back();
    Words words = line_words(piece);
    turns.back().insert(turns.back().end(), words.begin(), words.end());
  }
  return turns;
}

std::string join(const Words& words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out.append(separator);
    out += words[i];
  }
  return out;
}

// Greedy packing of words into lines of at most width characters.
void pack_words(const Words& words, std::size_t width, std::vector<Words>& lines) {
  Words line;
  std::size_t line_chars = 0;
  for (const std::string& word : words) {
    std::size_t chars = utf8_length(word);
    if (!line.empty() && line_chars + 1 + chars <= width) {
      line.push_back(word);
      line_chars += 1 + chars;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line = {word};
    line_chars = chars;
  }
  if (!line.empty()) lines.push_back(std::move(line));
}

// A last line of one word takes the last word of the line before, when that has more.
void move_lone_last_word(std::vector<Words>& lines) {
  if (lines.size() < 2) return;
  Words& last = lines.back();
  Words& before = lines[lines.size() - 2];
  if (last.size() != 1 || before.size() < 2) return;
  last.insert(last.begin(), std::move(before.back()));
  before.pop_back();
}

std::string joined_lines(const std::vector<Words>& lines) {
  Lines out;
  out.reserve(lines.size());
  for (const Words& line : lines) out.push_back(join(line, " "));
  return join(out, "\n");
}

Lines non_empty_lines(std::string_view wrapped) {
  Lines lines;
  for (std::string_view piece : split_trimmed(wrapped, '\n'))
    if (!piece.empty()) lines.emplace_back(piece);
  return lines;
}

// The text with its line breaks replaced by spaces, except before a line that opens a
// speaker's turn.
std::string turns_joined(std::string_view text) {
  Lines turns;
  for (const Words& turn : turn_words(text)) turns.push_back(join(turn, " "));
  return join(turns, "\n");
}

// Sentences joined with a space, or with a line break before a speaker's turn.
std::string join_sentences(const Lines& sentences) {
  std::string out;
  for (const std::string& sentence : sentences) {
    if (!out.empty()) out.append(opens_turn(sentence) ? "\n" : " ");
    out += sentence;
  }
  return out;
}

// Whether the sentence collected so far ends in a known abbreviation ("Mr.").
bool ends_with_abbreviation(std::string_view collected) {
  while (!collected.empty() && collected.back() == '.') collected.remove_suffix(1);
  std::vector<std::string_view> words = split_words(collected);
  if (words.empty()) return false;
  std::string_view word = words.back();
  std::size_t first = std::string_view::npos;
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t at = i;
    char32_t c = next_code_point(word, i);
    if (is_alphabetic(c)) {
      if (first == std::string_view::npos) first = at;
      last_end = i;
    }
  }
  if (first == std::string_view::npos) return false;
  std::string letters = to_lower(word.substr(first, last_end - first));
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), letters) != kAbbreviations.end();
}

struct Part {
  std::string text;
  std::size_t lines = 0;
};

// Groups sentences into parts of at most max_lines lines each.
std::vector<Part> parts_from_sentences(const std::vector<std::string>& sentences, std::size_t width,
                                       std::size_t max_lines) {
  std::vector<Part> parts;
  Lines group;
  auto close = [&] {
    std::string wrapped = wrap_cue_text(join_sentences(group), width, max_lines);
    parts.push_back({wrapped, non_empty_lines(wrapped).size()});
    group.clear();
  };
  for (const std::string& sentence : sentences) {
    if (!group.empty()) {
      group.push_back(sentence);
      bool too_tall = non_empty_lines(wrap_cue_text(join_sentences(group), width, max_lines)).size() > max_lines;
      group.pop_back();
      if (too_tall) close();
    }
    group.push_back(sentence);
  }
  if (!group.empty()) close();
  return parts;
}

// Cuts the greedily wrapped lines into parts of max_lines lines.
std::vector<Part> parts_from_lines(std::string_view text, std::size_t width, std::size_t max_lines) {
  Lines lines = non_empty_lines(wrap_cue_text(text, width, kUnlimitedLines));
  std::vector<Part> parts;
  for (std::size_t i = 0; i < lines.size(); i += max_lines) {
    Lines chunk(lines.begin() + i, lines.begin() + std::min(lines.size(), i + max_lines));
    parts.push_back({join(chunk, "\n"), chunk.size()});
  }
  return parts;
}

void split_cue(CleanupCue cue, std::size_t width, std::size_t max_lines, std::vector<CleanupCue>& out) {
  std::string wrapped = wrap_cue_text(cue.text, width, max_lines);
  if (non_empty_lines(wrapped).size() <= max_lines) {
    cue.text = std::move(wrapped);
    out.push_back(std::move(cue));
    return;
  }
  std::vector<Part> parts;
  std::vector<std::string> sentences = split_sentences(cue.text);
  if (sentences.size() >= 2) parts = parts_from_sentences(sentences, width, max_lines);
  bool usable = parts.size() >= 2 &&
                std::all_of(parts.begin(), parts.end(), [&](const Part& p) { return p.lines <= max_lines; });
  if (!usable) parts = parts_from_lines(cue.text, width, max_lines);

  const auto v = static_cast<std::int64_t>(parts.size());
  const std::int64_t d = v >= 2 ? (cue.end_ms - cue.start_ms) / v : 0;
  if (v < 2 || d < kShortestSplitMs) {
    cue.text = std::move(wrapped);
    out.push_back(std::move(cue));
    return;
  }
  for (std::int64_t k = 0; k < v; ++k) {
    const std::int64_t start = cue.start_ms + k * d;
    const std::int64_t end = k + 1 == v ? cue.end_ms : cue.start_ms + (k + 1) * d;
    out.push_back({std::move(parts[static_cast<std::size_t>(k)].text), start, end, 0});
  }
}

}  // namespace

std::string wrap_cue_text(std::string_view text, std::size_t width, std::size_t max_lines) {
  if (text.empty()) return {};
  std::vector<Words> lines;
  for (std::string_view piece : split_trimmed(text, '\n')) {
    if (piece.empty()) {
      lines.emplace_back();
      continue;
    }
    pack_words(line_words(piece), width, lines);
  }
  if (lines.size() <= max_lines) return joined_lines(lines);

  // Too many lines: the words are packed again, each speaker's turn on lines of its own.
  std::vector<Words> reflowed;
  for (const Words& turn : turn_words(text)) {
    std::vector<Words> turn_lines;
    pack_words(turn, width, turn_lines);
    move_lone_last_word(turn_lines);
    reflowed.insert(reflowed.end(), turn_lines.begin(), turn_lines.end());
  }
  return joined_lines(reflowed);
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::string collected;
  auto end_sentence = [&] {
    std::string_view s = trim(collected);
    if (!s.empty()) sentences.emplace_back(s);
    collected.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    collected.push_back(c);
    if (c != '.' && c != '!' && c != '?') continue;
    if (c == '.' && ends_with_abbreviation(collected)) continue;
    if (i == text.size()) {
      end_sentence();
    } else if (text[i] == ' ') {
      ++i;
      end_sentence();
    } else if (text[i] == '\n') {
      end_sentence();  // the line feed opens the next sentence and is trimmed away with it
    }
  }
  end_sentence();
  return sentences;
}

std::string split_long_cues(std::vector<CleanupCue> cues, std::size_t width, std::size_t max_lines, bool split) {
  std::vector<CleanupCue> out;
  out.reserve(cues.size());
  for (CleanupCue& cue : cues) {
    if (split) {
      split_cue(std::move(cue), width, max_lines, out);
    } else {
      cue.text = wrap_cue_text(turns_joined(cue.text), width, max_lines);
      out.push_back(std::move(cue));
    }
  }
  std::string srt;
  srt.reserve(out.size() * 150);
  for (std::size_t p = 0; p < out.size(); ++p) {
    out[p].index = static_cast<std::uint32_t>(p + 1);
    fmt::format_to(std::back_inserter(srt), "{}\n{} --> {}\n{}\n\n", p + 1, format_srt_time(out[p].start_ms),
                   format_srt_time(out[p].end_ms), out[p].text);
  }
  return srt;
}

std::string format_srt_time(std::int64_t ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1'000) % 60, ms % 1'000);
}

}  // namespace quillora::cleanup
