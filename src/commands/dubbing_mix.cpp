// Commands of the final mix: the mix itself and its cancel.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "commands/records.h"
#include "dubbing_mix.h"
#include "types.h"

namespace quillora {

void bind_dubbing_mix_commands(CommandBindings& bindings) {
  bindings.bind<"mix_dubbed_audio">([](const auto& in) -> Outcome<Json> {
    return answer(mix_dubbed_audio(in.host, in.state, in.window, mix_plan_of(arg<"plan">(in)), kMixingCancelled), kMixingCancelled,
                  mix_result_json);
  });
  bindings.bind<"cancel_dubbing_mix">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.media_jobs, mix_job_key(arg<"source">(in))));
  });
}

}  // namespace quillora
