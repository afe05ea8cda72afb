// Commands of a dubbing project's media: soundtrack preparation, clip cutting, window
// measurement, and the cancel that stops the first two.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "dubbing_media.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

namespace {

void bind_preparation(CommandBindings& bindings) {
  bindings.bind<"dubbing_prepare_media">([](const auto& in) -> Result<Json> {
    PrepareMediaRequest request{arg<"video_path">(in), arg<"audio_track">(in), arg<"project_dir">(in)};
    return answer(prepare_dubbing_media(in.host, in.state, in.window, request), kAudioPreparationCancelled,
                  prepared_media_json);
  });
  // The key is built from the folder in normal form, as the media jobs register it, so
  // "/p//one/" reaches the job of "/p/one".
  bindings.bind<"cancel_dubbing_media">([](const auto& in) -> Result<Json> {
    auto project = reject_drive_root(arg<"project_dir">(in));
    if (!project) return fail(std::move(project.error()));
    return Json(cancel_job(in.state.media_jobs, media_job_key(*project)));
  });
}

}  // namespace

void bind_dubbing_media_commands(CommandBindings& bindings) { bind_preparation(bindings); }

}  // namespace quillora
