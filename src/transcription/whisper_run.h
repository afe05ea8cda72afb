#pragma once
// The recognition with the whisper.cpp program (its events say step 2 of 2): its argument
// list, the CPU share or GPU slot, the Vulkan device choice, the run with progress and
// cancellation, and the SRT file it writes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/host.h"
#include "core/process.h"
#include "core/result.h"
#include "paths.h"
#include "transcription.h"  // installed_whisper_program, installed_whisper_model, select_vulkan_device
#include "utils.h"

namespace quillora {

// The ending of a transcription step's program that did not run to its end: it could not
// start ("{start_failure}: {error}"), could not be waited for ("Failed to wait for
// {program}: {error}"), was cancelled, or ran out of time ("{program} did not finish in
// time"). None once it exited or was killed by a signal.
std::optional<Failure> unfinished_step_failure(const ProcessResult& result, std::string_view start_failure,
                                                   std::string_view program);

// The width of a whole cue: characters per line × lines per subtitle, 42 × 2 when unset.
std::uint64_t cue_line_width(std::optional<std::uint32_t> max_chars_per_line,
                             std::optional<std::uint32_t> max_lines_per_subtitle);

// What one whisper.cpp run needs, prepared by the transcription job.
struct WhisperRun {
  std::string video;                  // the job's input path as received (names its events)
  std::filesystem::path program;      // the whisper.cpp program
  std::filesystem::path model;        // models/ggml-{model}.bin
  std::filesystem::path models_dir;   // where the Silero VAD model is looked for
  std::filesystem::path audio;        // the 16 kHz mono WAV
  std::filesystem::path transcript_stem;     // temp/transcript_{work_stem}; whisper.cpp adds ".srt"
  std::filesystem::path expected_transcript; // temp/transcript_{work_stem}.srt
  std::filesystem::path temp_dir;
  std::string work_stem;              // names the job's work files
  double duration = 0;                // seconds of media, 0 when unknown
  std::string language;
  std::optional<std::string> initial_prompt;
  std::optional<std::uint32_t> max_chars_per_line;
  std::optional<std::uint32_t> max_lines_per_subtitle;
  bool optimize_timestamps = true;
  bool use_vad = false;
  bool reduce_hallucinations = false;
  bool use_gpu = true;
  std::optional<std::uint32_t> parallel_jobs;
};

struct WhisperOutput {
  std::string srt;
  std::optional<std::string> gpu_failure_line;  // whisper.cpp's line saying its GPU back end failed
};

// The Silero model when `use_vad` is on ("ggml-silero-vad.bin" in the models folder); fails
// with the Voice Activity Detection sentence when it is missing. None when VAD is off.
Result<std::optional<std::filesystem::path>> whisper_vad_model(const WhisperRun& run);

// The argument list: model, language, audio, output stem, SRT output, progress, prompt,
// timestamp options, VAD, context, "-ng" on the CPU, and the thread count.
std::vector<std::string> whisper_args(const WhisperRun& run, const std::optional<std::filesystem::path>& vad_model,
                                      bool on_cpu, std::uint64_t threads);

// The index of the first dedicated (not shared-memory) Vulkan device that a Vulkan build of
// whisper.cpp lists, when that is not device 0; none otherwise.
std::optional<std::uint64_t> parse_vulkan_devices(std::string_view text);

// Runs whisper.cpp to its end. Failures are the user's sentences; a cancellation ends it as
// cancelled.
Outcome<WhisperOutput> run_whisper(Host& host, CpuShareLimiter& limiter, const CancelToken& cancel,
                                  const WhisperRun& run);

}  // namespace quillora
