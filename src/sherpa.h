#pragma once
// The sherpa-onnx recogniser ("sherpa-onnx-vad-with-offline-asr"): where an installed
// engine keeps its program and models, the option file of one run, a run on one audio
// chunk, and the runs of all chunks of a file at the same time, raced against the job's
// cancellation. What the runs recognise comes back as segments; how far they got is
// reported through a callback the caller gives (ChunkProgress), so this module knows
// nothing of the events its caller sends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio_chunks.h"
#include "core/cancel.h"
#include "core/result.h"
#include "paths.h"
#include "utils.h"

namespace quillora {

// The two speech engines that run on sherpa-onnx.
enum class SherpaEngine { Qwen3Asr, Parakeet };

// The layout of one installed engine.
struct SherpaAsrInstall {
  std::filesystem::path program;    // {folder}/sherpa-onnx-vad-with-offline-asr
  std::filesystem::path vad_model;  // {model_dir}/silero_vad.onnx
  std::filesystem::path model_dir;  // {folder}/model
  SherpaEngine engine = SherpaEngine::Parakeet;
};

// "Qwen3-ASR" or "Parakeet".
std::string_view engine_display_name(SherpaEngine engine);

// The layout of `engine` installed in `folder`. Touches no file.
SherpaAsrInstall sherpa_asr_paths(SherpaEngine engine, const std::filesystem::path& folder);

// True when the program, the voice-activity model and every model file of the engine exist
// as regular files.
bool sherpa_asr_installed(const SherpaAsrInstall& install);

// The installed engine in its tool-table folder, or "{name} is not installed. Install it
// from Settings → Speech Engines first." (a half-installed engine counts as not installed).
Result<SherpaAsrInstall> sherpa_engine_install(const AppFolders& folders, SherpaEngine engine);

// The engine's model options ("--{key}=model/{file}" and its fixed lines).
std::vector<std::string> sherpa_model_args(const SherpaAsrInstall& install);
// The whole option file of one run, one option per line, each ended by "\n".
std::string sherpa_asr_config(const SherpaAsrInstall& install, std::uint32_t threads);

// `target` written relative to `base` when both are rooted alike; else `target` unchanged.
std::string relative_path(const std::filesystem::path& base, const std::filesystem::path& target);

// One recognised stretch: trimmed, non-empty text and its times in the whole audio.
struct AsrSegment {
  std::string text;
  double start = 0;
  double end = 0;
  bool operator==(const AsrSegment&) const = default;
};

// Receives the whole percentage over all chunk runs of one file each time it grows.
using ChunkPercentReport = std::function<void(std::int32_t percent)>;

// The progress of all chunk runs of one file, shared by every output reader. Each chunk's
// recognised time only ever rises; the report is called under one lock with a percentage
// above every one before it (at most 99), so it never sees one twice or out of order.
struct ChunkProgress {
  ChunkProgress(const std::vector<AudioChunk>& chunks, ChunkPercentReport report);

  std::vector<std::atomic<std::uint32_t>> done_ms;  // per chunk, only ever raised
  std::vector<double> durations;
  double total = 0;
  ProgressGate last_percent;
  ChunkPercentReport report;
};

// Records that chunk `index` is recognised up to `seconds` (clamped to its duration) and
// reports the whole percentage over all chunks when it grew.
void update_chunk_progress(ChunkProgress& progress, std::size_t index, double seconds);

// What one chunk run recognised, and the program's other output lines.
struct ChunkOutput {
  std::vector<AsrSegment> segments;  // times in the whole audio
  std::vector<std::string> other_lines;
};

// Runs the recogniser on chunk `index` with an option file "{stem}_p{index}.cfg" in
// `scratch` (deleted when the run ends, however it ends). Waking `stop` kills the program.
// Failures: "Could not prepare {}: {}", "Failed to run {}: {}", "Failed to wait for {}: {}",
// "{} failed.\n{last 12 other lines}"; a run killed because `stop` was woken ends as cancelled.
Outcome<ChunkOutput> run_sherpa_chunk(const SherpaAsrInstall& install, const std::filesystem::path& scratch,
                                     std::string_view stem, std::size_t index, const AudioChunk& chunk,
                                     std::uint32_t threads, const std::shared_ptr<ChunkProgress>& progress,
                                     const CancelToken& stop);

// Starts one run per chunk, all at once, and waits for all of them, raced against
// `cancel`. The first run that fails, or the cancellation, stops every other run (their
// programs are killed) before this returns. Answers one output per chunk in chunk order,
// the sentence of the first run that failed, or the cancellation.
Outcome<std::vector<ChunkOutput>> run_sherpa_chunks(const SherpaAsrInstall& install, const std::filesystem::path& scratch,
                               std::string_view stem, const std::vector<AudioChunk>& chunks,
                               std::uint32_t threads, const std::shared_ptr<ChunkProgress>& progress,
                               const CancelNotifier& cancel);

}  // namespace quillora
