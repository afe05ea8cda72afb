// Commands of media scanning, preview, playback, workflow files and YouTube.
#include "commands/bindings.h"
#include "types.h"
#include "video.h"

namespace quillora {

namespace {
Result<Json> folder_scan(const CommandInput& in, std::span<const std::string_view> extensions) {
  auto found = scan_directory(in.args["directory_path"].get<std::string>(), extensions);
  if (!found) return fail(found.error());
  return Json(std::move(*found));
}
}  // namespace

void bind_media_commands(CommandBindings& bindings) {
  bindings.bind("scan_video_file", [](const CommandInput& in) -> Result<Json> {
    return scan_video_file(in.host, in.state, in.args["file_path"].get<std::string>());
  });
  bindings.bind("scan_directory_for_videos", [](const CommandInput& in) { return folder_scan(in, video_scan_extensions()); });
  bindings.bind("scan_directory_for_media", [](const CommandInput& in) { return folder_scan(in, media_scan_extensions()); });
  bindings.bind("scan_directory_for_subtitles",
                [](const CommandInput& in) { return folder_scan(in, subtitle_scan_extensions()); });
  bindings.bind("scan_directory_for_convertible",
                [](const CommandInput& in) { return folder_scan(in, convertible_scan_extensions()); });
  bindings.bind("cancel_video_preview", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, in.args["video_path"].get<std::string>()));
  });
  bindings.bind("cancel_workflow_task", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.workflow_jobs, in.args["task_id"].get<std::string>()));
  });
}

}  // namespace quillora
