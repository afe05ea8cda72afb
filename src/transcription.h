#pragma once
// The transcription of one media file into an SRT file: the job behind `transcribe_video`.
// It checks the request, registers itself so that it can be cancelled, claims its tools,
// extracts 16 kHz mono audio with FFmpeg (step 1 of 2), runs the chosen engine (step 2 of
// 2: whisper.cpp, or sherpa-onnx on silence-aligned chunks in parallel) and finishes with
// the clean-up preset, an atomic save and the completion event.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/process.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

struct AppState;

// The arguments of `transcribe_video`; optional ones take their defaults in the job.
struct TranscribeRequest {
  std::string video_path;  // also the job key and the `video` of every event
  std::string language;
  std::string model;
  std::optional<bool> use_gpu;                      // default true
  std::optional<std::string> initial_prompt;
  std::optional<std::uint32_t> max_chars_per_line;  // 42 where a number is needed
  std::optional<std::uint32_t> max_lines_per_subtitle;  // 2 where a number is needed
  std::optional<bool> split_long_subtitles;         // default false
  std::optional<bool> optimize_whisper_timestamps;  // default true
  std::optional<bool> use_vad;                      // default false
  std::optional<bool> post_process_subtitles;       // default true
  std::optional<bool> reduce_hallucinations;        // default false
  std::optional<std::uint32_t> parallel_jobs;       // default 1
  std::optional<std::uint32_t> audio_track;         // default 0
  std::optional<std::string> output_path;
  std::optional<std::string> engine;                // "whisper", "qwen3-asr", "parakeet"
};

// Runs the whole job and answers the path of the written SRT file, one sentence, or the
// cancellation after `cancel_transcribe`.
Outcome<std::string> transcribe_video(Host& host, AppState& state, const TranscribeRequest& request);

// Wakes the job of `video_path` and removes its key; true when one was registered.
bool cancel_transcribe(AppState& state, const std::string& video_path);

// --- what a live phrase's whisper.cpp run shares with the file transcription ------------

// The installed whisper.cpp program, or "Whisper not found. Please download Whisper from
// Settings first." (or the tool table's sentence when its path cannot be made).
Result<std::filesystem::path> installed_whisper_program(const AppFolders& folders);

// models/ggml-{model}.bin when it exists, else "Whisper model '{model}' not found. Please
// download it from Settings first.". A name with "/" or "\\" names no installed model.
Result<std::filesystem::path> installed_whisper_model(const AppFolders& folders, const std::string& model);

// The prompt trimmed, cut to its first 900 characters and trimmed again; none when empty.
std::optional<std::string> clean_initial_prompt(std::string_view text);

// For a Vulkan build, points `spec` at a dedicated graphics card through
// GGML_VK_VISIBLE_DEVICES (asking the program with "--help" once per build), unless this
// process already has that variable set. The "--help" run stops when `spec.cancel` is
// woken, and a stopped run is not remembered.
void select_vulkan_device(const std::filesystem::path& program, ProcessSpec& spec);

}  // namespace quillora
