/*
 * Converts timed speech segments into subtitle entries that respect a display-width limit.
 * segments_to_cues decodes a segment to UTF-32, so that one element is one code point, then
 * pieces_within cuts it, merge_pieces joins neighbours that fit together, and append_timed spreads
 * the segment's time over the result. Finer cuts are tried just for parts that are still too wide.
 * Segments are handled one by one, so no cue crosses from one into the next.
 */
#include "transcription/cues.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"

namespace quillora {
namespace {

// Smaller requests, including 0, are raised to this value, which leaves room for four wide
// characters in a cue.
constexpr std::uint64_t kMinLimit = 8;

using Text = std::u32string;

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};
constexpr Range kWideRanges[] = {
    {0x2E80, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x2FFFF},
};

bool is_wide(char32_t c) {
  return std::any_of(std::begin(kWideRanges), std::end(kWideRanges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

std::uint64_t width(char32_t c) { return is_wide(c) ? 2 : 1; }

std::uint64_t width(const Text& text) {
  std::uint64_t w = 0;
  for (char32_t c : text) w += width(c);
  return w;
}

Text trimmed(const Text& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && is_unicode_space(text[first])) ++first;
  while (last > first && is_unicode_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Splits after every character for which `ends_after(text, i)` holds; ended pieces are kept
// untrimmed, the rest only when it holds more than white space.
template <class EndsAfter>
std::vector<Text> split_after(const Text& text, EndsAfter ends_after) {
  std::vector<Text> pieces;
  Text current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    current.push_back(text[i]);
    if (ends_after(text, i)) {
      pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before it is filled again.
      current.clear();
    }
  }
  if (!trimmed(current).empty()) pieces.push_back(std::move(current));
  return pieces;
}

// ASCII marks need white space or the end of the text after them, so "3.14" stays whole and
// "Wait... what" is cut after the third dot. The ellipsis character and the full-width marks end a
// sentence whatever follows, since East Asian text has no space there.
bool ends_sentence(const Text& text, std::size_t i) {
  char32_t c = text[i];
  if (c == U'.' || c == U'!' || c == U'?') return i + 1 == text.size() || is_unicode_space(text[i + 1]);
  return c == U'\u2026' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

bool ends_clause(const Text& text, std::size_t i) {
  switch (text[i]) {
    case U',': case U':': case U';': case U'\uFF0C': case U'\uFF1A': case U'\uFF1B': case U'\u3001':
      return true;
    default:
      return false;
  }
}

// Words end with their white space; a word that fits a line is never broken, a wider word
// and runs of wide characters break at the limit.
void wrap_words(const Text& clause, std::uint64_t limit, std::vector<Text>& out) {
  std::vector<Text> words;
  Text word;
  for (char32_t c : clause) {
    word.push_back(c);
    if (is_unicode_space(c)) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  Text line;
  for (const Text& w : words) {
    std::uint64_t word_width = width(w);
    // The width of a word includes its trailing space. With a limit of 8, "one two three" fills a
    // line with "one " and "two " (4 + 4), and "three" starts the next line.
    if (!line.empty() && width(line) + word_width > limit) {
      out.push_back(std::move(line));
      line.clear();
    }
    for (char32_t c : w) {
      // A word that fits the limit got its room from the check above, so an overflow here comes
      // from a word wider than the limit. With a limit of 8, twenty narrow letters become lines of
      // 8, 8 and 4, and the last one stays open for the following word.
      if (!line.empty() && width(line) + width(c) > limit && (is_wide(c) || word_width > limit)) {
        out.push_back(std::move(line));
        line.clear();
      }
      line.push_back(c);
    }
  }
  if (!line.empty()) out.push_back(std::move(line));
}

std::vector<Text> pieces_within(const Text& text, std::uint64_t limit) {
  std::vector<Text> pieces;
  for (Text& sentence : split_after(text, ends_sentence)) {
    if (width(sentence) <= limit) {
      pieces.push_back(std::move(sentence));
      continue;
    }
    for (Text& clause : split_after(sentence, ends_clause)) {
      if (width(clause) <= limit) {
        pieces.push_back(std::move(clause));
      } else {
        wrap_words(clause, limit, pieces);
      }
    }
  }
  return pieces;
}

// Greedy from left to right: a piece is compared with the latest cue alone. Blank pieces are
// dropped first, so the back and front characters read below exist.
std::vector<Text> merge_pieces(const std::vector<Text>& pieces, std::uint64_t limit) {
  std::vector<Text> cues;
  for (const Text& raw : pieces) {
    Text piece = trimmed(raw);
    if (piece.empty()) continue;
    // The 1 reserves room for a joining space, even where wide characters mean that none is added.
    // With a limit of 8, widths 4 and 3 are joined, while 4 and 4 stay apart.
    if (!cues.empty() && width(cues.back()) + 1 + width(piece) <= limit) {
      Text& last = cues.back();
      if (!is_wide(last.back()) && !is_wide(piece.front())) last.push_back(U' ');
      last += piece;
    } else {
      cues.push_back(std::move(piece));
    }
  }
  return cues;
}

void append_timed(const AsrSegment& segment, const std::vector<Text>& cues, std::vector<SrtEntry>& out) {
  std::uint64_t total = 0;
  for (const Text& cue : cues) total += width(cue);
  // A segment without cues has a total of 0; the 1 keeps the divisor from being zero.
  double whole = static_cast<double>(total == 0 ? 1 : total);
  // A segment that ends before it starts counts as having no length, so its cues sit at the start
  // time.
  double span = segment.end - segment.start > 0 ? segment.end - segment.start : 0.0;
  std::uint64_t before = 0;
  for (const Text& cue : cues) {
    std::uint64_t w = width(cue);
    // Times come from the running width and not from summed durations, so a cue ends exactly where
    // the next one starts. A segment from 10 to 16 seconds with cues of width 4 and 8 gives 10 to
    // 12 and 12 to 16.
    double start = segment.start + static_cast<double>(before) * span / whole;
    double end = segment.start + static_cast<double>(before + w) * span / whole;
    out.push_back(SrtEntry{start, end, utf32_to_utf8(cue)});
    before += w;
  }
}

}  // namespace

std::uint64_t display_width(std::string_view text) { return width(utf8_to_utf32(text)); }

std::vector<SrtEntry> segments_to_cues(const std::vector<AsrSegment>& segments, std::uint32_t requested_width) {
  const std::uint64_t limit = std::max<std::uint64_t>(requested_width, kMinLimit);
  std::vector<SrtEntry> entries;
  for (const AsrSegment& segment : segments) {
    // Text of nothing but white space yields no cues, so the entries may be fewer than the
    // segments.
    auto cues = merge_pieces(pieces_within(utf8_to_utf32(segment.text), limit), limit);
    append_timed(segment, cues, entries);
  }
  return entries;
}

}  // namespace quillora
