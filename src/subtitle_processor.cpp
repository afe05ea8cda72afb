/*
 * Cleans SRT subtitles by sending their cues through a chain of passes, and carries the options
 * and the counts of that work from and to JSON. process_subtitles parses the text, moves one cue
 * list from pass to pass and lays out what remains as text; most passes also get the shared stats
 * record. The order of the passes matters: text is cleaned before cues are compared, timing is
 * settled after cues are merged, and numbering comes last. The JSON side is driven by two tables
 * that pair a key with a member pointer, so its loops name no single field.
 */
#include "subtitle_processor.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/arguments.h"
#include "core/text.h"
#include "subtitle_processor/cue_passes.h"
#include "subtitle_processor/layout.h"
#include "subtitle_processor/text_passes.h"

namespace quillora {
namespace {

using namespace cleanup;

// The two defaults stand in for an option that is not set; the other two limits bound a value that
// is.
constexpr std::size_t kDefaultLineWidth = 42;
constexpr std::size_t kNarrowestLine = 10;
constexpr std::size_t kDefaultLineCount = 2;
constexpr std::size_t kMostLines = 10;

// The options record, one row per key in declaration order.
using OptionField = std::variant<bool ProcessingOptions::*, std::uint64_t ProcessingOptions::*,
                                 double ProcessingOptions::*, std::optional<std::uint64_t> ProcessingOptions::*>;

// The alternative held by `field` decides which read_field overload reads the key, and so which
// JSON types it accepts.
struct OptionKey {
  std::string_view key;
  OptionField field;
};

// read_processing_options looks up these keys and no others: an option without a row here cannot
// be set from JSON, and an unknown key in the object is ignored without an error.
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

// A counter without a row here does not appear in the JSON of processing_stats_json.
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

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

Result<std::uint64_t> read_u64(const Json& value) {
  // The unsigned test must come first, since is_number_integer is also true for unsigned numbers.
  // What reaches the second test is a signed integer such as -5, the right type with a wrong
  // value; 2.5 or a string falls through to the type error.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return fail(fmt::format("invalid value: {}, expected u64", describe_json(value)));
  return fail(invalid_type(value, "u64"));
}

// Reads one field into options; the cause on refusal.
Status read_field(const Json& value, bool ProcessingOptions::*field, ProcessingOptions& options) {
  // Nothing is converted: 1 or "true" is refused.
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  options.*field = value.get<bool>();
  return ok();
}

Status read_field(const Json& value, std::uint64_t ProcessingOptions::*field, ProcessingOptions& options) {
  auto n = read_u64(value);
  if (!n) return fail(n.error());
  options.*field = *n;
  return ok();
}

Status read_field(const Json& value, double ProcessingOptions::*field, ProcessingOptions& options) {
  // Whole numbers are accepted too, so a threshold of 1 reads as 1.0.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  options.*field = value.get<double>();
  return ok();
}

Status read_field(const Json& value, std::optional<std::uint64_t> ProcessingOptions::*field,
                  ProcessingOptions& options) {
  // An explicit null clears the option, and the resolved_ functions then use their default. The
  // other overloads refuse null.
  if (value.is_null()) {
    options.*field = std::nullopt;
    return ok();
  }
  auto n = read_u64(value);
  if (!n) return fail(n.error());
  options.*field = *n;
  return ok();
}

// Unset gives 42, 5 is raised to 10, and 200 stays 200, as there is no upper limit.
std::size_t resolved_width(const ProcessingOptions& o) {
  if (!o.max_chars_per_line) return kDefaultLineWidth;
  return static_cast<std::size_t>(std::max<std::uint64_t>(*o.max_chars_per_line, kNarrowestLine));
}

// Unset gives 2, 0 becomes 1, and 25 becomes 10.
std::size_t resolved_line_count(const ProcessingOptions& o) {
  if (!o.max_lines_per_subtitle) return kDefaultLineCount;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*o.max_lines_per_subtitle, 1, kMostLines));
}

