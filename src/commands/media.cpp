// Commands of media scanning, preview, playback, workflow files and YouTube.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "playback.h"
#include "types.h"
#include "video.h"
#include "video_preview.h"
#include "youtube.h"
#include "workflow_files.h"

namespace quillora {

namespace {
// Shared by the four folder commands, which differ only in the extension list they pass. A failed
// scan is answered with its own error.
Result<Json> folder_scan(const std::string& directory_path, std::span<const std::string_view> extensions) {
  auto found = scan_directory(directory_path, extensions);
  if (!found) return fail(found.error());
  return Json(std::move(*found));
}

// The argument reader has already refused any text but "remux" and "transcode".
PreviewMode preview_mode(const std::string& text) { return preview_mode_from_text(text).value_or(PreviewMode::Remux); }

// The workflows' file work and audio extraction (workflow_files.h).
void bind_workflow_file_commands(CommandBindings& bindings) {
  // The result type is spelled out because the body returns both fail(...) and a Json; without it
  // the lambda's return type could not be deduced.
  bindings.bind<"place_output_file">([](const auto& in) -> Result<Json> {
    PlaceRequest request;
    request.source = arg<"source">(in);
    request.content = arg<"content">(in);
    request.destination = arg<"destination">(in);
    request.replace = arg<"replace">(in);
    auto placed = place_output_file(request);
    if (!placed) return fail(placed.error());
    return place_outcome_json(*placed);
  });
  bindings.bind<"path_info">([](const auto& in) -> Result<Json> { return path_info_json(path_info(arg<"path">(in))); });
  // The answered folder has to be kept by the caller: remove_workflow_scratch asks for a path, not
  // for the run id used here.
  bindings.bind<"create_workflow_scratch">([](const auto& in) -> Result<Json> {
    auto folder = create_workflow_scratch(in.state.folders, arg<"run_id">(in));
    if (!folder) return fail(folder.error());
    return Json(*folder);
  });
  bindings.bind<"remove_workflow_scratch">([](const auto& in) -> Result<Json> {
    auto removed = remove_workflow_scratch(in.state.folders, arg<"path">(in));
    if (!removed) return fail(removed.error());
    // Success has nothing to report, so the answer is null.
    return Json(nullptr);
  });
  // An Outcome instead of a Result, because extraction can also end by being cancelled;
  // kAudioExtractionCancelled is the text handed to answer() for that case.
  bindings.bind<"extract_audio_track">([](const auto& in) -> Outcome<Json> {
    AudioExtractRequest request;
    request.task_id = arg<"task_id">(in);
    request.video_path = arg<"video_path">(in);
    request.audio_track = arg<"audio_track">(in);
    request.format = arg<"format">(in);
    request.sample_rate = arg<"sample_rate">(in);
    request.channels = arg<"channels">(in);
    request.bitrate_kbps = arg<"bitrate_kbps">(in);
    request.output_path = arg<"output_path">(in);
    return answer(extract_audio_track(in.host, in.state, request), kAudioExtractionCancelled);
  });
}

}  // namespace

void bind_media_commands(CommandBindings& bindings) {
  bind_workflow_file_commands(bindings);
  bindings.bind<"scan_video_file">([](const auto& in) -> Outcome<Json> {
    return answer(scan_video_file(in.host, in.state, arg<"file_path">(in)));
  });
  // The folder scans need no written result type: folder_scan already returns Result<Json>, and it
  // is the only return.
  bindings.bind<"scan_directory_for_videos">([](const auto& in) { return folder_scan(arg<"directory_path">(in), video_scan_extensions()); });
  bindings.bind<"scan_directory_for_media">([](const auto& in) { return folder_scan(arg<"directory_path">(in), media_scan_extensions()); });
  bindings.bind<"scan_directory_for_subtitles">([](const auto& in) { return folder_scan(arg<"directory_path">(in), subtitle_scan_extensions()); });
  bindings.bind<"scan_directory_for_convertible">([](const auto& in) { return folder_scan(arg<"directory_path">(in), convertible_scan_extensions()); });
  // The mode text becomes a PreviewMode the same way here and in cached_video_preview, so both
  // commands mean the same preview for the same arguments.
  bindings.bind<"prepare_video_preview">([](const auto& in) -> Outcome<Json> {
    return answer(prepare_video_preview(in.host, in.state, arg<"video_path">(in), preview_mode(arg<"mode">(in)),
                                        arg<"duration">(in)),
                  kPreviewCancelled);
  });
  bindings.bind<"cached_video_preview">([](const auto& in) -> Result<Json> {
    auto found = cached_video_preview(in.state.folders, arg<"video_path">(in), preview_mode(arg<"mode">(in)));
    // Two levels are unpacked here. The outer result tells whether the lookup itself failed; the
    // optional inside it tells whether a preview was found. Having none is no error and is
    // answered as null.
    if (!found) return fail(found.error());
    return *found ? Json(**found) : Json(nullptr);
  });
  // The job is looked up by the video path alone. No mode is given, so a request cannot single out
  // the remux or the transcode of one video. The answer is what cancel_job returns.
  bindings.bind<"cancel_video_preview">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, arg<"video_path">(in)));
  });
  // Playback audio and waveform of the editor's player.
  bindings.bind<"extract_audio_for_playback">([](const auto& in) -> Outcome<Json> {
    // Unlike the preview and the workflow extraction, no cancellation text is passed to answer()
    // here.
    return answer(extract_audio_for_playback(in.host, in.state, arg<"video_path">(in), arg<"audio_codec">(in),
                                             arg<"duration">(in), arg<"reencode">(in)));
  });
  bindings.bind<"audio_waveform">([](const auto& in) -> Result<Json> {
    auto waveform = audio_waveform(in.state, arg<"video_path">(in));
    // This error is a structure rather than plain text; only its sentence reaches the caller.
    if (!waveform) return fail(std::move(waveform.error().sentence));
    return audio_waveform_json(*waveform);
  });
  // Works on workflow_jobs, a different set from the preview_jobs of cancel_video_preview, so a
  // preview cannot be stopped through this command.
  bindings.bind<"cancel_workflow_task">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.workflow_jobs, arg<"task_id">(in)));
  });

  // YouTube through yt-dlp.
  bindings.bind<"youtube_probe">([](const auto& in) { return youtube_probe(in.host, in.state, arg<"url">(in)); });
  // The result type is written out here and for the transcript, so whatever the call returns is
  // converted to Result<Json>; youtube_probe above passes its own return type through unchanged.
  bindings.bind<"youtube_download_audio">([](const auto& in) -> Result<Json> {
    return youtube_download_audio(in.host, in.state, arg<"url">(in));
  });
  bindings.bind<"youtube_fetch_transcript">([](const auto& in) -> Result<Json> {
    return youtube_fetch_transcript(in.host, in.state, arg<"url">(in), arg<"lang">(in), arg<"auto">(in));
  });
}

}  // namespace quillora
