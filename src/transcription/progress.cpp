/*
 * Builds the progress events and turns program output into percentages. Each reader takes one line
 * at a time through on_line, keeps it for later error messages, and offers any percentage it finds
 * to a ProgressGate, which decides whether an event goes out. The kept lines are guarded by a
 * mutex, while parsing and emitting happen outside it.
 */
#include "transcription/progress.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "utils.h"

namespace quillora {
namespace {

constexpr std::string_view kExtractingStatus = "extracting_audio";
constexpr std::string_view kExtractingMessage = "Extracting audio from video...";
constexpr std::string_view kTranscribingStatus = "transcribing";
constexpr std::string_view kWhisperMessage = "Running Whisper transcription...";
// Whisper's own 100% is shown as 99, because the transcript still has to be read and saved after
// it.
constexpr std::int32_t kMaxRunningPercent = 99;

void emit_payload(Host& host, const TranscribeProgressPayload& payload) {
  try {
    host.emit(kTranscribeProgressEvent, transcribe_progress_json(payload));
  } catch (...) {
    // A lost progress event never fails the job.
  }
}

}  // namespace

Json transcribe_progress_json(const TranscribeProgressPayload& payload) {
  Json json = Json::object();
  json["video"] = payload.video;
  json["status"] = payload.status;
  json["step"] = payload.step;
  json["total_steps"] = payload.total_steps;
  json["percentage"] = payload.percentage;
  json["message"] = payload.message;
  // The two keys are absent from running events. On completion "gpu_fallback" is always present,
  // as null when there was no GPU failure.
  if (payload.completion) {
    json["output"] = payload.completion->output;
    json["gpu_fallback"] = payload.completion->gpu_fallback ? Json(*payload.completion->gpu_fallback) : Json(nullptr);
  }
  return json;
}

void emit_transcribe_progress(Host& host, const std::string& video, const std::string& status,
                              std::int32_t percentage, const std::string& message) {
  emit_payload(host, TranscribeProgressPayload{video, status, 2, 2, percentage, message, std::nullopt});
}

ExtractionProgressReport::ExtractionProgressReport(Host& host, std::string video, std::shared_ptr<ProgressGate> gate,
                                                   double duration)
    : host_(host), video_(std::move(video)), gate_(std::move(gate)), duration_(duration) {}

void ExtractionProgressReport::on_line(std::string_view line) {
  // Only the invalid line is dropped and later ones are still read, unlike WhisperOutputReport,
  // which stops for good.
  if (!is_valid_utf8(line)) return;
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) return;
  {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(trimmed);
  }
  auto seconds = parse_ffmpeg_time_seconds(trimmed);
  // Written as a negated > so that a NaN duration is turned away together with 0 and negative
  // ones.
  if (!seconds || !(duration_ > 0)) return;
  gate_->raise(capped_percent(*seconds, duration_), [&](std::int32_t p) {
    emit_payload(host_, TranscribeProgressPayload{video_, std::string(kExtractingStatus), 1, 2, p,
                                                  std::string(kExtractingMessage), std::nullopt});
  });
}

std::vector<std::string> ExtractionProgressReport::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

WhisperOutputReport::WhisperOutputReport(Kind kind, Host& host, std::string video, std::shared_ptr<ProgressGate> gate,
                                         double duration)
    : kind_(kind), host_(host), video_(std::move(video)), gate_(std::move(gate)), duration_(duration) {}

// Each kind reads its own format: a printed percentage needs no duration, whereas a segment's end
// time is useless without one and then gives nothing.
std::optional<std::int32_t> WhisperOutputReport::percent_of(std::string_view line) const {
  if (kind_ == Kind::Percent) {
    auto n = parse_whisper_progress_percent(line);
    if (!n) return std::nullopt;
    return std::min(*n, kMaxRunningPercent);
  }
  auto seconds = parse_arrow_end_seconds(line);
  if (!seconds || !(duration_ > 0)) return std::nullopt;
  return capped_percent(*seconds, duration_);
}

void WhisperOutputReport::on_line(std::string_view line) {
  // Done before the line is stored, so output with CRLF endings is kept without the carriage
  // return.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  {
    std::lock_guard lock(mutex_);
    // The flag is read and set under the same lock as the list, so no line is added after the
    // first invalid one.
    if (stopped_) return;
    if (!is_valid_utf8(line)) {
      stopped_ = true;
      return;
    }
    lines_.emplace_back(line);
  }
  auto percent = percent_of(line);
  if (!percent) return;
  gate_->raise(*percent, [&](std::int32_t p) {
    emit_transcribe_progress(host_, video_, std::string(kTranscribingStatus), p, std::string(kWhisperMessage));
  });
}

std::vector<std::string> WhisperOutputReport::lines() const {
  // Answers a copy made under the lock, so the caller's list does not change if more lines arrive.
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<std::string> find_gpu_failure_line(const std::vector<std::string>& lines) {
  // No non-ASCII character lower-cases into these needles' letters, so ASCII folding
  // finds exactly what full Unicode lower-casing would.
  for (const auto& line : lines) {
    // Only the search uses the folded copy; the caller gets the line with its letters as printed.
    std::string lower = to_lower_ascii(line);
    if (lower.find("failed to initialize") != std::string::npos || lower.find("no gpu found") != std::string::npos) {
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace quillora