// Cleans each cue on its own and keeps the order. An empty result from clean_cue_text drops the
// cue; the rest move into a new list, so nothing is erased from the middle of the old one.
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
  ProcessingStats& stats = result.stats;

  // `valid` is filled only when the input has to be repaired; left empty, it tells the next line
  // to read the input itself without a copy.
  const std::string valid = is_valid_utf8(srt_text) ? std::string() : lossy_utf8(srt_text);
  Cues cues = read_srt_cues(valid.empty() ? srt_text : std::string_view(valid));
  if (cues.empty()) return result;
  // Taken before any pass runs, so the difference to final_count covers merged cues as well as
  // removed ones.
  stats.original_count = cues.size();

  // Runs ahead of the text passes so that they see a joined cue as a whole, not its pieces.
  if (options.merge_untimed_fragments) cues = merge_untimed_fragments(std::move(cues), stats);
  cues = run_text_passes(std::move(cues), options, stats);
  if (options.collapse_repeated_phrases)
    cues = collapse_repeated_phrases(std::move(cues), options.max_repetitions, stats);
  if (options.remove_repetitive) cues = remove_repetitive(std::move(cues), options.max_repetitions, stats);
  if (options.merge_similar) cues = merge_similar(std::move(cues), options.similarity_threshold, stats);
  // Overlaps concern neighbours, so a single cue is left alone. Of the two fix_overlaps calls,
  // this is the one whose result is added to fixed_timing.
  if (options.fix_overlapping && cues.size() >= 2) stats.fixed_timing += fix_overlaps(cues, options.min_gap_ms);
  if (options.min_duration_ms >= 1 && !cues.empty()) {
    apply_min_duration(cues, options.min_duration_ms);
    // Longer cues can run into the next one, so overlaps are fixed again. The result is dropped on
    // purpose of the count: fixed_timing covers the first round alone.
    if (options.fix_overlapping) fix_overlaps(cues, options.min_gap_ms);
  }
  // Numbers start at 1 and are given after the last pass that can remove or merge cues, so they
  // have no holes.
  for (std::size_t i = 0; i < cues.size(); ++i) cues[i].index = static_cast<std::uint32_t>(i + 1);
  // Counted before split_long_cues, so it does not reflect any change that the final layout makes
  // to the number of cues.
  stats.final_count = cues.size();

  result.text = split_long_cues(std::move(cues), resolved_width(options), resolved_line_count(options),
                                options.split_long_subtitles);
  return result;
}

// Sets each option that has a row in kOptionKeys, so the preset does not shift when a default in
// ProcessingOptions changes. A new option needs a line here as well, or it takes its default.
ProcessingOptions transcription_preset(std::optional<std::uint64_t> max_chars_per_line,
                                       std::optional<std::uint64_t> max_lines_per_subtitle,
                                       bool split_long_subtitles) {
  ProcessingOptions o;
  o.remove_metadata = true;
  o.remove_sdh = false;
  o.remove_speaker_labels = false;
  o.remove_music_lyrics = false;
  o.remove_credits = false;
  o.remove_narrative = false;
  o.remove_ads = true;
  o.remove_repetitive = true;
  // Shared by two passes: both collapse_repeated_phrases and remove_repetitive are given this
  // limit.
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
  o.similarity_threshold = 0.9;
  // Stored as given; the limits are applied in process_subtitles, so a width of 5 is still 5 here
  // and becomes 10 at layout.
  o.max_chars_per_line = max_chars_per_line;
  o.max_lines_per_subtitle = max_lines_per_subtitle;
  o.split_long_subtitles = split_long_subtitles;
  return o;
}

// Starts from the defaults and overwrites the keys that are present. Fields are read in table
// order, and the first one refused fails the whole object, so a caller never gets partly read
// options.
Result<ProcessingOptions> read_processing_options(const Json& object) {
  if (!object.is_object()) return fail(invalid_type(object, "struct ProcessingOptions"));
  ProcessingOptions options;
  for (const OptionKey& row : kOptionKeys) {
    auto it = object.find(row.key);
    if (it == object.end()) continue;
    // The generic lambda is instantiated for each kind of member pointer, and overload resolution
    // picks the matching read_field.
    Status read = std::visit([&](auto field) { return read_field(*it, field, options); }, row.field);
    if (!read) return fail(read.error());
  }
  return options;
}

Json processing_stats_json(const ProcessingStats& stats) {
  Json out = Json::object();
  for (const StatKey& row : kStatKeys) out[std::string(row.key)] = stats.*row.field;
  return out;
}

}  // namespace quillora
