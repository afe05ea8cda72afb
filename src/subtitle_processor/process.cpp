/*
 * Turns SRT text into cleaned SRT text plus a set of counters. process_subtitles makes the bytes
 * valid UTF-8, reads the cues, runs the text passes on one cue at a time, then the passes over the
 * whole list, then the timing fixes, and at last numbers the cues and lays them out. The passes
 * count what they did in the stats inside the result. Two tables of member pointers tie JSON keys
 * to struct fields; the record shapes and the JSON conversions both walk them, so they agree on
 * names.
 */
#include "subtitle_processor.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/record_reader.h"
#include "core/text.h"
#include "subtitle_processor/cue_passes.h"
#include "subtitle_processor/layout.h"
#include "subtitle_processor/text_passes.h"

namespace quillora {
namespace {

using namespace cleanup;

constexpr std::size_t kDefaultLineWidth = 42;
constexpr std::size_t kNarrowestLine = 10;
constexpr std::size_t kDefaultLineCount = 2;
constexpr std::size_t kMostLines = 10;

// The options record, one row per key in declaration order.
using OptionField = std::variant<bool ProcessingOptions::*, std::uint64_t ProcessingOptions::*,
                                 double ProcessingOptions::*, std::optional<std::uint64_t> ProcessingOptions::*>;

// Pairs a JSON key with the member it fills. The variant's active alternative carries the member's
// type, so std::visit picks the matching conversion for each row.
struct OptionKey {
  std::string_view key;
  OptionField field;
};

// A row here both declares the option to the record reader and lets read_processing_options copy
// it; an option without a row would keep its struct default whatever the JSON says.
const OptionKey kOptionKeys[] = {
    {"remove_metadata", &ProcessingOptions::remove_metadata},
    {"remove_sdh", &ProcessingOptions::remove_sdh},
    {"remove_speaker_labels", &ProcessingOptions::remove_speaker_labels},
    {"remove_music_lyrics", &ProcessingOptions::remove_music_lyrics},
    {"remove_credits", &ProcessingOptions::remove_credits},
    {"remove_narrative", &ProcessingOptions::remove_narrative},
    {"remove_ads", &ProcessingOptions::remove_ads},
    {"remove_repetitive", &ProcessingOptions::remove_repetitive},
    {"max_repetitions", &ProcessingOptions::max_repetitions},
    {"remove_whisper_hallucinations", &ProcessingOptions::remove_whisper_hallucinations},
    {"collapse_repeated_phrases", &ProcessingOptions::collapse_repeated_phrases},
    {"merge_untimed_fragments", &ProcessingOptions::merge_untimed_fragments},
    {"remove_speaker_markers", &ProcessingOptions::remove_speaker_markers},
    {"fix_encoding", &ProcessingOptions::fix_encoding},
    {"remove_html_tags", &ProcessingOptions::remove_html_tags},
    {"normalize_punctuation", &ProcessingOptions::normalize_punctuation},
    {"fix_ocr_errors", &ProcessingOptions::fix_ocr_errors},
    {"trim_whitespace", &ProcessingOptions::trim_whitespace},
    {"lowercase_all_caps", &ProcessingOptions::lowercase_all_caps},
    {"min_duration_ms", &ProcessingOptions::min_duration_ms},
    {"fix_overlapping", &ProcessingOptions::fix_overlapping},
    {"min_gap_ms", &ProcessingOptions::min_gap_ms},
    {"merge_similar", &ProcessingOptions::merge_similar},
    {"similarity_threshold", &ProcessingOptions::similarity_threshold},
    {"max_chars_per_line", &ProcessingOptions::max_chars_per_line},
    {"max_lines_per_subtitle", &ProcessingOptions::max_lines_per_subtitle},
    {"split_long_subtitles", &ProcessingOptions::split_long_subtitles},
};

struct StatKey {
  std::string_view key;
  std::uint64_t ProcessingStats::*field;
};

// Row order gives the field order of processing_stats_shape, and processing_stats_json writes the
// same keys. The member pointer type admits 64-bit counters only.
const StatKey kStatKeys[] = {
    {"original_count", &ProcessingStats::original_count},
    {"final_count", &ProcessingStats::final_count},
    {"removed_empty", &ProcessingStats::removed_empty},
    {"removed_metadata", &ProcessingStats::removed_metadata},
    {"removed_sdh", &ProcessingStats::removed_sdh},
    {"removed_speaker_labels", &ProcessingStats::removed_speaker_labels},
    {"removed_speaker_markers", &ProcessingStats::removed_speaker_markers},
    {"removed_music", &ProcessingStats::removed_music},
    {"removed_credits", &ProcessingStats::removed_credits},
    {"removed_narrative", &ProcessingStats::removed_narrative},
    {"removed_ads", &ProcessingStats::removed_ads},
    {"removed_repetitive", &ProcessingStats::removed_repetitive},
    {"removed_hallucinations", &ProcessingStats::removed_hallucinations},
    {"collapsed_loops", &ProcessingStats::collapsed_loops},
    {"merged_fragments", &ProcessingStats::merged_fragments},
    {"fixed_encoding", &ProcessingStats::fixed_encoding},
    {"fixed_timing", &ProcessingStats::fixed_timing},
    {"merged_entries", &ProcessingStats::merged_entries},
    {"lowercased_entries", &ProcessingStats::lowercased_entries},
};

}  // namespace

// The record's fields for the shared JSON record reader: every key has its default.
const RecordShape& processing_options_shape() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const RecordShape shape = [] {
    // Defaults are read from a fresh struct, so changing a member's initialiser changes the
    // declared default with it.
    const ProcessingOptions defaults;
    RecordShape out{"ProcessingOptions", {}, false};
    for (const OptionKey& row : kOptionKeys) {
      Field field{std::string(row.key), {}, Presence::Defaulted, nullptr};
      std::visit(
          [&](auto member) {
            using Value = std::remove_cvref_t<decltype(defaults.*member)>;
            if constexpr (std::is_same_v<Value, bool>) {
              field.type = bool_type();
            } else if constexpr (std::is_same_v<Value, double>) {
              field.type = f64_type();
            } else {
              // Plain and optional integers both end up here; they part only in how presence is
              // set below.
              field.type = u64_type();
            }
            if constexpr (std::is_same_v<Value, std::optional<std::uint64_t>>) {
              // No default_value is stored for an optional integer: read_processing_options maps a
              // null to an empty optional, and the resolved_ functions choose the number later.
              field.presence = Presence::OptionalDefaulted;
            } else {
              field.default_value = defaults.*member;
            }
          },
          row.field);
      out.fields.push_back(std::move(field));
    }
    return out;
  }();
  return shape;
}

