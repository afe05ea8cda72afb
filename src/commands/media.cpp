// Commands of media scanning, preview, playback, workflow files and YouTube.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "types.h"
#include "video.h"

namespace quillora {

namespace {
Result<Json> folder_scan(const std::string& directory_path, std::span<const std::string_view> extensions) {
  auto found = scan_directory(directory_path, extensions);
  if (!found) return fail(found.error());
  return Json(std::move(*found));
}
}  // namespace

void bind_media_commands(CommandBindings& bindings) {
  bindings.bind<"scan_video_file">([](const auto& in) -> Result<Json> {
    return answer(scan_video_file(in.host, in.state, arg<"file_path">(in)));
  });
  bindings.bind<"scan_directory_for_videos">([](const auto& in) { return folder_scan(arg<"directory_path">(in), video_scan_extensions()); });
  bindings.bind<"scan_directory_for_media">([](const auto& in) { return folder_scan(arg<"directory_path">(in), media_scan_extensions()); });
  bindings.bind<"scan_directory_for_subtitles">([](const auto& in) { return folder_scan(arg<"directory_path">(in), subtitle_scan_extensions()); });
  bindings.bind<"scan_directory_for_convertible">([](const auto& in) { return folder_scan(arg<"directory_path">(in), convertible_scan_extensions()); });
  bindings.bind<"cancel_video_preview">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, arg<"video_path">(in)));
  });
  bindings.bind<"cancel_workflow_task">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.workflow_jobs, arg<"task_id">(in)));
  });
}

}  // namespace quillora
