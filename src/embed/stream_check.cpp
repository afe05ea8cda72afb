// ffprobe's summary of a file's streams, and the check of an embedding result against the
// original.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/process.h"
#include "core/text.h"
#include "embed.h"
#include "embed/path_parts.h"

namespace quillora {

namespace {

// Enough of ffprobe's error output for its sentence.
constexpr std::size_t kProbeErrorBound = std::size_t{64} << 10;

std::optional<double> read_seconds(std::string_view text) { return parse_real(text, /*allow_plus=*/true); }

// "h:m:s" with at least two separators; a third one ends the seconds.
std::optional<double> read_clock_text(std::string_view text) {
  // "00:01:30.5" gives 0 * 3600 + 1 * 60 + 30.5 = 90.5 seconds. A part that does not parse makes
  // the whole text unusable.
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view seconds_text = text.substr(second + 1);
  seconds_text = seconds_text.substr(0, seconds_text.find(':'));
  auto hours = read_seconds(text.substr(0, first));
  auto minutes = read_seconds(text.substr(first + 1, second - first - 1));
  auto seconds = read_seconds(seconds_text);
  if (!hours || !minutes || !seconds) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

// The key is matched in any letter case. The pointer leads into `stream` and is valid only as long
// as that value lives unchanged.
const Json* duration_tag(const Json& stream) {
  auto tags = stream.find("tags");
  if (tags == stream.end() || !tags->is_object()) return nullptr;
  for (auto it = tags->begin(); it != tags->end(); ++it) {
    if (to_lower_ascii(it.key()) == "duration") return &it.value();
  }
  return nullptr;
}

// A missing or non-text type gives an empty view, which matches no known type, so the summary
// passes over the stream. The view points into `stream`.
std::string_view codec_type(const Json& stream) {
  auto type = stream.find("codec_type");
  if (type == stream.end() || !type->is_string()) return {};
  return type->get_ref<const std::string&>();
}

}  // namespace

// The stream's own "duration" comes first. When it is missing, not a string or not a number, the
// DURATION tag is read as clock text instead.
std::optional<double> probe_duration_seconds(const Json& stream) {
  if (!stream.is_object()) return std::nullopt;
  auto duration = stream.find("duration");
  if (duration != stream.end() && duration->is_string()) {
    if (auto seconds = read_seconds(duration->get_ref<const std::string&>())) return seconds;
  }
  const Json* tag = duration_tag(stream);
  if (tag == nullptr || !tag->is_string()) return std::nullopt;
  return read_clock_text(tag->get_ref<const std::string&>());
}

// Only text that is not JSON is an error. An answer without a "streams" array gives the summary as
// it was created, and array items that are not objects are skipped.
Result<StreamSummary> stream_summary_from_probe(std::string_view ffprobe_json) {
  auto answer = parse_json(ffprobe_json);
  if (!answer) return fail(fmt::format("Failed to read FFprobe's answer: {}", answer.error()));
  StreamSummary summary;
  if (!answer->is_object()) return summary;
  auto streams = answer->find("streams");
  if (streams == answer->end() || !streams->is_array()) return summary;
  for (const Json& stream : *streams) {
    if (!stream.is_object()) continue;
    const std::string_view type = codec_type(stream);
    if (type == "subtitle") {
      // Subtitles are counted but leave before the duration step, so a subtitle track's length
      // cannot stand for the length of the film.
      ++summary.subtitle_streams;
      continue;
    }
    if (type == "video") {
      ++summary.video_streams;
    } else if (type == "audio") {
      ++summary.audio_streams;
    } else {
      continue;
    }
    // The summary keeps the longest picture or sound stream: 90.5 and 91 give 91. An unknown
    // length counts as 0, and NaN is kept out because it would spoil the comparison.
    const double seconds = probe_duration_seconds(stream).value_or(0);
    if (!std::isnan(seconds)) summary.duration = std::max(summary.duration, seconds);
  }
  return summary;
}

Result<StreamSummary> probe_stream_summary(const std::filesystem::path& ffprobe, const std::filesystem::path& media) {
  ProcessSpec spec;
  spec.program = ffprobe;
  spec.args = {"-v", "error", "-print_format", "json", "-show_entries",
               "stream=codec_type,duration:stream_tags=DURATION", media.native()};
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 0;
  spec.stderr_capture_bytes = kProbeErrorBound;
  ProcessResult result = run_process(spec);
  // Here FFprobe gave no result of its own, so the message comes from start_error. A run that
  // ended badly is reported below from its error output.
  if (result.outcome == ProcessOutcome::FailedToStart || result.outcome == ProcessOutcome::WaitFailed) {
    return fail(fmt::format("Failed to run FFprobe: {}", result.start_error));
  }
  if (!result.succeeded()) {
    return fail(fmt::format("FFprobe could not read {}: {}", final_component_text(media),
                            trim(lossy_utf8(result.stderr_text))));
  }
  return stream_summary_from_probe(result.stdout_text);
}

// None means the result passed; otherwise the text says what differs. The video count must equal
// the original's, while the audio and subtitle counts come from the caller, since embedding
// changes them.
std::optional<std::string> check_embedded_streams(const StreamSummary& original, const StreamSummary& result,
                                                  std::uint32_t expected_audio, std::uint32_t expected_subtitles) {
  if (result.video_streams != original.video_streams || result.audio_streams != expected_audio) {
    return fmt::format("the new file has {} video and {} audio streams, not {} and {}", result.video_streams,
                       result.audio_streams, original.video_streams, expected_audio);
  }
  if (result.subtitle_streams != expected_subtitles) {
    return fmt::format("the new file has {} subtitle tracks, not {}", result.subtitle_streams, expected_subtitles);
  }
  // The result may be shorter by 0.2 % of the original or by one second, whichever is more. For
  // 3600 s the allowance is 7.2 s, so 3593 s passes and 3592 s fails; for 100 s it is 1 s. A
  // longer result passes, and a length of 0 on either side means unknown and skips the test.
  if (original.duration > 0 && result.duration > 0 &&
      original.duration > std::max(0.002 * original.duration, 1.0) + result.duration) {
    return fmt::format("the new file is {:.0f} s long, the original {:.0f} s", result.duration, original.duration);
  }
  return std::nullopt;
}

}  // namespace quillora
