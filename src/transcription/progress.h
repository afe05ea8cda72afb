#pragma once
// "transcribe-progress" events, and the readers that turn FFmpeg's and whisper.cpp's output
// lines into them. The readers are line handlers for the process layer (ProcessSpec's
// on_stdout_line / on_stderr_line); every stream is read to its end by that layer, so a
// program never blocks on a full pipe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/json.h"
#include "utils.h"

namespace quillora {

inline constexpr std::string_view kTranscribeProgressEvent = "transcribe-progress";

// The payload of "transcribe-progress"; `output` and `gpu_fallback` only on completion.
struct TranscribeProgressPayload {
  std::string video;
  std::string status;
  std::int32_t step = 2;
  std::int32_t total_steps = 2;
  std::int32_t percentage = 0;
  std::string message;
  struct Completion {
    std::string output;
    std::optional<std::string> gpu_fallback;
  };
  std::optional<Completion> completion;
};

Json transcribe_progress_json(const TranscribeProgressPayload& payload);

// Emits "transcribe-progress" for step 2 of 2. Emission failures are ignored.
void emit_transcribe_progress(Host& host, const std::string& video, const std::string& status,
                              std::int32_t percentage, const std::string& message);

// FFmpeg's error stream during the audio extraction (step 1): keeps the trimmed, non-empty,
// valid UTF-8 lines and turns "time=" lines into "extracting_audio" percentages.
class ExtractionProgressReport {
 public:
  ExtractionProgressReport(Host& host, std::string video, std::shared_ptr<ProgressGate> gate, double duration);
  void on_line(std::string_view line);
  std::vector<std::string> lines() const;

 private:
  Host& host_;
  std::string video_;
  std::shared_ptr<ProgressGate> gate_;
  double duration_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// whisper.cpp's two streams (step 2). Both keep every line unchanged until the first line
// that is not valid UTF-8, after which the rest of the stream is read and thrown away.
// They share one gate, so the percentage only rises across both.
class WhisperOutputReport {
 public:
  enum class Kind {
    SegmentTimes,  // standard output: "[... --> 00:01:02.000]" end times against the duration
    Percent,       // standard error: "progress = 45%"
  };
  WhisperOutputReport(Kind kind, Host& host, std::string video, std::shared_ptr<ProgressGate> gate,
                      double duration);
  void on_line(std::string_view line);
  std::vector<std::string> lines() const;

 private:
  std::optional<std::int32_t> percent_of(std::string_view line) const;

  Kind kind_;
  Host& host_;
  std::string video_;
  std::shared_ptr<ProgressGate> gate_;
  double duration_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool stopped_ = false;
};

// The first line that shows a GPU start-up failure ("failed to initialize", "no gpu found",
// in any letter case), as it was read.
std::optional<std::string> find_gpu_failure_line(const std::vector<std::string>& lines);

}  // namespace quillora
