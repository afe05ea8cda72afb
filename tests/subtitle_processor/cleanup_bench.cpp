// Cleaning a two-hour, 2,000-cue SRT file with every pass switched on.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <string>

#include "subtitle_processor.h"

namespace {

// Measures how long the cleanup engine takes on one large generated SRT text. The text is built
// once, from a dozen sample lines in rotation, and the options once, with the switches turned on;
// both stay outside the timed loop. Each iteration then runs the whole engine on the same input,
// and the totals are reported as bytes per second beside the time in milliseconds.
std::string srt_time(long long ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// 2,000 cues over two hours with the kinds of text the passes look for.
std::string two_hour_srt() {
  static constexpr std::array<const char*, 12> kTexts = {
      ">> I told you already, we leave at dawn and we don't look back.",
      "<i>Where were you last night?</i>",
      "[DOOR SLAMS]",
      "(sighs) Fine. I'll do it myself, like always.",
      "JOHN: Get in the car. Now!",
      "♪ la la la ♪\nWe sang all night long",
      "CafÃ© au lait, itâ\u0080\u0099s all I want…",
      "I love you I love you I love you I love you I love you.",
      "WHERE ARE YOU GOING? COME BACK HERE.",
      "“Really?” she said.... “Really----”",
      "l think l'm going to be late, so don't wait up for me tonight, okay?",
      "Mr. Smith came to the house on Tuesday. He sat down and said nothing for an hour. Then he left.",
  };
  std::string out;
  // 7,200,000 ms over 2,000 cues gives one cue every 3,600 ms.
  const long long step = 2LL * 3600 * 1000 / 2000;
  for (int i = 0; i < 2000; ++i) {
    long long start = i * step;
    // Each cue ends 200 ms after the next one starts, so the overlap pass has work on each
    // neighbouring pair.
    out += fmt::format("{}\n{} --> {}\n{}\n\n", i + 1, srt_time(start), srt_time(start + step + 200),
                       kTexts[static_cast<std::size_t>(i) % kTexts.size()]);
  }
  return out;
}

quillora::ProcessingOptions every_pass() {
  quillora::ProcessingOptions o;
  // Numeric limits keep their defaults. A new switch has to be added here, or the benchmark runs
  // with whatever its default is.
  o.remove_metadata = o.remove_sdh = o.remove_speaker_labels = o.remove_music_lyrics = true;
  o.remove_credits = o.remove_narrative = o.remove_ads = o.remove_repetitive = true;
  o.remove_whisper_hallucinations = o.collapse_repeated_phrases = o.merge_untimed_fragments = true;
  o.remove_speaker_markers = o.fix_encoding = o.remove_html_tags = o.normalize_punctuation = true;
  o.fix_ocr_errors = o.trim_whitespace = o.lowercase_all_caps = o.fix_overlapping = true;
  o.merge_similar = o.split_long_subtitles = true;
  return o;
}

void BM_CleanTwoHourFile(benchmark::State& state) {
  const std::string input = two_hour_srt();
  const quillora::ProcessingOptions options = every_pass();
  for (auto _ : state) {
    auto result = quillora::process_subtitles(input, options);
    // Keeps the compiler from dropping the call because its result is unused.
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  // A fixed label that must be kept equal to the loop count in the generator above.
  state.counters["cues"] = 2000;
}
BENCHMARK(BM_CleanTwoHourFile)->Unit(benchmark::kMillisecond);

}  // namespace
