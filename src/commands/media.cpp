// Commands of media scanning, preview, playback, workflow files and YouTube.
#include "commands/bindings.h"
#include "types.h"
#include "video.h"

namespace quillora {

void bind_media_commands(CommandBindings& bindings) {
  bindings.bind("scan_video_file", [](const CommandInput& in) -> Result<Json> {
    return scan_video_file(in.host, in.state, in.args["file_path"].get<std::string>());
  });
  bindings.bind("cancel_video_preview", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, in.args["video_path"].get<std::string>()));
  });
  bindings.bind("cancel_workflow_task", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.workflow_jobs, in.args["task_id"].get<std::string>()));
  });
}

}  // namespace quillora
