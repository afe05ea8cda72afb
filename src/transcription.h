#pragma once
// The transcription of one media file into an SRT file: the job behind `transcribe_video`.
// It checks the request, registers itself so that it can be cancelled, claims its tools,
// extracts 16 kHz mono audio with FFmpeg (step 1 of 2), runs the chosen engine (step 2 of
// 2: whisper.cpp, or sherpa-onnx on silence-aligned chunks in parallel) and finishes with
// the clean-up preset, an atomic save and the completion event.
#include <cstdint>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/result.h"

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

}  // namespace quillora
