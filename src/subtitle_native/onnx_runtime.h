#pragma once
// ONNX Runtime loaded by path: one library and one environment per process, shared by every
// OCR engine. The library is opened with dlopen and never linked, so the program starts and
// reads text subtitles without it.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "subtitle_native/ort_api.h"

namespace quillora::subtitle {

struct OnnxRuntime {
  const ort::OrtApi* api = nullptr;
  ort::OrtEnv* env = nullptr;  // lives as long as the process
  std::string version;         // "1.30.0"

  // A non-null status becomes an error carrying the runtime's message; the status is released.
  Status check(ort::OrtStatus* status) const;
};

// The first successful call loads the library at `library` and creates the environment; later
// calls answer that runtime whatever they name. A failed load is not remembered, so a later call
// can succeed once the library is in place.
Result<const OnnxRuntime*> load_onnx_runtime(const std::filesystem::path& library);

// The execution providers the loaded runtime offers ("CPUExecutionProvider" ...).
Result<std::vector<std::string>> available_providers(const OnnxRuntime& runtime);

}  // namespace quillora::subtitle
