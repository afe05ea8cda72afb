// Commands of the tool, model and update manager.
#include "commands/bindings.h"
#include "dependencies.h"
#include "download.h"
#include "sherpa.h"
#include "types.h"

namespace quillora {

namespace {

// A speech engine counts as installed when its program and every model file are there.
bool speech_engine_complete(std::string_view tool_id, const std::filesystem::path& folder) {
  TranscriptionEngine engine = tool_id == "qwen3asr" ? TranscriptionEngine::Qwen3Asr : TranscriptionEngine::Parakeet;
  return sherpa_asr_installed(sherpa_asr_paths(engine, folder));
}

}  // namespace

void bind_tool_commands(CommandBindings& bindings) {
  bindings.bind("check_all_dependencies_fast", [](const CommandInput&) { return check_all_dependencies_fast(); });
  bindings.bind("check_all_dependencies_detailed",
                [](const CommandInput&) { return check_all_dependencies_detailed(); });
  bindings.bind("list_installed_models", [](const CommandInput&) -> Result<Json> {
    auto names = list_installed_models(speech_engine_complete);
    if (!names) return fail(names.error());
    return Json(*names);
  });

  // Asks the running download of that tool or model to stop; answers nothing, also when none runs.
  bindings.bind("cancel_download", [](const CommandInput& in) -> Result<Json> {
    cancel_download(in.state, in.args["dependency"].get_ref<const std::string&>());
    return Json(nullptr);
  });
}

}  // namespace quillora
