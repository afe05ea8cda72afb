#pragma once
// OCR of subtitle pictures: pictures collected into batches of 128, cut into line images, the
// lines recognised by the conversion's engines on one worker thread each, and each picture's
// lines put together into a timed entry. Also the text rules applied to every recognised line.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "subtitle_ocr.h"

namespace quillora::subtitle {

inline constexpr std::size_t kOcrPicturesPerBatch = 128;
inline constexpr std::string_view kOcrProgressEvent = "ocr-progress";

// The "ocr-progress" payload {inputPath, message}.
Json ocr_progress_payload(std::string_view input_path, std::string_view message);
// Sends "ocr-progress" for the conversion of `input_path` to the front end.
void emit_ocr_progress(Host& host, std::string_view input_path, std::string_view message);

// Builds one more engine for a batch; fails with "Failed to initialise OCR engine: …".
using OcrEngineFactory = std::function<Result<std::unique_ptr<LineRecogniser>>()>;

struct OcrBatch {
  OcrEngines engines;
  // More engines, up to engine_limit in all, are built by make_engine when a pass has more
  // recognition calls than engines: a file of few lines, or of pictures without text, does not
  // pay for engines it would leave idle. Each is built on the thread of the worker that uses it,
  // so make_engine is called from several threads at once.
  OcrEngineFactory make_engine;
  std::size_t engine_limit = 0;
  std::size_t batch_size = 1;         // line images per recognition call, at least 1
  std::vector<OcrPicture> pending;    // accepted pictures not yet recognised, in order
  std::vector<SrtEntry> results;      // entries so far, in picture order
  std::uint64_t offered = 0;          // pictures offered, accepted or not
  std::uint64_t accepted = 0;
  // The entry text of every picture read so far, by the SHA-256 of its size and pixels: a
  // picture shown again (a refreshed display set, a repeated sub-picture) is read once.
  std::unordered_map<std::string, std::string> known_texts;
};

OcrBatch new_ocr_batch(OcrEngines engines, std::size_t batch_size);

// Counts the picture, keeps it when it has a size and its pixels, and once 128 are pending
// reports "OCR: {accepted} frames done…" and recognises them.
Status push_ocr_image(OcrBatch& batch, OcrPicture picture, const OcrProgressReport& report);

// Recognises the pending pictures and appends their entries.
Status run_ocr_batch(OcrBatch& batch);

// Recognises what is still pending and answers the entries with repeats merged; fails when no
// picture was offered ("No subtitle frames found in {label} file.") or none gave text.
Result<std::vector<SrtEntry>> finish_ocr(OcrBatch batch, std::string_view label);

// One recognition call's work: positions in the batch's list of line images, and the images.
struct OcrJob {
  std::vector<std::size_t> line_indices;
  std::vector<LineImage> lines;
};
// A job behind its own lock, taken out by exactly one worker.
struct OcrJobSlot {
  std::mutex mutex;
  std::optional<OcrJob> job;
};
using RecognisedLines = std::vector<std::pair<std::size_t, std::string>>;

// Takes jobs by the shared counter until none is left and recognises each with one call.
Result<RecognisedLines> ocr_worker(LineRecogniser& engine, std::vector<OcrJobSlot>& jobs,
                                   std::atomic<std::size_t>& next_job);

// Full-width ASCII forms (U+FF01–U+FF5E) to ASCII, the ideographic space to a space.
std::string fold_fullwidth(std::string_view text);
// "l" or "|" alone to "I"; "lt", "l'm", "l'd", "l'll", "l've", "lt's", "lsn't" to their "I" form;
// a core ending "'Il", "'lI" or "'II" to "'ll". Punctuation around the word is kept.
std::string fix_ocr_word(std::string_view word);
// One recognised line as it goes into an entry: white space normalised, and outside Japanese,
// Chinese and Korean text full-width forms folded and each word fixed.
std::string ocr_line_text(std::string_view recognised);

// Entries with the same text that follow within 0.25 s become one.
std::vector<SrtEntry> merge_repeated_entries(std::vector<SrtEntry> entries);

}  // namespace quillora::subtitle
