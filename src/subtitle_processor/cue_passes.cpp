/*
 * These passes edit a cue list by comparing neighbours, so apart from the fragment merge, which
 * sorts first, they depend on the order they are given. The passes that drop or join cues take the
 * list by value, move the survivors into a new one and count in the stats; the two timing passes
 * change end times in place and leave start times alone. Nothing is remembered between calls. Text
 * comparisons ignore case, and loop detection also ignores punctuation around words.
 */
#include "subtitle_processor/cue_passes.h"

#include <algorithm>
#include <limits>

#include "core/text.h"
#include "core/unicode_case.h"
#include "subtitle_processor/unicode_text.h"

namespace quillora::cleanup {
namespace {

constexpr std::size_t kLongestLoopPhrase = 8;
// Compared with a strict less-than, so a gap of exactly 5000 ms still merges.
constexpr std::int64_t kSimilarWithinMs = 5001;

// A u64 setting as a signed millisecond amount (saturating).
std::int64_t as_ms(std::uint64_t value) {
  // Half the range leaves room to add the amount to a cue time, or subtract it, without signed
  // overflow.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  return static_cast<std::int64_t>(std::min(value, kMax));
}

std::string_view trim_non_alphanumeric(std::string_view word) {
  std::size_t begin = 0;
  std::size_t end = word.size();
  while (begin < end) {
    std::size_t i = begin;
    if (is_alphanumeric(next_code_point(word, i))) break;
    begin = i;
  }
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes to the lead byte, so a character is never cut in
    // half.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (is_alphanumeric(next_code_point(word, i))) break;
    end = start;
  }
  return word.substr(begin, end - begin);
}

bool has_alphanumeric(std::string_view word) {
  for (std::size_t i = 0; i < word.size();)
    if (is_alphanumeric(next_code_point(word, i))) return true;
  return false;
}

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Whether the cue's words continue the loop phrase at some offset.
bool continues_loop(const std::vector<std::string>& words, const std::vector<std::string>& phrase) {
  if (phrase.empty() || words.empty()) return false;
  // Words made only of punctuation normalize to empty strings; such a cue is never taken for a
  // continuation.
  if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.empty(); })) return false;
  for (std::size_t s = 0; s < phrase.size(); ++s) {
    bool all = true;
    for (std::size_t i = 0; i < words.size() && all; ++i) all = words[i] == phrase[(s + i) % phrase.size()];
    if (all) return true;
  }
  return false;
}

// How many n-word blocks starting at i repeat the first one.
std::size_t repeat_count(const std::vector<std::string>& n_words, std::size_t i, std::size_t n) {
  std::size_t t = 1;
  while (i + (t + 1) * n <= n_words.size() &&
         std::equal(n_words.begin() + i, n_words.begin() + i + n, n_words.begin() + i + t * n))
    ++t;
  return t;
}

// The text is filled only when changed is true, and can be empty even then, if the loop held no
// alphanumeric character.
struct CollapseOutcome {
  bool changed = false;
  std::string text;
};

CollapseOutcome collapse_loops_in(std::string_view text, std::size_t m, std::vector<std::string>& phrase) {
  std::vector<std::string_view> words = split_words(text);
  // Runs parallel to words, index for index: loops are found in the normalized words, but the
  // output is copied from the original ones.
  std::vector<std::string> n_words = normalized_words(text);
  std::vector<std::string> out;
  CollapseOutcome outcome;
  std::size_t i = 0;
  while (i < words.size()) {
    bool taken = false;
    // The shortest phrase wins, so "no no no no" is a loop of one word, not of two. At least two
    // copies must fit in the remaining words.
    for (std::size_t n = 1; n <= kLongestLoopPhrase && i + 2 * n <= words.size(); ++n) {
      std::size_t t = repeat_count(n_words, i, n);
      if (t <= m) continue;
      std::size_t keep = std::min(n * m, words.size() - i);
      out.insert(out.end(), words.begin() + i, words.begin() + i + keep);
      while (!out.empty() && !has_alphanumeric(out.back())) out.pop_back();
      // With m = 3, "no, no, no, no," keeps three words, loses the last comma and becomes "no, no,
      // no...".
      if (!out.empty()) {
        std::string& last = out.back();
        while (!last.empty() && is_ascii_punctuation(last.back())) last.pop_back();
        last += "...";
      }
      phrase.assign(n_words.begin() + i, n_words.begin() + i + n);
      outcome.changed = true;
      i += n * t;
      taken = true;
      break;
    }
    if (!taken) out.emplace_back(words[i++]);
  }
  // A changed cue is rebuilt with single spaces, which drops its line breaks; an unchanged cue
  // keeps its own text.
  if (outcome.changed) {
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (k) outcome.text.push_back(' ');
      outcome.text += out[k];
    }
  }
  return outcome;
}

}  // namespace

std::vector<std::string> normalized_words(std::string_view text) {
  std::vector<std::string> out;
  // Words that trim to nothing stay as empty entries, because collapse_loops_in relies on matching
  // indexes.
  for (std::string_view word : split_words(text)) out.push_back(to_lower(trim_non_alphanumeric(word)));
  return out;
}

