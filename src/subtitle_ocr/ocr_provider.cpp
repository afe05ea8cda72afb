// The execution provider's label, the engine plan that follows from it, and the engines of one
// conversion.
#include <algorithm>

#include <fmt/format.h>

#include "subtitle_ocr.h"
#include "subtitle_ocr/onnx_runtime.h"

namespace quillora {
namespace {

constexpr std::string_view kDirectMl = "DirectML";
constexpr std::string_view kDirectMlProvider = "DmlExecutionProvider";

OcrProviderLabel& process_label() {
  static OcrProviderLabel* label = new OcrProviderLabel;  // read by commands until the process ends
  return *label;
}

}  // namespace

std::string ocr_provider_label_from(const OcrProviderProbe& probe) {
  auto providers = probe.providers();
  if (!providers) return fmt::format("CPU (could not check for DirectML: {})", providers.error());
  if (std::find(providers->begin(), providers->end(), kDirectMlProvider) == providers->end())
    return "CPU (DirectML is not available in this build)";
  if (!probe.register_directml()) return "CPU (ONNX Runtime was initialised before DirectML could be configured)";
  return std::string(kDirectMl);
}

const std::string& OcrProviderLabel::get(const OcrProviderProbe& probe) {
  std::call_once(once_, [&] {
    label_ = ocr_provider_label_from(probe);
    ready_.store(&label_, std::memory_order_release);
  });
  return label_;
}

std::optional<std::string> OcrProviderLabel::peek() const {
  const std::string* ready = ready_.load(std::memory_order_acquire);
  if (!ready) return std::nullopt;
  return *ready;
}

const std::string& ocr_provider_label(const std::filesystem::path& runtime_library) {
  return process_label().get({[&] { return onnx_runtime_providers(runtime_library); },
                              [] { return subtitle::use_directml_for_every_session(); }});
}

std::optional<std::string> get_ocr_ep_status() { return process_label().peek(); }

OcrEnginePlan ocr_engine_plan(std::string_view provider_label, std::uint32_t processors) {
  if (provider_label == kDirectMl) return {4, std::nullopt, 16};
  // The model gains almost nothing from more intra-op threads, so each processor gets an engine
  // of its own, up to kMaxCpuEngines (each holds its own copy of the model); beyond that the
  // engines share the rest as intra-op threads.
  const std::uint32_t n = std::max<std::uint32_t>(processors, 1);
  const std::uint32_t engines = std::min(n, kMaxCpuEngines);
  return {engines, static_cast<int>(std::min<std::uint32_t>(n / engines, 4)), 4};
}

Result<OcrEngines> create_ocr_engines(const OcrEnginePlan& plan, const OcrModelPaths& models,
                                      const std::filesystem::path& runtime_library) {
  OcrEngines engines;
  engines.reserve(plan.engines);
  const OcrEngineSettings settings{runtime_library, models.model, models.dictionary, plan.intra_op_threads};
  for (std::uint32_t i = 0; i < plan.engines; ++i) {
    auto engine = init_ocr_engine(settings);
    if (!engine) return fail(engine.error());
    engines.push_back(std::make_unique<OcrEngine>(std::move(*engine)));
  }
  return engines;
}

}  // namespace quillora
