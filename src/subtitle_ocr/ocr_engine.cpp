// The OCR engine: one ONNX Runtime session of a CTC text-recognition model.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "subtitle_ocr/ctc_decoder.h"
#include "subtitle_ocr/ocr_input.h"
#include "subtitle_ocr/onnx_runtime.h"

namespace quillora {

using subtitle::OnnxRuntime;

namespace {

// The limit that run hands to ctc_greedy_decode along with each line's scores.
constexpr std::size_t kMaxTextLength = 10'000;

// Owners of runtime objects, released through the runtime's own functions.
template <class T, void (*ort::OrtApi::*Release)(T*)>
struct Releaser {
  // Null only in an owner that holds nothing, such as the members of a new Impl. A unique_ptr
  // skips its deleter for a null object, so dropping an engine half built never follows this
  // pointer.
  const ort::OrtApi* api = nullptr;
  void operator()(T* object) const {
    if (object) (api->*Release)(object);
  }
};
template <class T, void (*ort::OrtApi::*Release)(T*)>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;

using SessionPtr = Owned<ort::OrtSession, &ort::OrtApi::ReleaseSession>;
using SessionOptionsPtr = Owned<ort::OrtSessionOptions, &ort::OrtApi::ReleaseSessionOptions>;
using MemoryInfoPtr = Owned<ort::OrtMemoryInfo, &ort::OrtApi::ReleaseMemoryInfo>;
using ValuePtr = Owned<ort::OrtValue, &ort::OrtApi::ReleaseValue>;
using ShapeInfoPtr = Owned<ort::OrtTensorTypeAndShapeInfo, &ort::OrtApi::ReleaseTensorTypeAndShapeInfo>;
using TypeInfoPtr = Owned<ort::OrtTypeInfo, &ort::OrtApi::ReleaseTypeInfo>;

// Wraps a raw object in its owner, with the deleter bound to the same runtime's function table.
// Callers do this right after the creating call is checked, so that every later early return
// releases the object.
template <class Ptr>
Ptr own(const OnnxRuntime& runtime, typename Ptr::pointer object) {
  return Ptr(object, {runtime.api});
}

// The settings a session is created with; the options are needed only until CreateSession returns,
// so build_engine lets them go at its end.
Result<SessionOptionsPtr> session_options(const OnnxRuntime& rt, const OcrEngineSettings& settings) {
  ort::OrtSessionOptions* raw = nullptr;
  if (Status made = rt.check(rt.api->CreateSessionOptions(&raw)); !made) return fail(made.error());
  auto options = own<SessionOptionsPtr>(rt, raw);
  // ONNX Runtime for Linux has no DirectML provider, so its list never offers it and the choice
  // is never made here; a build that offers it adds the provider at this point.
  if (subtitle::directml_for_every_session())
    return fail("DirectML was chosen, but this build cannot add it to a session");
  // Tests whether a count was given, not its value; without one the runtime picks its own number
  // of threads.
  if (settings.intra_op_threads)
    if (Status set = rt.check(rt.api->SetIntraOpNumThreads(options.get(), *settings.intra_op_threads)); !set)
      return fail(set.error());
  // Session config entries are strings, hence "1" and "0". With spinning off, idle pool threads
  // sleep instead of busy-waiting for work, which leaves the processors to other engines running
  // at the same time.
  const char* spinning = settings.idle_spinning ? "1" : "0";
  if (Status set = rt.check(rt.api->AddSessionConfigEntry(options.get(), "session.intra_op.allow_spinning", spinning));
      !set)
    return fail(set.error());
  return options;
}

// The name of the session's first input or output, copied out of the runtime's allocation.
Result<std::string> io_name(const OnnxRuntime& rt, const ort::OrtSession* session, bool input) {
  // The default allocator belongs to the runtime and must not be released here.
  ort::OrtAllocator* allocator = nullptr;
  if (Status got = rt.check(rt.api->GetAllocatorWithDefaultOptions(&allocator)); !got) return fail(got.error());
  char* raw = nullptr;
  auto get = input ? rt.api->SessionGetInputName : rt.api->SessionGetOutputName;
  if (Status got = rt.check(get(session, 0, allocator, &raw)); !got) return fail(got.error());
  std::string name = raw ? raw : "";
  // The name is already copied, so the runtime's string can go back, and it must go to the
  // allocator that made it.
  if (raw)
    if (Status freed = rt.check(rt.api->AllocatorFree(allocator, raw)); !freed) return fail(freed.error());
  return name;
}

// Asks for the count first, then fills a vector of that size. Serves both the shape the model
// declares, where an open dimension is not positive, and the shape of an actual answer.
Result<std::vector<std::int64_t>> dimensions(const OnnxRuntime& rt, const ort::OrtTensorTypeAndShapeInfo* info) {
  std::size_t count = 0;
  if (Status got = rt.check(rt.api->GetDimensionsCount(info, &count)); !got) return fail(got.error());
  std::vector<std::int64_t> dims(count);
  if (Status got = rt.check(rt.api->GetDimensions(info, dims.data(), count)); !got) return fail(got.error());
  return dims;
}

// The number of classes the model answers per step, when its output shape fixes it.
Result<std::optional<std::int64_t>> declared_classes(const OnnxRuntime& rt, const ort::OrtSession* session) {
  ort::OrtTypeInfo* raw = nullptr;
  if (Status got = rt.check(rt.api->SessionGetOutputTypeInfo(session, 0, &raw)); !got) return fail(got.error());
  auto type_info = own<TypeInfoPtr>(rt, raw);
  // A view into type_info, not an object of its own: it gets no owner and may be read only while
  // type_info lives.
  const ort::OrtTensorTypeAndShapeInfo* tensor = nullptr;
  if (Status got = rt.check(rt.api->CastTypeInfoToTensorInfo(type_info.get(), &tensor)); !got)
    return fail(got.error());
  // The cast reports no error for a type that is not a tensor; it just leaves the pointer null.
  if (!tensor) return fail("The OCR model's output is not a tensor");
  auto dims = dimensions(rt, tensor);
  if (!dims) return fail(dims.error());
  if (dims->size() != 3) return fail(fmt::format("The OCR model answers {} dimensions instead of 3", dims->size()));
  // The model leaves its class count open, so build_engine has nothing to compare and the check in
  // run on the real answer is the one that counts.
  if (dims->back() <= 0) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{dims->back()};
}

}  // namespace

struct OcrEngine::Impl {
  // Not owned; the loaded runtime must outlive the engine, whose owners call its release
  // functions.
  const OnnxRuntime* runtime = nullptr;
  SessionPtr session;
  MemoryInfoPtr memory;
  std::string input_name;
  std::string output_name;
  // Indexed by class number, so its size must equal the last dimension of the model's scores.
  std::vector<std::string> labels;

