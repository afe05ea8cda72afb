// The "extract-progress" events of an extraction and the size-based estimate.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/cancel.h"
#include "core/host.h"
#include "subtitles.h"

namespace quillora {

namespace fs = std::filesystem;

// Reports one extraction to a window as "extract-progress" events and guesses a percentage from
// the size of the growing output file. The context's builders fill a payload for each stage, and
// send() turns it into JSON for the host. An estimator runs its own thread, which measures the
// watched file once per period, lets a gate hold back values that don't rise, and sends the rest
// through its copy of the context. Stopping the estimator joins that thread, so a completion event
// sent after stop() isn't followed by a late estimate.
std::string extract_job_key(std::string_view video_path, std::int32_t track_index) {
  return fmt::format("{}:{}", video_path, track_index);
}

// Optional fields that aren't set are left out of the object instead of being written as null. The
// test is for presence, not value, so a percentage of 0 or an is_image_based of false still
// appears.
Json extract_progress_json(const ExtractProgressPayload& payload) {
  Json json = {{"video", payload.video}, {"track", payload.track}, {"status", payload.status}};
  if (payload.percentage) json["percentage"] = *payload.percentage;
  if (payload.output) json["output"] = *payload.output;
  if (payload.is_image_based) json["is_image_based"] = *payload.is_image_based;
  if (payload.message) json["message"] = *payload.message;
  if (payload.error) json["error"] = *payload.error;
  return json;
}

// --- The shapes -------------------------------------------------------------------------

namespace {

ExtractProgressPayload with_status(const ExtractProgressContext& context, std::string status) {
  ExtractProgressPayload payload;
  payload.video = context.video;
  payload.track = context.track;
  payload.status = std::move(status);
  return payload;
}

}  // namespace

ExtractProgressPayload ExtractProgressContext::start(std::string requested_output, bool is_image_based) const {
  ExtractProgressPayload payload = with_status(*this, "extracting");
  payload.output = std::move(requested_output);
  payload.is_image_based = is_image_based;
  return payload;
}

ExtractProgressPayload ExtractProgressContext::percentage(std::int32_t value) const {
  ExtractProgressPayload payload = with_status(*this, "extracting");
  payload.percentage = value;
  return payload;
}

ExtractProgressPayload ExtractProgressContext::notice(std::string text) const {
  ExtractProgressPayload payload = with_status(*this, "extracting");
  // The same 10 is the lowest value the size estimate can give.
  payload.percentage = 10;
  payload.message = std::move(text);
  return payload;
}

ExtractProgressPayload ExtractProgressContext::completion(std::string written, bool is_image_based,
                                                          std::string text) const {
  ExtractProgressPayload payload = with_status(*this, "completed");
  payload.percentage = 100;
  payload.output = std::move(written);
  payload.is_image_based = is_image_based;
  payload.message = std::move(text);
  return payload;
}

ExtractProgressPayload ExtractProgressContext::error(std::string sentence) const {
  ExtractProgressPayload payload = with_status(*this, "error");
  payload.error = std::move(sentence);
  return payload;
}

void ExtractProgressContext::send(const ExtractProgressPayload& payload) const {
  // Without a host the event is dropped silently, so a context can be used where no window
  // listens.
  if (host) host->emit_to_window(window, "extract-progress", extract_progress_json(payload));
}

void emit_extract_progress(const ExtractProgressContext& context, const std::string& written, bool is_image_based,
                           std::string_view message) {
  context.send(context.completion(written, is_image_based, std::string(message)));
}

void extraction_done_message(const ExtractProgressContext& context, const std::string& written, bool is_image_based) {
  emit_extract_progress(context, written, is_image_based, is_image_based ? kExtractedImageMessage : kExtractedMessage);
}

// --- The estimate -----------------------------------------------------------------------

std::int32_t estimated_extract_percent(std::uintmax_t bytes) {
  // The natural logarithm makes the value climb quickly at first and then flatten: up to 1 KiB
  // gives 10, 10 KiB gives 10 + 18 * 2.303 = 51, and from about 113 KiB on it stays at 95. The
  // inner max also catches 0 bytes, whose logarithm is minus infinity. The cap leaves 100 to the
  // completion event.
  double p = std::min(95.0, 10.0 + 18.0 * std::max(0.0, std::log(static_cast<double>(bytes) / 1024.0)));
  return static_cast<std::int32_t>(p);
}

std::optional<std::int32_t> ExtractEstimateGate::next(std::optional<std::uintmax_t> size) {
  if (!size || *size == 0) return std::nullopt;
  std::int32_t p = estimated_extract_percent(*size);
  // Only a rise passes, so a repeated or shrunken size sends nothing: 10 KiB gives 51, a second
  // look at 10 KiB gives nothing, and 20 KiB gives 63.
  if (p <= last_) return std::nullopt;
  last_ = p;
  return p;
}

struct ExtractProgressEstimator::Impl {
  ExtractProgressContext context;
  fs::path watched;
  std::chrono::milliseconds period;
  CancelNotifier stop;
  std::thread thread;

  void run() {
    ExtractEstimateGate gate;
    // The wait comes before the measurement, so the first estimate is sent one period after the
    // start, and a wake-up ends the loop without a last event.
    while (!stop.wait_for(period)) {
      std::error_code error;
      std::uintmax_t size = fs::file_size(watched, error);
      // A file that can't be measured, for example because it doesn't exist yet, counts as no size
      // and the loop tries again next period.
      auto percent = gate.next(error ? std::nullopt : std::optional<std::uintmax_t>(size));
      if (percent) context.send(context.percentage(*percent));
    }
  }
};

ExtractProgressEstimator::ExtractProgressEstimator(ExtractProgressContext context, fs::path watched,
                                                   std::chrono::milliseconds period)
    : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
  impl_->watched = std::move(watched);
  impl_->period = period;
  // The thread starts last because run() reads the fields set above without a lock. It holds a
  // plain pointer to the Impl, which stays valid because stop() joins before the Impl is
  // destroyed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ExtractProgressEstimator::~ExtractProgressEstimator() { stop(); }

void ExtractProgressEstimator::stop() {
  impl_->stop.wake();
  // The joinable test lets stop() be called more than once, as happens when the destructor runs
  // after an explicit stop.
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::unique_ptr<ExtractProgressEstimator> estimate_extract_progress_task(const ExtractProgressContext& context,
                                                                         const fs::path& watched) {
  return std::make_unique<ExtractProgressEstimator>(context, watched);
}

}  // namespace quillora
