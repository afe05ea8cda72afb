// Recognition of a batch of subtitle pictures: lines cut in parallel, ordered by shape, recognised
// by one worker thread per engine, and put back into picture order by their index.
#include "subtitle_native/ocr_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <system_error>
#include <thread>

#include "core/host.h"
#include "core/text.h"
#include "core/processors.h"

namespace quillora::subtitle {
namespace {

constexpr std::string_view kWorkerPanicked = "OCR worker panicked";
// Entries with the same text whose gap is at most this are one subtitle shown twice.
constexpr double kMergeGap = 0.25;

// Runs work(i) for every i below count on a few threads of ours (at most one per processor);
// work must not throw.
template <class Work>
void parallel_for(std::size_t count, const Work& work) {
  const std::size_t wanted = std::min<std::size_t>(count, available_cores());
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // the threads already running take every item
    }
  }
  loop();
  for (std::thread& thread : threads) thread.join();
}

struct CutPictures {
  std::vector<LineImage> lines;           // every line of every picture, picture after picture
  std::vector<std::size_t> line_counts;   // per kept picture
  std::vector<const OcrPicture*> pictures;  // the pictures that could be cut
};

CutPictures cut_into_lines(const std::vector<OcrPicture>& pictures) {
  std::vector<std::optional<std::vector<LineImage>>> cut(pictures.size());
  parallel_for(pictures.size(), [&](std::size_t i) {
    const OcrPicture& picture = pictures[i];
    cut[i] = split_into_text_lines(picture.pixels, picture.width, picture.height);
  });
  CutPictures out;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!cut[i]) continue;  // cannot be cut: dropped with its times
    out.pictures.push_back(&pictures[i]);
    out.line_counts.push_back(cut[i]->size());
    for (LineImage& line : *cut[i]) out.lines.push_back(std::move(line));
  }
  return out;
}

// Lines of similar shape share a call, which keeps the padding of a batched call small.
std::vector<OcrJobSlot> make_jobs(std::vector<LineImage>& lines, std::size_t batch_size) {
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  auto aspect = [&](std::size_t i) {
    return static_cast<float>(lines[i].width) / static_cast<float>(std::max<std::uint32_t>(lines[i].height, 1));
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return aspect(a) < aspect(b); });
  std::vector<OcrJobSlot> jobs((order.size() + batch_size - 1) / batch_size);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    OcrJob job;
    for (std::size_t k = j * batch_size; k < std::min(order.size(), (j + 1) * batch_size); ++k) {
      job.line_indices.push_back(order[k]);
      job.lines.push_back(std::move(lines[order[k]]));
    }
    jobs[j].job = std::move(job);
  }
  return jobs;
}

Result<RecognisedLines> guarded_worker(LineRecogniser& engine, std::vector<OcrJobSlot>& jobs,
                                       std::atomic<std::size_t>& next_job) {
  try {
    return ocr_worker(engine, jobs, next_job);
  } catch (...) {
    return fail(std::string(kWorkerPanicked));
  }
}

// One thread per engine over the shared jobs; the answers in engine order.
std::vector<Result<RecognisedLines>> run_ocr_workers(OcrEngines& engines, std::vector<OcrJobSlot>& jobs) {
  std::atomic<std::size_t> next_job{0};
  std::vector<Result<RecognisedLines>> answers(engines.size(), RecognisedLines{});
  std::vector<std::thread> threads;
  for (std::size_t e = 0; e < engines.size(); ++e) {
    try {
      threads.emplace_back([&, e] { answers[e] = guarded_worker(*engines[e], jobs, next_job); });
    } catch (const std::system_error&) {
      break;  // the workers already running take every job
    }
  }
  if (threads.empty() && !engines.empty()) answers[0] = guarded_worker(*engines[0], jobs, next_job);
  for (std::thread& thread : threads) thread.join();
  return answers;
}

}  // namespace

Json ocr_progress_payload(std::string_view input_path, std::string_view message) {
  Json payload = Json::object();
  payload["inputPath"] = std::string(input_path);
  payload["message"] = std::string(message);
  return payload;
}

void emit_ocr_progress(Host& host, std::string_view input_path, std::string_view message) {
  host.emit(kOcrProgressEvent, ocr_progress_payload(input_path, message));
}

