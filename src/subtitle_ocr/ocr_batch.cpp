// Recognition of a batch of subtitle pictures: lines cut in parallel, ordered by shape, recognised
// by one worker thread per engine, and put back into picture order by their index.
#include "subtitle_ocr/ocr_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>

#include "core/host.h"
#include "download.h"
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

// The SHA-256 of a picture's size and pixels: pictures with the same key read the same.
std::string picture_key(const OcrPicture& picture) {
  Sha256 hash;
  const std::uint32_t size[2] = {picture.width, picture.height};
  hash.update(std::string_view(reinterpret_cast<const char*>(size), sizeof size));
  hash.update(std::string_view(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()));
  return hash.finish_hex();
}

struct CutPictures {
  std::vector<LineImage> lines;           // every line of every new picture, picture after picture
  std::vector<std::size_t> line_counts;   // per new picture
  std::vector<std::size_t> new_pictures;  // positions of the pictures read in this pass
};

// Cuts every picture whose key is new (not known, and not an earlier picture's of this pass);
// a picture that cannot be cut is known as "" (no entry).
CutPictures cut_new_pictures(const std::vector<OcrPicture>& pictures, const std::vector<std::string>& keys,
                             std::unordered_map<std::string, std::string>& known) {
  std::vector<std::size_t> first_of_key;
  {
    std::unordered_map<std::string_view, bool> seen;
    for (std::size_t i = 0; i < pictures.size(); ++i)
      if (!known.contains(keys[i]) && seen.emplace(keys[i], true).second) first_of_key.push_back(i);
  }
  std::vector<std::optional<std::vector<LineImage>>> cut(first_of_key.size());
  parallel_for(first_of_key.size(), [&](std::size_t k) {
    const OcrPicture& picture = pictures[first_of_key[k]];
    cut[k] = split_into_text_lines(picture.pixels, picture.width, picture.height);
  });
  CutPictures out;
  for (std::size_t k = 0; k < first_of_key.size(); ++k) {
    if (!cut[k]) {
      known.emplace(keys[first_of_key[k]], std::string());
      continue;
    }
    out.new_pictures.push_back(first_of_key[k]);
    out.line_counts.push_back(cut[k]->size());
    for (LineImage& line : *cut[k]) out.lines.push_back(std::move(line));
  }
  return out;
}

// The keys of the pictures, computed in parallel.
std::vector<std::string> picture_keys(const std::vector<OcrPicture>& pictures) {
  std::vector<std::string> keys(pictures.size());
  parallel_for(pictures.size(), [&](std::size_t i) { keys[i] = picture_key(pictures[i]); });
  return keys;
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

// The engine of worker e: the batch's own, or, past those, one built by make_engine on the
// worker's thread, so that engines are built side by side while the first ones already read.
Result<RecognisedLines> engine_worker(OcrBatch& batch, std::vector<std::unique_ptr<LineRecogniser>>& built,
                                      std::size_t e, std::vector<OcrJobSlot>& jobs,
                                      std::atomic<std::size_t>& next_job) {
  if (e < batch.engines.size()) return guarded_worker(*batch.engines[e], jobs, next_job);
  std::unique_ptr<LineRecogniser>& engine = built[e - batch.engines.size()];
  try {
    auto made = batch.make_engine();
    if (!made) return fail(made.error());
    engine = std::move(*made);
  } catch (...) {
    return fail(std::string(kWorkerPanicked));
  }
  return guarded_worker(*engine, jobs, next_job);
}

// One thread per engine over the shared jobs, with engines added until there is one per job
// or the batch's limit is reached; the answers in engine order. The engines built join the
// batch's, for its next passes.
std::vector<Result<RecognisedLines>> run_ocr_workers(OcrBatch& batch, std::vector<OcrJobSlot>& jobs) {
  std::size_t wanted = batch.engines.size();
  if (batch.make_engine) wanted = std::max(wanted, std::min(jobs.size(), batch.engine_limit));
  std::vector<std::unique_ptr<LineRecogniser>> built(wanted - batch.engines.size());
  std::atomic<std::size_t> next_job{0};
  std::vector<Result<RecognisedLines>> answers(wanted, RecognisedLines{});
  std::vector<std::thread> threads;
  for (std::size_t e = 0; e < wanted; ++e) {
    try {
      threads.emplace_back([&, e] { answers[e] = engine_worker(batch, built, e, jobs, next_job); });
    } catch (const std::system_error&) {
      answers.resize(e);  // the workers already running take every job
      break;
    }
  }
  if (threads.empty() && !batch.engines.empty()) {
    answers.assign(1, guarded_worker(*batch.engines[0], jobs, next_job));
  }
  for (std::thread& thread : threads) thread.join();
  for (auto& engine : built)
    if (engine) batch.engines.push_back(std::move(engine));
  return answers;
}

// The picture cut to its pixels that are not fully transparent (1 x 1 when there are none).
// Lines, the light-text flag and the line images come out the same: what is cut off has no
// ink and is no outline, and the edge of what is left borders on transparent pixels. A picture
// that is mostly transparent margin, as a full-screen PGS object can be, is kept small while it
// waits for its batch.
void trim_transparent_margins(OcrPicture& picture) {
  const std::uint32_t width = picture.width, height = picture.height;
  std::uint32_t left = width, right = 0, top = height, bottom = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = picture.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (row[std::size_t{x} * 4 + 3] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = y + 1;
    }
  }
  if (top >= bottom) {
    picture.pixels.assign(4, 0);
    picture.width = picture.height = 1;
    return;
  }
  if (left == 0 && top == 0 && right == width && bottom == height) return;
  const std::size_t row_bytes = std::size_t{right - left} * 4;
  std::vector<std::uint8_t> kept(row_bytes * (bottom - top));
  for (std::uint32_t y = top; y < bottom; ++y)
    std::memcpy(kept.data() + (y - top) * row_bytes, picture.pixels.data() + (std::size_t{y} * width + left) * 4,
                row_bytes);
  picture.pixels = std::move(kept);
  picture.width = right - left;
  picture.height = bottom - top;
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
  trim_transparent_margins(picture);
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

  const std::vector<std::string> keys = picture_keys(pictures);
  CutPictures cut = cut_new_pictures(pictures, keys, batch.known_texts);
  std::vector<std::string> texts(cut.lines.size());
  if (!cut.lines.empty()) {
    std::vector<OcrJobSlot> jobs = make_jobs(cut.lines, batch.batch_size);
    for (Result<RecognisedLines>& answer : run_ocr_workers(batch, jobs)) {
      if (!answer) return fail(answer.error());
      for (auto& [index, text] : *answer) texts[index] = ocr_line_text(text);
    }
  }

  // Each new picture's lines, in line order, without the empty ones.
  std::size_t next_line = 0;
  for (std::size_t p = 0; p < cut.new_pictures.size(); ++p) {
    std::string entry;
    for (std::size_t k = 0; k < cut.line_counts[p]; ++k, ++next_line) {
      const std::string& text = texts[next_line];
      if (text.empty()) continue;
      if (!entry.empty()) entry += '\n';
      entry += text;
    }
    batch.known_texts.emplace(keys[cut.new_pictures[p]], std::move(entry));
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto known = batch.known_texts.find(keys[i]);
    if (known == batch.known_texts.end() || known->second.empty()) continue;
    batch.results.push_back({pictures[i].start, pictures[i].end, known->second});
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
