#pragma once
// The rule-based subtitle clean-up engine: SRT text and switches in, cleaned SRT text
// and counters of what was done out. It keeps no state between calls and may run on
// several threads at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// Switches and limits, in their declaration order (keys of the JSON record).
struct ProcessingOptions {
  bool remove_metadata = true;
  bool remove_sdh = true;
  bool remove_speaker_labels = false;
  bool remove_music_lyrics = false;
  bool remove_credits = true;
  bool remove_narrative = false;
  bool remove_ads = true;
  bool remove_repetitive = true;
  std::uint64_t max_repetitions = 3;
  bool remove_whisper_hallucinations = false;
  bool collapse_repeated_phrases = false;
  bool merge_untimed_fragments = false;
  bool remove_speaker_markers = true;
  bool fix_encoding = true;
  bool remove_html_tags = true;
  bool normalize_punctuation = true;
  bool fix_ocr_errors = false;
  bool trim_whitespace = true;
  bool lowercase_all_caps = false;
  std::uint64_t min_duration_ms = 500;
  bool fix_overlapping = true;
  std::uint64_t min_gap_ms = 40;
  bool merge_similar = false;
  double similarity_threshold = 0.9;
  std::optional<std::uint64_t> max_chars_per_line;       // none: 42; under 10: 10
  std::optional<std::uint64_t> max_lines_per_subtitle;   // none: 2; clamped to 1..10
  bool split_long_subtitles = false;
};

// Counters of one run, in their serialization order.
struct ProcessingStats {
  std::uint64_t original_count = 0;
  std::uint64_t final_count = 0;
  std::uint64_t removed_empty = 0;
  std::uint64_t removed_metadata = 0;
  std::uint64_t removed_sdh = 0;
  std::uint64_t removed_speaker_labels = 0;
  std::uint64_t removed_speaker_markers = 0;
  std::uint64_t removed_music = 0;
  std::uint64_t removed_credits = 0;
  std::uint64_t removed_narrative = 0;
  std::uint64_t removed_ads = 0;
  std::uint64_t removed_repetitive = 0;
  std::uint64_t removed_hallucinations = 0;
  std::uint64_t collapsed_loops = 0;
  std::uint64_t merged_fragments = 0;
  std::uint64_t fixed_encoding = 0;
  std::uint64_t fixed_timing = 0;
  std::uint64_t merged_entries = 0;
  std::uint64_t lowercased_entries = 0;

  bool operator==(const ProcessingStats&) const = default;
};

struct CleanupResult {
  std::string text;
  ProcessingStats stats;
};

// Cleans SRT text; absent options mean the defaults above. Never fails: an input without
// a readable cue gives an empty text and zero counters. Invalid UTF-8 is read lossily.
CleanupResult process_subtitles(std::string_view srt_text, const std::optional<ProcessingOptions>& options = {});

// The preset that transcription cleans every finished transcript with.
ProcessingOptions transcription_preset(std::optional<std::uint64_t> max_chars_per_line,
                                       std::optional<std::uint64_t> max_lines_per_subtitle,
                                       bool split_long_subtitles);

// Reads the options record (a JSON object, or an array of the values in key order):
// missing keys take their defaults, unknown keys are ignored. The error is the cause that
// the command layer frames.
Result<ProcessingOptions> read_processing_options(const Json& value);

// The shapes of the options as read and of the counters as written: what the front end's
// generated types describe.
struct RecordShape;
const RecordShape& processing_options_shape();
const RecordShape& processing_stats_shape();

// The counters as a JSON object, keys in declaration order.
Json processing_stats_json(const ProcessingStats& stats);

}  // namespace quillora