Cues merge_untimed_fragments(Cues cues, ProcessingStats& stats) {
  // Cues with equal starts must be neighbours for the fold below; stability keeps their texts in
  // reading order.
  std::stable_sort(cues.begin(), cues.end(),
                   [](const CleanupCue& a, const CleanupCue& b) { return a.start_ms < b.start_ms; });
  Cues kept;
  kept.reserve(cues.size());
  for (CleanupCue& cue : cues) {
    // The first cue is kept even without a duration, as there is nothing before it to fold into.
    if (kept.empty() || (cue.end_ms > cue.start_ms && cue.start_ms != kept.back().start_ms)) {
      kept.push_back(std::move(cue));
      continue;
    }
    CleanupCue& into = kept.back();
    std::string_view text = trim(cue.text);
    if (!text.empty()) {
      if (!into.text.empty()) into.text.push_back(' ');
      into.text.append(text);
    }
    into.end_ms = std::max(into.end_ms, cue.end_ms);
    ++stats.merged_fragments;
  }
  return kept;
}

Cues collapse_repeated_phrases(Cues cues, std::uint64_t max_repetitions, ProcessingStats& stats) {
  const auto m = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(max_repetitions, 1u << 30)));
  std::vector<std::string> phrase;
  Cues kept;
  kept.reserve(cues.size());
  for (CleanupCue& cue : cues) {
    // Tested before collapsing, with the phrase left in place, so a whole series of continuing
    // cues is dropped. The first cue that neither continues nor contains a loop clears it.
    if (!phrase.empty() && continues_loop(normalized_words(cue.text), phrase)) {
      ++stats.collapsed_loops;
      continue;
    }
    CollapseOutcome outcome = collapse_loops_in(cue.text, m, phrase);
    if (outcome.changed) {
      cue.text = std::move(outcome.text);
      ++stats.collapsed_loops;
    } else {
      phrase.clear();
    }
    kept.push_back(std::move(cue));
  }
  return kept;
}

Cues remove_repetitive(Cues cues, std::uint64_t max_repetitions, ProcessingStats& stats) {
  std::optional<std::string> previous;
  std::uint64_t run = 0;
  Cues kept;
  kept.reserve(cues.size());
  for (CleanupCue& cue : cues) {
    std::string key = to_lower(trim(cue.text));
    // The length is in bytes. Such short texts are always kept and end the current run.
    if (key.size() < 3) {
      previous.reset();
      kept.push_back(std::move(cue));
      continue;
    }
    if (previous && *previous == key) {
      ++run;
    } else {
      previous = std::move(key);
      run = 1;
    }
    // With a limit of 3, the fourth and later copies in a run go.
    if (run > max_repetitions) {
      ++stats.removed_repetitive;
      continue;
    }
    kept.push_back(std::move(cue));
  }
  return kept;
}

Cues merge_similar(Cues cues, double similarity_threshold, ProcessingStats& stats) {
  Cues merged;
  merged.reserve(cues.size());
  std::size_t i = 0;
  while (i < cues.size()) {
    CleanupCue head = std::move(cues[i]);
    // Later cues are compared with the first cue's text, which is also the text that survives,
    // while the time window moves with the extended end.
    const std::string lower = to_lower(head.text);
    std::size_t next = i + 1;
    while (next < cues.size() && cues[next].start_ms - head.end_ms < kSimilarWithinMs) {
      const std::string other = to_lower(cues[next].text);
      bool merge = lower == other;
      if (!merge) {
        const std::string& shorter = other.size() < lower.size() ? other : lower;
        const std::string& longer = other.size() < lower.size() ? lower : other;
        // Lengths are in bytes. At a threshold of 0.9, "come here" and "come here!" merge (9/10),
        // but "come on" and "come on!" do not (7/8).
        merge = longer.find(shorter) != std::string::npos &&
                static_cast<double>(shorter.size()) / static_cast<double>(longer.size()) >= similarity_threshold;
      }
      if (!merge) break;
      head.end_ms = cues[next].end_ms;
      ++stats.merged_entries;
      ++next;
    }
    merged.push_back(std::move(head));
    i = next;
  }
  return merged;
}

std::uint64_t fix_overlaps(Cues& cues, std::uint64_t min_gap_ms) {
  std::uint64_t moved = 0;
  const std::int64_t gap = as_ms(min_gap_ms);
  for (std::size_t k = 0; k + 1 < cues.size(); ++k) {
    CleanupCue& a = cues[k];
    const std::int64_t limit = cues[k + 1].start_ms - gap;
    if (limit < a.end_ms) {
      // With a gap of 40, a cue ending at 5000 before one starting at 5020 now ends at 4980. The
      // end stays at least 1 ms after the start, even if that leaves less than the gap.
      a.end_ms = std::max(a.start_ms + 1, limit);
      ++moved;
    }
  }
  return moved;
}

// The next cue is not looked at, so a lengthened cue can reach into it; whichever of this and
// fix_overlaps runs last prevails.
void apply_min_duration(Cues& cues, std::uint64_t min_duration_ms) {
  const std::int64_t shortest = as_ms(min_duration_ms);
  for (CleanupCue& cue : cues)
    if (cue.end_ms - cue.start_ms < shortest) cue.end_ms = cue.start_ms + shortest;
}

}  // namespace quillora::cleanup
