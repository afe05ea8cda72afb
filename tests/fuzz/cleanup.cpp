// The clean-up engine: four bytes of switches and limits, then SRT text.
#include "core/text.h"
#include "fuzz_support.h"
#include "subtitle_processor.h"

using namespace quillora;

namespace {

ProcessingOptions options_from(FuzzedDataProvider& input) {
  ProcessingOptions o;
  // A switch's place in this list is its bit number, so reordering the list changes what saved
  // inputs mean. A new switch goes at the end.
  bool* switches[] = {&o.remove_metadata, &o.remove_sdh, &o.remove_speaker_labels, &o.remove_music_lyrics,
                      &o.remove_credits, &o.remove_narrative, &o.remove_ads, &o.remove_repetitive,
                      &o.remove_whisper_hallucinations, &o.collapse_repeated_phrases, &o.merge_untimed_fragments,
                      &o.remove_speaker_markers, &o.fix_encoding, &o.remove_html_tags, &o.normalize_punctuation,
                      &o.fix_ocr_errors, &o.trim_whitespace, &o.lowercase_all_caps, &o.fix_overlapping,
                      &o.merge_similar, &o.split_long_subtitles};
  std::uint32_t bits = input.ConsumeIntegral<std::uint32_t>();
  // The 21 switches use bits 0 to 20 and the higher bits are ignored. With bits equal to 5, bits 0
  // and 2 are set, which turns on remove_metadata and remove_speaker_labels alone.
  for (std::size_t i = 0; i < std::size(switches); ++i) *switches[i] = (bits >> i) & 1;
  // The ranges include both ends, so zero is tried as a limit too.
  o.max_repetitions = input.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  o.min_duration_ms = input.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  o.min_gap_ms = input.ConsumeIntegralInRange<std::uint64_t>(0, 1000);
  o.similarity_threshold = input.ConsumeProbability<double>();
  if (input.ConsumeBool()) o.max_chars_per_line = input.ConsumeIntegralInRange<std::uint64_t>(0, 200);
  if (input.ConsumeBool()) o.max_lines_per_subtitle = input.ConsumeIntegralInRange<std::uint64_t>(0, 12);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Shorter inputs cannot fill the options block. Exactly 16 bytes go on, with an empty text.
  if (size < 16) return 0;
  // The switches come from the input's first 16 bytes; the rest is the SRT text.
  FuzzedDataProvider head(data, 16);
  ProcessingOptions options = options_from(head);
  // The text is raw input and may be invalid UTF-8; the result must be valid whichever switches
  // are on.
  CleanupResult result = process_subtitles(fuzz::as_text(data + 16, size - 16), options);
  if (!is_valid_utf8(result.text)) fuzz::broken("the cleaned text is not UTF-8");
  return 0;
}