const RecordShape& processing_stats_shape() {
  static const RecordShape shape = [] {
    RecordShape out{"ProcessingStats", {}, false};
    for (const StatKey& row : kStatKeys) out.fields.push_back(Field{std::string(row.key), u64_type()});
    return out;
  }();
  return shape;
}

namespace {

// Unset gives 42. A requested width is raised to at least 10 and has no upper limit, so 4 becomes
// 10 and 60 stays 60.
std::size_t resolved_width(const ProcessingOptions& o) {
  if (!o.max_chars_per_line) return kDefaultLineWidth;
  return static_cast<std::size_t>(std::max<std::uint64_t>(*o.max_chars_per_line, kNarrowestLine));
}

// Unset gives 2. A request is held between 1 and 10, so 0 becomes 1 and 25 becomes 10.
std::size_t resolved_line_count(const ProcessingOptions& o) {
  if (!o.max_lines_per_subtitle) return kDefaultLineCount;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*o.max_lines_per_subtitle, 1, kMostLines));
}

// Moves each cue through clean_cue_text and keeps the survivors in their old order. Their index
// values are left with gaps where cues were dropped; process_subtitles renumbers them later.
Cues run_text_passes(Cues cues, const ProcessingOptions& options, ProcessingStats& stats) {
  Cues kept;
  kept.reserve(cues.size());
  for (CleanupCue& cue : cues)
    if (auto cleaned = clean_cue_text(std::move(cue), options, stats)) kept.push_back(std::move(*cleaned));
  return kept;
}

}  // namespace

