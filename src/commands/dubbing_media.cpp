// Commands of a dubbing project's media: soundtrack preparation, clip cutting, window
// measurement, and the cancel that stops the first two.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "dubbing_media.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

namespace {

// The read `clips` list as the module's typed clips.
std::vector<ClipRequest> clip_requests_of(const Json& list) {
  std::vector<ClipRequest> clips;
  for (const Json& record : list) {
    ClipRequest clip{record["id"].get<std::string>(), {}, record["out_path"].get<std::string>()};
    for (const Json& part : record["parts"]) clip.parts.push_back({part["start_s"].get<double>(), part["end_s"].get<double>()});
    clips.push_back(std::move(clip));
  }
  return clips;
}

// The read `windows` list as the module's typed windows.
std::vector<WindowRequest> window_requests_of(const Json& list) {
  std::vector<WindowRequest> windows;
  for (const Json& record : list) {
    windows.push_back({record["id"].get<std::string>(), record["start_s"].get<double>(), record["end_s"].get<double>()});
  }
  return windows;
}

void bind_preparation(CommandBindings& bindings) {
  bindings.bind<"dubbing_prepare_media">([](const auto& in) -> Outcome<Json> {
    PrepareMediaRequest request{arg<"video_path">(in), arg<"audio_track">(in), arg<"project_dir">(in)};
    return answer(prepare_dubbing_media(in.host, in.state, in.window, request, kAudioPreparationCancelled), kAudioPreparationCancelled,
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

void bind_clips_and_windows(CommandBindings& bindings) {
  bindings.bind<"dubbing_cut_clips">([](const auto& in) -> Outcome<Json> {
    CutClipsRequest request{arg<"project_dir">(in), arg<"source_wav">(in), clip_requests_of(arg<"clips">(in))};
    return answer(cut_dubbing_clips(in.host, in.state, in.window, request, kAudioPreparationCancelled), kAudioPreparationCancelled, cut_clips_json);
  });
  bindings.bind<"dubbing_measure_windows">([](const auto& in) -> Result<Json> {
    MeasureWindowsRequest request{arg<"project_dir">(in), arg<"dialogue_wav">(in), arg<"background_wav">(in),
                                  window_requests_of(arg<"windows">(in))};
    auto measured = measure_dubbing_windows(in.state.folders, request);
    if (!measured) return fail(std::move(measured.error()));
    return measured_windows_json(*measured);
  });
}

}  // namespace

void bind_dubbing_media_commands(CommandBindings& bindings) {
  bind_preparation(bindings);
  bind_clips_and_windows(bindings);
}

}  // namespace quillora
