// The dubbing engine's task commands: the read record becomes the module's typed request,
// and a cancel becomes the command's sentence.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "commands/records.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

void bind_dubbing_engine_commands(CommandBindings& bindings) {
  bindings.bind<"dubbing_separate">([](const auto& in) -> Outcome<Json> {
    // The request is converted by name into a typed local first, so the engine call never handles
    // raw JSON.
    SeparateRequest request = separate_request_of(arg<"request">(in));
    return answer(dubbing_separate(in.host, in.state, request), kDubbingCancelled,
                  [](const SeparateOutput& output) -> Json { return record_json(output); });
  });
  bindings.bind<"dubbing_generate_line">([](const auto& in) -> Outcome<Json> {
    GenerateLineRequest request = generate_line_request_of(arg<"request">(in));
    return answer(dubbing_generate_line(in.host, in.state, request), kDubbingCancelled,
                  [](const GenerateLineOutput& output) -> Json { return record_json(output); });
  });
  // Takes no arguments: the host and the app state are all the engine call needs.
  bindings.bind<"dubbing_worker_health">([](const auto& in) -> Outcome<Json> {
    return answer(dubbing_worker_health(in.host, in.state), kDubbingCancelled,
                  [](const WorkerInfo& info) -> Json { return record_json(info); });
  });
  bindings.bind<"dubbing_worker_unload">([](const auto& in) -> Outcome<Json> {
    // Unloading yields a status without a value, so success has nothing to convert and answers
    // null directly.
    OutcomeStatus unloaded = dubbing_worker_unload(in.host, in.state);
    if (unloaded) return Json(nullptr);
    // The status error is moved into an Outcome<Json>, the result type this command answers with,
    // so that a cancelled unload gets the same sentence as the other three commands.
    return answer(Outcome<Json>(std::unexpected(std::move(unloaded.error()))), kDubbingCancelled);
  });
}

}  // namespace quillora
