#pragma once
// The sherpa-onnx recogniser ("sherpa-onnx-vad-with-offline-asr"): where an installed
// engine keeps its program and models, the option file of one run, a run on one audio
// chunk, and the runs of all chunks of a file at the same time, raced against the job's
// cancellation. Its output lines are read by sherpa/asr_output.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio_chunks/chunks.h"
#include "core/cancel.h"
#include "core/result.h"
#include "sherpa/asr_output.h"
#include "transcription/options.h"

namespace quillora {

// The layout of one installed engine (Qwen3-ASR or Parakeet).
struct SherpaAsrInstall {
  std::filesystem::path program;    // {folder}/sherpa-onnx-vad-with-offline-asr
  std::filesystem::path vad_model;  // {model_dir}/silero_vad.onnx
  std::filesystem::path model_dir;  // {folder}/model
  TranscriptionEngine engine = TranscriptionEngine::Parakeet;
};

// "Qwen3-ASR" or "Parakeet" (Whisper gives "Whisper").
std::string_view engine_display_name(TranscriptionEngine engine);

// The layout of `engine` installed in `folder`. Touches no file.
SherpaAsrInstall sherpa_asr_paths(TranscriptionEngine engine, const std::filesystem::path& folder);

// True when the program, the voice-activity model and every model file of the engine exist
// as regular files.
bool sherpa_asr_installed(const SherpaAsrInstall& install);

// The installed engine in its tool-table folder, or "{name} is not installed. Install it
// from Settings → Speech Engines first." (a half-installed engine counts as not installed).
Result<SherpaAsrInstall> sherpa_engine_install(TranscriptionEngine engine);

// The engine's model options ("--{key}=model/{file}" and its fixed lines).
std::vector<std::string> sherpa_model_args(const SherpaAsrInstall& install);
// The whole option file of one run, one option per line, each ended by "\n".
std::string sherpa_asr_config(const SherpaAsrInstall& install, std::uint32_t threads);

// `target` written relative to `base` when both are rooted alike; else `target` unchanged.
std::string relative_path(const std::filesystem::path& base, const std::filesystem::path& target);

// What one chunk run recognised, and the program's other output lines.
struct ChunkOutput {
  std::vector<AsrSegment> segments;  // times in the whole audio
  std::vector<std::string> other_lines;
};

// Runs the recogniser on chunk `index` with an option file "{stem}_p{index}.cfg" in
// `scratch` (deleted when the run ends, however it ends). Waking `stop` kills the program.
// Failures: "Could not prepare {}: {}", "Failed to run {}: {}", "Failed to wait for {}: {}",
// "{} failed.\n{last 12 other lines}", and "{} was stopped" after `stop`.
Result<ChunkOutput> run_sherpa_chunk(const SherpaAsrInstall& install, const std::filesystem::path& scratch,
                                     std::string_view stem, std::size_t index, const AudioChunk& chunk,
                                     std::uint32_t threads, const std::shared_ptr<ChunkProgress>& progress,
                                     const CancelToken& stop);

// The end of all chunk runs of one file.
struct ChunkRunsEnd {
  enum class Kind { Done, Failed, Cancelled } kind = Kind::Done;
  std::vector<ChunkOutput> outputs;  // Done: one per chunk, in chunk order
  std::string error;                 // Failed: the sentence of the first run that failed
};

// Starts one run per chunk, all at once, and waits for all of them, raced against
// `cancel`. The first run that fails, or the cancellation, stops every other run (their
// programs are killed) before this returns.
ChunkRunsEnd run_sherpa_chunks(const SherpaAsrInstall& install, const std::filesystem::path& scratch,
                               std::string_view stem, const std::vector<AudioChunk>& chunks,
                               std::uint32_t threads, const std::shared_ptr<ChunkProgress>& progress,
                               const CancelNotifier& cancel);

}  // namespace quillora
