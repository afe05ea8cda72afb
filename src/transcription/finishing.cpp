/*
 * Cleans the subtitle text, saves it and announces the end of the job, in that order. The event
 * follows the save, so whoever receives it can already open the file. A failed save returns an
 * error and sends no event.
 */
#include "transcription/finishing.h"

#include <fmt/format.h>

#include "core/text.h"
#include "subtitle_processor.h"
#include "transcription/progress.h"
#include "utils.h"

namespace quillora {
namespace {

std::optional<std::uint64_t> widen(std::optional<std::uint32_t> value) {
  if (!value) return std::nullopt;
  return *value;
}

std::string cleaned_text(std::string_view srt_text, const FinishOptions& options) {
  // Text that is not valid UTF-8 skips the clean-up and is saved byte for byte.
  if (!options.post_process || !is_valid_utf8(srt_text)) return std::string(srt_text);
  // Limits that were not given stay empty through widen, which leaves their handling to the
  // preset.
  auto preset = transcription_preset(widen(options.max_chars_per_line), widen(options.max_lines_per_subtitle),
                                     options.split_long_subtitles);
  return process_subtitles(srt_text, preset).text;
}

}  // namespace

Result<std::string> finish_transcription(Host& host, const std::string& video_path, std::string_view srt_text,
                                         const std::filesystem::path& output_path, const FinishOptions& options,
                                         const std::optional<std::string>& gpu_failure_line) {
  std::string text = cleaned_text(srt_text, options);
  if (auto saved = write_file_atomically(output_path, text); !saved) {
    return fail(fmt::format("Failed to save the subtitles: {}", saved.error()));
  }
  // The event and the return value share this text form, while the save above used the real path.
  std::string output = lossy_utf8(output_path.string());
  TranscribeProgressPayload done{video_path, "completed", 2, 2, 100, "Transcription complete!",
                                 TranscribeProgressPayload::Completion{output, gpu_failure_line}};
  try {
    host.emit(kTranscribeProgressEvent, transcribe_progress_json(done));
  } catch (...) {
    // The file is saved; a lost event does not undo that.
  }
  return output;
}

}  // namespace quillora
