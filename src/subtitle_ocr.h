#pragma once
// Image subtitles to text: PGS (".sup") and VobSub pictures cut into text lines, the OCR engine
// on ONNX Runtime that reads them, its model files and their download, and convert_subtitle_file,
// whose text branches are subtitle_formats' conversions.
//
// Every command here answers a record; failures travel inside the record, never as errors.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "subtitle_formats.h"

namespace quillora {

class AppFolders;
class Host;

// Image subtitles: timed pictures from PGS (".sup") streams, and the text-line images that
// OCR reads from each picture.

// One timed picture of what is on screen, handed to OCR.
struct OcrPicture {
  std::vector<std::uint8_t> pixels;  // row-major RGBA, 4 bytes per pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double start = 0;  // seconds
  double end = 0;    // seconds
};

// Takes each picture in stream order; a failure stops the stream.
using OcrPictureSink = std::function<Status(OcrPicture picture)>;

// Decodes a whole PGS stream held in memory and hands every finished picture to the sink.
// Damaged or foreign bytes are skipped or end the stream; objects and pictures larger than
// 4096 x 4096 pixels are skipped with a log line. Answers success, or the first failure of
// the sink (after which the sink gets no further picture).
Status decode_pgs_stream(std::string_view data, const OcrPictureSink& sink);

// One text line as a grey image, dark text on white: 8-bit grey, one byte per pixel, row-major,
// width × height bytes. The line cutter makes them and the OCR engine reads them; the engine
// scales lines itself and gives the grey value to all three channels of its input.
struct LineImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Cuts an RGBA picture into padded line images, top to bottom (possibly none). Nothing
// (std::nullopt) when width or height is 0, when width x height is 2^62 or more, or when
// rgba holds fewer than width x height x 4 bytes. Keeps no state: safe to run in parallel.
std::optional<std::vector<LineImage>> split_into_text_lines(std::span<const std::uint8_t> rgba,
                                                            std::uint32_t width, std::uint32_t height);

// OCR engine: a text recogniser on ONNX Runtime that reads single text lines.

// ONNX Runtime's shared library, shipped beside the program.
inline constexpr std::string_view kOnnxRuntimeLibraryName = "libonnxruntime.so.1";

struct OcrEngineSettings {
  std::filesystem::path runtime_library;  // the first engine of the process loads it
  std::filesystem::path model;            // the text-recognition model (".onnx")
  std::filesystem::path dictionary;       // one character per line, in the model's class order
  std::optional<int> intra_op_threads;    // none: ONNX Runtime's default
  bool idle_spinning = false;             // ONNX Runtime's workers spin while waiting for work
};

// What reads line images: the OCR engine, and in tests a stand-in that can fail on purpose.
class LineRecogniser {
 public:
  virtual ~LineRecogniser() = default;
  // One text per line image, in order; the error is the recogniser's message.
  virtual Result<std::vector<std::string>> recognise(std::span<const LineImage> lines) = 0;
};
using OcrEngines = std::vector<std::unique_ptr<LineRecogniser>>;

// One recognition session. Several engines may run at once, each on its own thread; one engine
// is used by one thread at a time.
class OcrEngine final : public LineRecogniser {
 public:
  struct Impl;
  explicit OcrEngine(std::unique_ptr<Impl> impl);
  OcrEngine(OcrEngine&&) noexcept;
  OcrEngine& operator=(OcrEngine&&) noexcept;
  ~OcrEngine() override;

  // One text per line image, in order, every text kept whatever its confidence, at most 10,000
  // characters each; an empty image reads as "". The error is the runtime's message.
  Result<std::vector<std::string>> recognise(std::span<const LineImage> lines) override;

