// Commands of subtitle extraction, sync and embedding.
#include <fmt/format.h>

#include "commands/bindings.h"
#include "types.h"

namespace quillora {

void bind_extract_sync_embed_commands(CommandBindings& bindings) {
  bindings.bind("cancel_sync", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.sync_jobs, in.args["sync_id"].get<std::string>()));
  });
  // Extraction and embedding jobs are woken and remove their own keys when they end.
  bindings.bind("cancel_extract", [](const CommandInput& in) -> Result<Json> {
    auto key = fmt::format("{}:{}", in.args["video_path"].get<std::string>(), in.args["track_index"].get<int>());
    return Json(in.state.extract_jobs.wake_job(key));
  });
  bindings.bind("cancel_embed", [](const CommandInput& in) -> Result<Json> {
    return Json(in.state.media_jobs.wake_job(in.args["video_path"].get<std::string>()));
  });
}

}  // namespace quillora
