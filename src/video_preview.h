#pragma once
// Preview copies for the editor's player: an MP4 the web view can play, made once per
// video and kept in the "video_preview" cache folder. A repackaged copy ("remux") copies
// the first video stream unchanged; a proxy ("transcode") re-encodes it to H.264 at most
// 480 lines high. Neither has sound.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "paths.h"

namespace quillora {

class Host;
struct AppState;

enum class PreviewMode { Remux, Transcode };

// "remux" and "transcode"; none for any other text.
std::optional<PreviewMode> preview_mode_from_text(std::string_view text);

// The cache file name of a copy: "remux_v1_{key}.mp4" or "proxy_v1_{key}.mp4".
std::string preview_file_name(PreviewMode mode, std::string_view key_text);

// FFmpeg's arguments for a copy of `video_path` written to `output`, after the runner's own.
std::vector<std::string> preview_ffmpeg_args(const std::string& video_path, PreviewMode mode,
                                             const std::filesystem::path& output);

// `prepare_video_preview`: claims "ffmpeg", registers the job under `video_path` in
// `preview_jobs`, and answers the cached copy's path, making it first when it is missing
// (progress as "video-preview-progress" while FFmpeg runs, when `duration` is above 0).
// A cancellation ends as cancelled; failures: "This video cannot be repackaged for the
// preview." (remux), "Could not make a preview of this video.\n\n{FFmpeg's error lines}"
// (transcode), or the sentences of the cache entry, FFmpeg lookup, scratch file and move.
Outcome<std::string> prepare_video_preview(Host& host, AppState& state, const std::string& video_path,
                                           PreviewMode mode, double duration);

// `cached_video_preview`: the path of the copy of that kind when it is there, else none;
// a video that cannot be read fails with the cache entry's sentence. Claims nothing.
Result<std::optional<std::string>> cached_video_preview(const AppFolders& folders, const std::string& video_path,
                                                        PreviewMode mode);

}  // namespace quillora
