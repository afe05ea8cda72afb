// Image subtitles to SRT: the models checked in the command's task, then everything from the
// provider label to the written file on one blocking thread.
#include "subtitle_ocr/image_convert.h"

#include <fmt/format.h>

#include <exception>

#include "core/log.h"
#include "paths.h"
#include "subtitle_formats.h"
#include "subtitle_ocr/ocr_batch.h"
#include "subtitle_ocr/vobsub_reader.h"
#include "core/processors.h"

namespace quillora::subtitle {
namespace {

ConvertResult conversion_failed(const std::string& output_path, std::string error) {
  return {false, output_path, std::move(error), 0};
}

// How one image format is read after the common steps.
struct ImageBranch {
  std::string_view ready_text;  // after the models are in place
  Result<std::uint64_t> (*task)(const OcrTaskInput&);
};

OcrProgressReport progress_to(const OcrConversion& conversion, const std::string& input_path) {
  return [&conversion, input_path](const std::string& text) {
    emit_ocr_progress(conversion.host, input_path, text);
  };
}

// The blocking task; an exception leaving it ends the conversion with its text. The command
// already runs on a thread of its own, so the task runs there.
Result<std::uint64_t> run_blocking_task(const ImageBranch& branch, const OcrTaskInput& input) {
  try {
    return branch.task(input);
  } catch (const std::exception& e) {
    return fail(std::string("OCR thread panicked: ") + e.what());
  } catch (...) {
    return fail("OCR thread panicked: unknown exception");
  }
}

// The OCR model folder's files when it holds both, else the shipped ones when they are there,
// else the folder's files fetched.
Result<OcrModelPaths> conversion_models(const OcrConversion& conversion, const OcrProgressReport& report) {
  std::optional<OcrModelPaths> shipped =
      conversion.shipped_models ? complete_ocr_models(*conversion.shipped_models) : std::nullopt;
  auto folder = ocr_models_dir(conversion.folders);
  if (!folder && !shipped) return fail(folder.error());
  report("Checking OCR models…");
  if (shipped && !(folder && complete_ocr_models(*folder))) return *shipped;
  return ensure_ocr_models(*folder, conversion.models, report);
}

ConvertResult convert_image_file(const ImageBranch& branch, const OcrConversion& conversion,
                                 const std::string& input_path, const std::string& output_path) {
  const OcrProgressReport report = progress_to(conversion, input_path);
  auto models = conversion_models(conversion, report);
  if (!models) return conversion_failed(output_path, models.error());
  report(std::string(branch.ready_text));
  auto written = run_blocking_task(branch, {&conversion, *models, input_path, output_path});
  if (!written) return conversion_failed(output_path, written.error());
  return {true, output_path, std::nullopt, *written};
}

// Steps shared by both formats' tasks: the provider label, the plan and the engines in a batch.
// The first engine is built here, so that a model that cannot be read ends the conversion before
// the file is; the batch builds the plan's others when it has work for them.
Result<OcrBatch> start_ocr_batch(const OcrTaskInput& input, const OcrProgressReport& report) {
  const std::string& label = ocr_provider_label(input.conversion->runtime_library);
  report(fmt::format("Initialising OCR engine ({})…", label));
  const OcrEnginePlan plan = ocr_engine_plan(label, available_cores());
  OcrEnginePlan one = plan;
  one.engines = 1;
  auto make_engine = [one, models = input.models,
                      library = input.conversion->runtime_library]() -> Result<std::unique_ptr<LineRecogniser>> {
    auto engines = create_ocr_engines(one, models, library);
    if (!engines) return fail(engines.error());
    return std::move(engines->front());
  };
  auto first = make_engine();
  if (!first) return fail(first.error());
  OcrEngines engines;
  engines.push_back(std::move(*first));
  OcrBatch batch = new_ocr_batch(std::move(engines), plan.batch_size);
  batch.make_engine = std::move(make_engine);
  batch.engine_limit = plan.engines;
  return batch;
}

// The entries as an SRT file, replaced in one step so that a failed write leaves an existing
// file as it was.
Result<std::uint64_t> write_ocr_srt(const std::string& output_path, const std::vector<SrtEntry>& entries) {
  if (Status written = write_text_file(output_path, entries_to_srt(entries)); !written)
    return fail("Failed to write SRT: " + written.error());
  return entries.size();
}

}  // namespace

Result<std::uint64_t> ocr_pgs_task(const OcrTaskInput& input) {
  const OcrProgressReport report = progress_to(*input.conversion, input.input_path);
  auto batch = start_ocr_batch(input, report);
  if (!batch) return fail(batch.error());
  auto data = read_file_bytes(input.input_path);
  if (!data) return fail("Cannot read SUP file: " + data.error());
  report("Parsing PGS stream…");
  Status decoded = decode_pgs_stream(*data, [&](OcrPicture picture) {
    return push_ocr_image(*batch, std::move(picture), report);
  });
  if (!decoded) return fail(decoded.error());
  auto entries = finish_ocr(std::move(*batch), "SUP");
  if (!entries) return fail(entries.error());
  return write_ocr_srt(input.output_path, *entries);
}

Result<std::uint64_t> ocr_vobsub_task(const OcrTaskInput& input) {
  const OcrProgressReport report = progress_to(*input.conversion, input.input_path);
  auto batch = start_ocr_batch(input, report);
  if (!batch) return fail(batch.error());
  auto reader = [&]() -> Result<VobSubReader> {
    auto scratch = input.conversion->folders.data_subpath("temp");
    std::optional<RepairedVobSub> repaired =
        scratch ? prepare_vobsub_pair(input.input_path, *scratch) : std::nullopt;
    // The repaired copies are gone once the reader has read them.
    return VobSubReader::open(repaired ? repaired->idx() : std::filesystem::path(input.input_path));
  }();
  if (!reader) return fail("Failed to parse VobSub index: " + reader.error());
  for (std::size_t i = 0; i < reader->size(); ++i) {
    auto picture = reader->picture(i);
    if (!picture) {
      logf("ocr", "Skipped sub-picture {} of {}: {}", i + 1, input.input_path, picture.error());
      continue;
    }
    if (Status pushed = push_ocr_image(*batch, std::move(*picture), report); !pushed) return fail(pushed.error());
  }
  auto entries = finish_ocr(std::move(*batch), "VobSub");
  if (!entries) return fail(entries.error());
  return write_ocr_srt(input.output_path, *entries);
}

ConvertResult convert_vobsub_file(const OcrConversion& conversion, const std::string& idx_path,
                                  const std::string& output_path) {
  static constexpr ImageBranch kVobSub{"OCR models ready — opening VobSub…", &ocr_vobsub_task};
  return convert_image_file(kVobSub, conversion, idx_path, output_path);
}

ConvertResult convert_pgs_file(const OcrConversion& conversion, const std::string& input_path,
                               const std::string& output_path) {
  static constexpr ImageBranch kPgs{"OCR models ready — parsing SUP…", &ocr_pgs_task};
  return convert_image_file(kPgs, conversion, input_path, output_path);
}

}  // namespace quillora::subtitle