CleanupResult process_subtitles(std::string_view srt_text, const std::optional<ProcessingOptions>& given) {
  const ProcessingOptions options = given.value_or(ProcessingOptions{});
  CleanupResult result;
  // An alias into the result, so whatever the passes count is returned without a copy at the end.
  ProcessingStats& stats = result.stats;

  // Declared outside the branch because srt_text may point into it until the cues have been read.
  std::string repaired;
  if (!is_valid_utf8(srt_text)) {
    repaired = lossy_utf8(srt_text);
    srt_text = repaired;
  }
  Cues cues = read_srt_cues(srt_text);
  // Text that cannot be read as SRT and text without a single non-blank cue both end here, with
  // the result as it was constructed.
  if (cues.empty()) return result;
  // read_srt_cues has already skipped blank cues, so those appear neither in this count nor in
  // removed_empty.
  stats.original_count = cues.size();

  // Goes before the text passes, so that they see merged cues rather than the pieces as read.
  if (options.merge_untimed_fragments) cues = merge_untimed_fragments(std::move(cues), stats);
  cues = run_text_passes(std::move(cues), options, stats);
  // From here the passes need the whole list and work on cleaned text, with dropped cues already
  // gone. Collapsing phrases and removing repeats share the one max_repetitions limit.
  if (options.collapse_repeated_phrases)
    cues = collapse_repeated_phrases(std::move(cues), options.max_repetitions, stats);
  if (options.remove_repetitive) cues = remove_repetitive(std::move(cues), options.max_repetitions, stats);
  if (options.merge_similar) cues = merge_similar(std::move(cues), options.similarity_threshold, stats);
  // An overlap needs two cues. The cues are edited in place, and the returned number goes into
  // fixed_timing.
  if (options.fix_overlapping && cues.size() >= 2) stats.fixed_timing += fix_overlaps(cues, options.min_gap_ms);
  if (options.min_duration_ms >= 1 && !cues.empty()) {
    apply_min_duration(cues, options.min_duration_ms);
    // A cue made longer may reach into the next one, so overlaps are handled again and have the
    // last word on timing. This second number is not added to fixed_timing.
    if (options.fix_overlapping) fix_overlaps(cues, options.min_gap_ms);
  }
  // Drops and merges leave gaps in the numbering, so it restarts at 1 before the layout step takes
  // the cues.
  for (std::size_t i = 0; i < cues.size(); ++i) cues[i].index = static_cast<std::uint32_t>(i + 1);
  // Taken before split_long_cues, which consumes the list; what the split does to the number of
  // cues is not reflected here.
  stats.final_count = cues.size();

  result.text = split_long_cues(std::move(cues), resolved_width(options), resolved_line_count(options),
                                options.split_long_subtitles);
  return result;
}

// Sets each option that has a row in kOptionKeys, so a changed struct default does not alter the
// preset. The three layout values are passed on as given; process_subtitles applies their limits
// when it resolves them.
ProcessingOptions transcription_preset(std::optional<std::uint64_t> max_chars_per_line,
                                       std::optional<std::uint64_t> max_lines_per_subtitle,
                                       bool split_long_subtitles) {
  ProcessingOptions o;
  o.remove_metadata = true;
  o.remove_sdh = false;
  o.remove_speaker_labels = false;
  o.remove_music_lyrics = false;
  // Credits stay, yet the filler test switched on below still drops a cue made up wholly of one of
  // its known phrases.
  o.remove_credits = false;
  o.remove_narrative = false;
  o.remove_ads = true;
  o.remove_repetitive = true;
  o.max_repetitions = 3;
  o.remove_whisper_hallucinations = true;
  o.collapse_repeated_phrases = true;
  o.merge_untimed_fragments = true;
  o.remove_speaker_markers = true;
  o.fix_encoding = true;
  o.remove_html_tags = true;
  o.normalize_punctuation = true;
  o.fix_ocr_errors = false;
  o.trim_whitespace = true;
  o.lowercase_all_caps = false;
  o.min_duration_ms = 500;
  o.fix_overlapping = true;
  o.min_gap_ms = 40;
  o.merge_similar = false;
  // Has no effect while merge_similar is off; it is set so that turning the merge on starts from a
  // known value.
  o.similarity_threshold = 0.9;
  o.max_chars_per_line = max_chars_per_line;
  o.max_lines_per_subtitle = max_lines_per_subtitle;
  o.split_long_subtitles = split_long_subtitles;
  return o;
}

// Checks the JSON against the shape first and passes the reader's error on unchanged. The shape
// and the loop below walk the same table, so a key looked up here was also declared to the reader.
Result<ProcessingOptions> read_processing_options(const Json& value) {
  auto record = read_record(processing_options_shape(), value);
  if (!record) return fail(record.error());
  ProcessingOptions options;
  for (const OptionKey& row : kOptionKeys) {
    const Json& field = record->at(row.key);
    std::visit(
        [&](auto member) {
          using Value = std::remove_cvref_t<decltype(options.*member)>;
          if constexpr (std::is_same_v<Value, std::optional<std::uint64_t>>) {
            // Null has to be tested before the number is taken. It leaves the option unset, which
            // later means 42 characters or 2 lines.
            options.*member = field.is_null() ? std::nullopt : std::optional(field.get<std::uint64_t>());
          } else {
            options.*member = field.get<Value>();
          }
        },
        row.field);
  }
  return options;
}

Json processing_stats_json(const ProcessingStats& stats) {
  Json out = Json::object();
  for (const StatKey& row : kStatKeys) out[std::string(row.key)] = stats.*row.field;
  return out;
}

}  // namespace quillora