 private:
  std::unique_ptr<Impl> impl_;
};

// Fails with "Failed to initialise OCR engine: " and the reason.
Result<OcrEngine> init_ocr_engine(const OcrEngineSettings& settings);

// The execution providers of the ONNX Runtime at `runtime_library` (loading it when no engine has).
Result<std::vector<std::string>> onnx_runtime_providers(const std::filesystem::path& runtime_library);

// ===== OCR models, execution provider and engines ===========================================

struct OcrModelPaths {
  std::filesystem::path model;       // "pp-ocrv5_mobile_rec.onnx"
  std::filesystem::path dictionary;  // "ppocrv5_dict.txt"
};

// Where the model files come from: "{release_url}/{file name}", each checked against its
// SHA-256 (64 hexadecimal digits). A file whose digest is empty is never downloaded.
struct OcrModelSource {
  std::string release_url;
  std::string model_sha256;
  std::string dictionary_sha256;
};

// The build's source: the "ocr-models" endpoint with the release "v0.3.0"; the digests from
// QUILLORA_OCR_MODEL_SHA256 and QUILLORA_OCR_DICTIONARY_SHA256 when set, else the built-in ones.
OcrModelSource ocr_model_source();

// Receives each progress text of an OCR conversion.
using OcrProgressReport = std::function<void(const std::string& text)>;

// "ocr_models" in the application-data folder; without one, "quillora-ocr-models" in the system's
// temporary folder, used only while it is a folder of this user that no one else can reach.
Result<std::filesystem::path> ocr_models_dir(const AppFolders& folders);

// The model files in `folder` when both are there.
std::optional<OcrModelPaths> complete_ocr_models(const std::filesystem::path& folder);

// Makes sure both model files are in the folder, fetching the missing ones (one GET each, no
// user agent, 300 s per request) and reporting "Downloading OCR model i/2: name…" and "Saved name
// (N KB)". Existing files are trusted. The folder is locked meanwhile, so a second caller waits
// and then finds the files. Answers the paths, or the failure text of the first failure.
Result<OcrModelPaths> ensure_ocr_models(const std::filesystem::path& folder, const OcrModelSource& source,
                                        const OcrProgressReport& report);

// What the provider label is computed from: the runtime's provider list, and registering DirectML
// for every later session (false: the runtime's environment existed already).
struct OcrProviderProbe {
  std::function<Result<std::vector<std::string>>()> providers;
  std::function<bool()> register_directml;
};
// "DirectML", "CPU (DirectML is not available in this build)", "CPU (ONNX Runtime was initialised
// before DirectML could be configured)" or "CPU (could not check for DirectML: {error})".
std::string ocr_provider_label_from(const OcrProviderProbe& probe);

// A label computed once: the first get() runs its probe, concurrent first callers wait for that
// one computation, later calls answer the stored text.
class OcrProviderLabel {
 public:
  const std::string& get(const OcrProviderProbe& probe);
  // The label once computed, else none; never computes it.
  std::optional<std::string> peek() const;

 private:
  std::once_flag once_;
  std::atomic<const std::string*> ready_{nullptr};
  std::string label_;
};

// The process's label, probing the ONNX Runtime at `runtime_library` on first use.
const std::string& ocr_provider_label(const std::filesystem::path& runtime_library);
// The command: the process's label, or none while no conversion has computed it.
std::optional<std::string> get_ocr_ep_status();

// How one conversion runs its recognition.
struct OcrEnginePlan {
  std::uint32_t engines = 1;
  std::optional<int> intra_op_threads;  // none: ONNX Runtime's default
  std::uint32_t batch_size = 4;         // line images per recognition call
};
// The most engines a CPU conversion builds.
inline constexpr std::uint32_t kMaxCpuEngines = 8;
// DirectML: 4 engines, threads unset, batch 16. CPU: min(n, 8) engines of min(n / engines, 4)
// threads, batch 4, where n is the number of logical processors.
OcrEnginePlan ocr_engine_plan(std::string_view provider_label, std::uint32_t processors);

// Builds the plan's engines one after the other; the first failure is the answer.
Result<OcrEngines> create_ocr_engines(const OcrEnginePlan& plan, const OcrModelPaths& models,
                                      const std::filesystem::path& runtime_library);


// ===== conversion ==========================================================================

// What the image-subtitle branches of convert_subtitle_file need: where their "ocr-progress"
// events go, the application folders (the OCR model folder), where the model files come from,
// ONNX Runtime's library, and the folder of model files shipped with the program (used when the
// OCR model folder does not hold both files).
struct OcrConversion {
  Host& host;
  const AppFolders& folders;
  OcrModelSource models;
  std::filesystem::path runtime_library;
  std::optional<std::filesystem::path> shipped_models;
};

// The folder of model files in the resources beside the program.
inline constexpr std::string_view kShippedOcrModelsFolder = "resources/ocr_models";
// Text formats are converted here; ".sup" files and VobSub pairs go through OCR.
ConvertResult convert_subtitle_file(const OcrConversion& ocr, const std::string& input_path,
                                    const std::string& output_path);

}  // namespace quillora