OcrBatch new_ocr_batch(OcrEngines engines, std::size_t batch_size) {
  OcrBatch batch;
  batch.engines = std::move(engines);
  batch.batch_size = std::max<std::size_t>(batch_size, 1);
  batch.pending.reserve(kOcrPicturesPerBatch);
  return batch;
}

Status push_ocr_image(OcrBatch& batch, OcrPicture picture, const OcrProgressReport& report) {
  ++batch.offered;
  const std::uint64_t area = std::uint64_t{picture.width} * picture.height;
  if (area == 0 || picture.pixels.size() / 4 < area) return ok();  // rejected silently
  batch.pending.push_back(std::move(picture));
  ++batch.accepted;
  if (batch.pending.size() < kOcrPicturesPerBatch) return ok();
  report(fmt::format("OCR: {} frames done…", batch.accepted));
  return run_ocr_batch(batch);
}

Result<RecognisedLines> ocr_worker(LineRecogniser& engine, std::vector<OcrJobSlot>& jobs,
                                   std::atomic<std::size_t>& next_job) {
  RecognisedLines recognised;
  for (;;) {
    const std::size_t number = next_job.fetch_add(1);
    if (number >= jobs.size()) return recognised;
    std::optional<OcrJob> job;
    {
      std::lock_guard lock(jobs[number].mutex);
      job.swap(jobs[number].job);
    }
    if (!job) continue;
    auto texts = engine.recognise(job->lines);
    if (!texts) return fail("OCR prediction failed: " + texts.error());
    if (texts->size() != job->lines.size())
      return fail(fmt::format("OCR returned {} results for {} lines", texts->size(), job->lines.size()));
    for (std::size_t k = 0; k < texts->size(); ++k)
      recognised.emplace_back(job->line_indices[k], std::move((*texts)[k]));
  }
}

Status run_ocr_batch(OcrBatch& batch) {
  std::vector<OcrPicture> pictures = std::move(batch.pending);
  batch.pending.clear();
  batch.pending.reserve(kOcrPicturesPerBatch);
  if (pictures.empty()) return ok();

  CutPictures cut = cut_into_lines(pictures);
  if (cut.lines.empty()) return ok();
  std::vector<std::string> texts(cut.lines.size());
  std::vector<OcrJobSlot> jobs = make_jobs(cut.lines, batch.batch_size);
  for (Result<RecognisedLines>& answer : run_ocr_workers(batch.engines, jobs)) {
    if (!answer) return fail(answer.error());
    for (auto& [index, text] : *answer) texts[index] = ocr_line_text(text);
  }

  std::size_t next_line = 0;
  for (std::size_t p = 0; p < cut.pictures.size(); ++p) {
    std::string entry;
    for (std::size_t k = 0; k < cut.line_counts[p]; ++k, ++next_line) {
      const std::string& text = texts[next_line];
      if (text.empty()) continue;
      if (!entry.empty()) entry += '\n';
      entry += text;
    }
    if (!entry.empty()) batch.results.push_back({cut.pictures[p]->start, cut.pictures[p]->end, std::move(entry)});
  }
  return ok();
}

std::vector<SrtEntry> merge_repeated_entries(std::vector<SrtEntry> entries) {
  std::vector<SrtEntry> merged;
  for (SrtEntry& entry : entries) {
    if (!merged.empty()) {
      SrtEntry& last = merged.back();
      if (entry.text == last.text && entry.start - last.end <= kMergeGap && entry.start >= last.start) {
        // The later end wins; a NaN end counts as the smaller (the comparison is false).
        if (entry.end > last.end) last.end = entry.end;
        continue;
      }
    }
    merged.push_back(std::move(entry));
  }
  return merged;
}

Result<std::vector<SrtEntry>> finish_ocr(OcrBatch batch, std::string_view label) {
  if (Status ran = run_ocr_batch(batch); !ran) return fail(ran.error());
  if (batch.offered == 0) return fail(fmt::format("No subtitle frames found in {} file.", label));
  if (batch.results.empty()) return fail("OCR did not recognise any text in the subtitle images.");
  return merge_repeated_entries(std::move(batch.results));
}

}  // namespace quillora::subtitle
