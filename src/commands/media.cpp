// Commands of media scanning, preview, playback, workflow files and YouTube.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "playback.h"
#include "types.h"
#include "video.h"
#include "video_preview.h"

namespace quillora {

namespace {
Result<Json> folder_scan(const std::string& directory_path, std::span<const std::string_view> extensions) {
  auto found = scan_directory(directory_path, extensions);
  if (!found) return fail(found.error());
  return Json(std::move(*found));
}

// The argument reader has already refused any text but "remux" and "transcode".
PreviewMode preview_mode(const std::string& text) { return preview_mode_from_text(text).value_or(PreviewMode::Remux); }
}  // namespace

void bind_media_commands(CommandBindings& bindings) {
  bindings.bind<"scan_video_file">([](const auto& in) -> Result<Json> {
    return answer(scan_video_file(in.host, in.state, arg<"file_path">(in)));
  });
  bindings.bind<"scan_directory_for_videos">([](const auto& in) { return folder_scan(arg<"directory_path">(in), video_scan_extensions()); });
  bindings.bind<"scan_directory_for_media">([](const auto& in) { return folder_scan(arg<"directory_path">(in), media_scan_extensions()); });
  bindings.bind<"scan_directory_for_subtitles">([](const auto& in) { return folder_scan(arg<"directory_path">(in), subtitle_scan_extensions()); });
  bindings.bind<"scan_directory_for_convertible">([](const auto& in) { return folder_scan(arg<"directory_path">(in), convertible_scan_extensions()); });
  bindings.bind<"prepare_video_preview">([](const auto& in) -> Result<Json> {
    return answer(prepare_video_preview(in.host, in.state, arg<"video_path">(in), preview_mode(arg<"mode">(in)),
                                        arg<"duration">(in)),
                  kPreviewCancelled);
  });
  bindings.bind<"cached_video_preview">([](const auto& in) -> Result<Json> {
    auto found = cached_video_preview(in.state.folders, arg<"video_path">(in), preview_mode(arg<"mode">(in)));
    if (!found) return fail(found.error());
    return *found ? Json(**found) : Json(nullptr);
  });
  bindings.bind<"cancel_video_preview">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, arg<"video_path">(in)));
  });
  // Playback audio and waveform of the editor's player.
  bindings.bind<"extract_audio_for_playback">([](const auto& in) -> Result<Json> {
    return answer(extract_audio_for_playback(in.host, in.state, arg<"video_path">(in), arg<"audio_codec">(in),
                                             arg<"duration">(in), arg<"reencode">(in)));
  });
  bindings.bind<"audio_waveform">([](const auto& in) -> Result<Json> {
    auto waveform = audio_waveform(in.state, arg<"video_path">(in));
    if (!waveform) return fail(std::move(waveform.error().sentence));
    return audio_waveform_json(*waveform);
  });
  bindings.bind<"cancel_workflow_task">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.workflow_jobs, arg<"task_id">(in)));
  });
}

}  // namespace quillora
