#pragma once
// Speaker diarization: finding who speaks when with the sherpa-onnx speaker-diarization
// program, and the layout of its install.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

class Host;
struct AppState;

// ===== install layout ========================================================
// Where an installed speaker detection keeps its program and models.

struct DiarizationInstall {
  std::filesystem::path program;    // {folder}/sherpa-onnx-offline-speaker-diarization
  std::filesystem::path model_dir;  // {folder}/model
};

// The layout of speaker detection installed in `folder`. Touches no file.
DiarizationInstall diarization_paths(const std::filesystem::path& folder);

// True when the program, "segmentation.onnx" and "embedding.onnx" of the model folder all
// exist as regular files (checked in that order, stopping at the first one missing).
bool diarization_installed(const DiarizationInstall& install);

// The complete install in the tool table's "diarization" folder. Fails with the folder
// lookup's sentence, or "Speaker detection is not installed. Install it from Settings →
// Dependencies first." when a file is missing.
Result<DiarizationInstall> diarization_install(const AppFolders& folders);

// ===== program output ========================================================
// The lines the diarization program prints on either stream: turns
// ("12.480 -- 15.020 speaker_3"), progress ("progress 42.7%") and anything else.

// One turn as the program prints it; `speaker_id` is the program's own cluster number.
struct RawSpeakerTurn {
  double start = 0;
  double end = 0;
  std::uint32_t speaker_id = 0;
  bool operator==(const RawSpeakerTurn&) const = default;
};

// One turn of the answer: "speaker_" and the speaker's number in order of first
// appearance, at least three digits ("speaker_001").
struct SpeakerTurn {
  double start = 0;
  double end = 0;
  std::string speaker;
  bool operator==(const SpeakerTurn&) const = default;
};

// [{"start", "end", "speaker"}, ...] in this member order.
Json speaker_turns_json(const std::vector<SpeakerTurn>& turns);

// Four pieces separated by white space: a start of at least 0, "--", an end above the
// start (both finite), and "speaker_" with a 32-bit unsigned number. Anything else: none.
std::optional<RawSpeakerTurn> parse_speaker_line(std::string_view line);

// The value of a progress line: trimmed, "progress " + a finite number + "%"; none otherwise.
std::optional<double> parse_progress_line(std::string_view line);

// Sorted by start (stable, so equal starts keep their order) and renumbered from 001 in
// order of first appearance.
std::vector<SpeakerTurn> sort_speaker_turns(std::vector<RawSpeakerTurn> turns);

// What one output stream gave.
struct DiarizationOutput {
  std::vector<RawSpeakerTurn> turns;     // in reading order
  std::vector<std::string> other_lines;  // neither a turn nor a progress line, in reading order
};

// Receives a whole percentage (1 to 99) each time a stream's progress rises.
using DiarizePercentReport = std::function<void(std::int32_t percentage)>;

// One output stream of the program, as a line handler for the process layer. Each stream
// keeps its own highest percentage: a progress line is truncated to a whole number, 100
// becomes 99, and it is reported only when above every one this stream reported before.
// Empty lines are dropped (a "\r\n" pair ends a line twice in the process layer).
class DiarizationOutputReader {
 public:
  explicit DiarizationOutputReader(DiarizePercentReport report);
  void on_line(std::string_view line);
  DiarizationOutput output() const;

 private:
  DiarizePercentReport report_;
  mutable std::mutex mutex_;
  std::int32_t highest_ = 0;
  DiarizationOutput output_;
};

// ===== option file ===========================================================

// The program's option file: the segmentation and embedding models (relative to the
// program's folder) with `threads` each, then "--clustering.num-clusters={n}" when
// `num_speakers` is given, else "--clustering.cluster-threshold={t}" (1 when none is
// given). Every line ends with "\n".
std::string diarization_config(std::optional<std::uint32_t> num_speakers, std::optional<float> threshold,
                               std::uint32_t threads);

// The shortest decimal text that reads back as the same 32-bit float, without an exponent
// and without a point for whole numbers: 1 gives "1", 0.5 "0.5", 1e-7 "0.0000001".
std::string threshold_text(float threshold);

// ===== the job ===============================================================

inline constexpr std::string_view kDiarizeProgressEvent = "diarize-progress";

struct DiarizeRequest {
  std::string audio_path;
  std::optional<std::uint32_t> num_speakers;
  std::optional<float> threshold;
  // Logical processors to share out; the machine's when none (tests set it).
  std::optional<std::uint32_t> processors;
};

// "diarize-progress" {audio, status, percentage, message}; a failure to emit is ignored.
void emit_diarize_progress(Host& host, const std::string& audio, std::string_view status, std::int32_t percentage,
                           std::string_view message);

// The body of `diarize_audio`: 16 kHz mono audio with FFmpeg, a CPU share of at most 8
// threads, the diarization program on it, and its turns sorted and renumbered. Registered
// as "diarize:" + the path in the transcription jobs; a newer run of the same path, or
// `cancel_diarization`, ends it as cancelled. Its scratch files in "temp" are gone when it
// answers, however it ends.
Outcome<std::vector<SpeakerTurn>> diarize_audio(Host& host, AppState& state, const DiarizeRequest& request);

// Cancels the diarization of the path; true when one was registered.
bool cancel_diarization(AppState& state, const std::string& audio_path);

}  // namespace quillora
