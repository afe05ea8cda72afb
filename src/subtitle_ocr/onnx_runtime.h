#pragma once
// ONNX Runtime loaded by path: one library and one environment per process, shared by every
// OCR engine. The library is opened with dlopen and never linked, so the program starts and
// reads text subtitles without it.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "subtitle_ocr/ort_api.h"

namespace quillora::subtitle {

struct OnnxRuntime {
  const ort::OrtApi* api = nullptr;
  std::string version;  // "1.30.0"

  // A non-null status becomes an error carrying the runtime's message; the status is released.
  Status check(ort::OrtStatus* status) const;

  // The one environment of the process, created by the first session; it lives as long as the
  // process. A failed creation is not remembered.
  Result<ort::OrtEnv*> environment() const;
};

// The first successful call loads the library at `library`; later calls answer that runtime
// whatever they name. A failed load is not remembered, so a later call can succeed once the
// library is in place. Loading creates no environment.
Result<const OnnxRuntime*> load_onnx_runtime(const std::filesystem::path& library);

// Asks that every session of the process run on DirectML. Answers false, and changes nothing,
// when the environment exists already: sessions made before would run on the CPU.
bool use_directml_for_every_session();
// Whether DirectML was asked for in time.
bool directml_for_every_session();

// The execution providers the loaded runtime offers ("CPUExecutionProvider" ...).
Result<std::vector<std::string>> available_providers(const OnnxRuntime& runtime);

}  // namespace quillora::subtitle
