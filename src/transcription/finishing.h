#pragma once
// The last step of a transcription: clean the recognised subtitles with the transcription
// preset of the clean-up engine, save them atomically and report completion.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/result.h"

namespace quillora {

struct FinishOptions {
  std::optional<std::uint32_t> max_chars_per_line;      // as the request gave it
  std::optional<std::uint32_t> max_lines_per_subtitle;  // as the request gave it
  bool post_process = true;
  bool split_long_subtitles = false;
};

// Cleans `srt_text` (when post_process is on and the text is valid UTF-8), writes it to
// `output_path` through a temporary file and a rename, emits the "completed" event with
// the output path and the GPU-failure line, and answers the output path as text.
// Fails with "Failed to save the subtitles: {}"; the output file is then untouched and no
// completion is reported.
Result<std::string> finish_transcription(Host& host, const std::string& video_path, std::string_view srt_text,
                                         const std::filesystem::path& output_path, const FinishOptions& options,
                                         const std::optional<std::string>& gpu_failure_line);

}  // namespace quillora