  // One line image through the model by itself, at its own width.
  Result<std::string> run(const LineImage& line);
};

namespace {

// Cheap steps come first: a missing runtime or unreadable dictionary fails before the model is
// loaded. Whatever was already stored in the engine is released when a later step fails.
Result<std::unique_ptr<OcrEngine::Impl>> build_engine(const OcrEngineSettings& settings) {
  auto loaded = subtitle::load_onnx_runtime(settings.runtime_library);
  if (!loaded) return fail(loaded.error());
  const OnnxRuntime& rt = **loaded;
  auto engine = std::make_unique<OcrEngine::Impl>();
  engine->runtime = &rt;

  auto labels = subtitle::read_ctc_labels(settings.dictionary);
  if (!labels) return fail(labels.error());
  engine->labels = std::move(*labels);

  auto options = session_options(rt, settings);
  if (!options) return fail(options.error());
  ort::OrtSession* session = nullptr;
  auto env = rt.environment();
  if (!env) return fail(env.error());
  if (Status made = rt.check(rt.api->CreateSession(*env, settings.model.c_str(), options->get(), &session)); !made)
    return fail(made.error());
  engine->session = own<SessionPtr>(rt, session);

  auto classes = declared_classes(rt, session);
  if (!classes) return fail(classes.error());
  // The labels hold two entries more than the dictionary has characters. With 95 characters there
  // are 97 labels: a model declaring 97 classes passes, while one declaring 100 fails as reading
  // 98 characters against 95.
  const auto dictionary_size = static_cast<std::int64_t>(engine->labels.size()) - 2;
  if (*classes && **classes != dictionary_size + 2)
    return fail(fmt::format("The model reads {} characters but the dictionary {} has {}", **classes - 2,
                            settings.dictionary.string(), dictionary_size));

  auto input = io_name(rt, session, true);
  if (!input) return fail(input.error());
  auto output = io_name(rt, session, false);
  if (!output) return fail(output.error());
  engine->input_name = std::move(*input);
  engine->output_name = std::move(*output);

  ort::OrtMemoryInfo* memory = nullptr;
  if (Status made = rt.check(rt.api->CreateCpuMemoryInfo(ort::OrtArenaAllocator, ort::OrtMemTypeDefault, &memory));
      !made)
    return fail(made.error());
  engine->memory = own<MemoryInfoPtr>(rt, memory);
  return engine;
}

}  // namespace

Result<std::string> OcrEngine::Impl::run(const LineImage& line) {
  const OnnxRuntime& rt = *runtime;
  const LineImage* const lines[] = {&line};
  subtitle::LineBatch batch = subtitle::build_line_batch(lines);
  // Batch, channels, height, width; their product must match the number of floats in batch.values.
  const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(batch.count), 3, subtitle::kOcrInputHeight,
                                          batch.width};
  // The tensor wraps batch.values without a copy; the buffer outlives Run.
  ort::OrtValue* raw_input = nullptr;
  if (Status made = rt.check(rt.api->CreateTensorWithDataAsOrtValue(
          memory.get(), batch.values.data(), batch.values.size() * sizeof(float), shape.data(), shape.size(),
          ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
      !made)
    return fail(made.error());
  auto input = own<ValuePtr>(rt, raw_input);

  const char* input_names[] = {input_name.c_str()};
  const char* output_names[] = {output_name.c_str()};
  const ort::OrtValue* inputs[] = {input.get()};
  // Left null so that Run allocates the output itself, since the number of steps is not known
  // beforehand; the result is then ours to release.
  ort::OrtValue* raw_output = nullptr;
  if (Status ran = rt.check(rt.api->Run(session.get(), nullptr, input_names, inputs, 1, output_names, 1, &raw_output));
      !ran)
    return fail(ran.error());
  auto output = own<ValuePtr>(rt, raw_output);

  ort::OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (Status got = rt.check(rt.api->GetTensorTypeAndShape(output.get(), &raw_info)); !got) return fail(got.error());
  auto info = own<ShapeInfoPtr>(rt, raw_info);
  auto dims = dimensions(rt, info.get());
  if (!dims) return fail(dims.error());
  // Expects lines, steps, classes. This guards the pointer arithmetic below: a negative step count
  // would become huge as a size_t, and another class count would shift every step's scores. Zero
  // steps are accepted.
  if (dims->size() != 3 || (*dims)[0] != shape[0] || (*dims)[1] < 0 ||
      (*dims)[2] != static_cast<std::int64_t>(labels.size()))
    return fail(fmt::format("The OCR model answered scores of shape [{}] for {} lines of {} classes",
                            fmt::join(*dims, ", "), batch.count, labels.size()));
  // Points into the output's own buffer, so decoding has to finish before output is released at
  // the end of this method.
  void* data = nullptr;
  if (Status got = rt.check(rt.api->GetTensorMutableData(output.get(), &data)); !got) return fail(got.error());

  // The line dimension is 1 and is left out: 40 steps of 97 classes give 3880 scores.
  const auto scores = static_cast<std::size_t>((*dims)[1]) * labels.size();
  return subtitle::ctc_greedy_decode({static_cast<const float*>(data), scores}, labels, kMaxTextLength);
}

// The special members are defined here, where Impl is complete, because unique_ptr must see the
// whole type to delete it.
OcrEngine::OcrEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OcrEngine::OcrEngine(OcrEngine&&) noexcept = default;
OcrEngine& OcrEngine::operator=(OcrEngine&&) noexcept = default;
OcrEngine::~OcrEngine() = default;

// Checks every image before running one, so a malformed line fails the call before time is spent
// on the others. Answers one text per line in the same order, a count that ocr_worker verifies.
Result<std::vector<std::string>> OcrEngine::recognise(std::span<const LineImage> lines) {
  // Empty images read as "" and never reach the model.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineImage& line = lines[i];
    // Dividing avoids overflow in width times height, and the zero test before it keeps the
    // division defined. For 100 × 11, 1099 pixels give 10 full rows, fewer than 11, and are
    // refused.
    if (line.width != 0 && line.height != 0 && line.pixels.size() / line.width < line.height)
      return fail(fmt::format("Line image {} has {} pixels for {} × {}", i + 1, line.pixels.size(), line.width,
                              line.height));
  }
  // Each line runs through the model on its own: no padding to the widest line of the call, and
  // the activations of one line stay in the processor's caches, which costs less processor time
  // per line on the CPU than four lines in one run (figures in docs/ocr-engine.md).
  std::vector<std::string> texts(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The slot keeps its empty string, so later texts stay at their lines' positions.
    if (lines[i].width == 0 || lines[i].height == 0) continue;
    auto text = impl_->run(lines[i]);
    // One failed line fails the whole call, and the texts read before it are dropped.
    if (!text) return fail(text.error());
    texts[i] = std::move(*text);
  }
  return texts;
}

// Puts one common prefix on whichever step of build_engine failed.
Result<OcrEngine> init_ocr_engine(const OcrEngineSettings& settings) {
  auto engine = build_engine(settings);
  if (!engine) return fail("Failed to initialise OCR engine: " + engine.error());
  return OcrEngine(std::move(*engine));
}

// Needs only the library: no model, dictionary or session is involved, so it can be asked before
// an engine exists.
Result<std::vector<std::string>> onnx_runtime_providers(const std::filesystem::path& runtime_library) {
  auto loaded = subtitle::load_onnx_runtime(runtime_library);
  if (!loaded) return fail(loaded.error());
  return subtitle::available_providers(**loaded);
}

}  // namespace quillora
