// Commands of subtitle extraction, sync and embedding.
#include "commands/bindings.h"
#include "subtitles.h"
#include "types.h"

namespace quillora {

void bind_extract_sync_embed_commands(CommandBindings& bindings) {
  bindings.bind<"cancel_sync">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.sync_jobs, arg<"sync_id">(in)));
  });
  // Extraction and embedding jobs are woken and remove their own keys when they end.
  bindings.bind<"cancel_extract">([](const auto& in) -> Result<Json> {
    return Json(in.state.extract_jobs.wake_job(extract_job_key(arg<"video_path">(in), arg<"track_index">(in))));
  });
  bindings.bind<"cancel_embed">([](const auto& in) -> Result<Json> {
    return Json(in.state.media_jobs.wake_job(arg<"video_path">(in)));
  });
}

}  // namespace quillora
