/*
 * Opens ONNX Runtime at run time and keeps two pieces of process-wide state, each behind its own
 * mutex: the loaded runtime, and the environment together with the DirectML choice. A caller first
 * gets the runtime from load_onnx_runtime, then reaches the environment or the provider list
 * through its API table. Statuses from those API calls go through check, which turns them into
 * errors. The DirectML choice can be made only until the environment is created.
 */
#include "subtitle_ocr/onnx_runtime.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "core/log.h"

namespace quillora::subtitle {
namespace {

std::string last_dl_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

Result<std::unique_ptr<OnnxRuntime>> open_runtime(const std::filesystem::path& library) {
  ::dlerror();
  // RTLD_NOW resolves the library's symbols here, so an unresolved one fails this call rather than
  // a later one.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(fmt::format("ONNX Runtime could not be loaded: {}", last_dl_error()));
  // The handle is kept for the life of the process: sessions and the environment point into it.
  auto get_base = reinterpret_cast<ort::GetApiBaseFn>(::dlsym(handle, ort::kGetApiBaseSymbol));
  if (!get_base) {
    ::dlclose(handle);
    return fail(fmt::format("{} is not ONNX Runtime: it has no {}", library.string(), ort::kGetApiBaseSymbol));
  }
  const ort::OrtApiBase* base = get_base();
  // Copied into a string because the text belongs to the library, which the failure path below
  // closes before formatting its message.
  std::string version = base && base->GetVersionString ? base->GetVersionString() : "unknown";
  // GetApi answers null for an API version the library does not support.
  const ort::OrtApi* api = base && base->GetApi ? base->GetApi(ort::kApiVersion) : nullptr;
  if (!api) {
    ::dlclose(handle);
    return fail(fmt::format("ONNX Runtime {} is too old: API version {} or newer is needed", version,
                            ort::kApiVersion));
  }
  auto runtime = std::make_unique<OnnxRuntime>();
  runtime->api = api;
  runtime->version = version;
  logf("ocr", "ONNX Runtime {} loaded from {}", version, library.string());
  return runtime;
}

// The environment and the DirectML choice, which must come before it.
struct EnvironmentState {
  std::mutex mutex;
  ort::OrtEnv* env = nullptr;
  bool directml = false;
};

EnvironmentState& environment_state() {
  static EnvironmentState* state = new EnvironmentState;  // never destroyed, like the runtime
  return *state;
}

}  // namespace

Result<ort::OrtEnv*> OnnxRuntime::environment() const {
  EnvironmentState& state = environment_state();
  // Held across CreateEnv, so two first sessions cannot each create an environment and a DirectML
  // request falls wholly before or after it.
  std::lock_guard lock(state.mutex);
  if (!state.env) {
    ort::OrtEnv* env = nullptr;
    if (Status created = check(api->CreateEnv(ort::ORT_LOGGING_LEVEL_WARNING, "quillora", &env)); !created)
      return fail(created.error());
    state.env = env;
  }
  return state.env;
}

bool use_directml_for_every_session() {
  EnvironmentState& state = environment_state();
  std::lock_guard lock(state.mutex);
  if (state.env) return false;
  state.directml = true;
  return true;
}

bool directml_for_every_session() {
  EnvironmentState& state = environment_state();
  std::lock_guard lock(state.mutex);
  return state.directml;
}

Status OnnxRuntime::check(ort::OrtStatus* status) const {
  if (!status) return ok();
  const char* message = api->GetErrorMessage(status);
  // The message belongs to the status, so it is copied before the release.
  std::string text = message && *message ? message : "ONNX Runtime reported an error without a message";
  api->ReleaseStatus(status);
  return fail(std::move(text));
}

Result<const OnnxRuntime*> load_onnx_runtime(const std::filesystem::path& library) {
  static std::mutex mutex;
  // Kept until the process ends, never destroyed: engines held by static objects may still be
  // released during exit.
  static OnnxRuntime* loaded = nullptr;
  std::lock_guard lock(mutex);
  if (!loaded) {
    auto runtime = open_runtime(library);
    if (!runtime) return fail(runtime.error());
    // Ownership passes to the static pointer only after a successful load; on failure it stays
    // null and the next call tries again.
    loaded = runtime->release();
  }
  return loaded;
}

Result<std::vector<std::string>> available_providers(const OnnxRuntime& runtime) {
  char** names = nullptr;
  int count = 0;
  if (Status asked = runtime.check(runtime.api->GetAvailableProviders(&names, &count)); !asked)
    return fail(asked.error());
  std::vector<std::string> providers;
  // The names are copied here because the array is handed back to the runtime below.
  for (int i = 0; i < count; ++i)
    if (names[i]) providers.emplace_back(names[i]);
  if (Status released = runtime.check(runtime.api->ReleaseAvailableProviders(names, count)); !released)
    return fail(released.error());
  return providers;
}

}  // namespace quillora::subtitle
