#pragma once
// The installers of the tool manager, one per tool or model, and the removal of tools and
// models. Each runs as the body of its command: it registers its download so that
// `cancel_download` can stop it, fetches and checks the files, stages them and swaps them
// in, and answers the sentence of success or of failure.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "paths.h"

namespace quillora {

struct AppState;
class Host;

Outcome<std::string> download_ffmpeg(AppState& state, Host& host);
// whisper.cpp of `variant`; on Linux the CPU build shipped beside the program.
Outcome<std::string> download_whisper(AppState& state, Host& host, std::string_view variant);
// models/ggml-{name}.bin from the model hub.
Outcome<std::string> download_whisper_model(AppState& state, Host& host, std::string_view name);
Outcome<std::string> download_ytdlp(AppState& state, Host& host);
Outcome<std::string> download_mkvextract(AppState& state, Host& host);
Outcome<std::string> download_ffsubsync(AppState& state, Host& host);
// The sherpa-onnx engines and speaker detection: runtime, models and voice-activity model.
Outcome<std::string> download_parakeet(AppState& state, Host& host);
Outcome<std::string> download_qwen3asr(AppState& state, Host& host);
Outcome<std::string> download_diarization(AppState& state, Host& host);
// The dubbing runtime and its voice model files: only what is missing or stale is fetched,
// and the runtime is rebuilt only when it is not current.
Outcome<std::string> download_dubbing_runtime(AppState& state, Host& host);

// Why this build cannot install the tool `id` here (the sentence the screens show in place
// of an install button that could only fail), or none when it can.
std::optional<std::string> install_unavailable_reason(std::string_view id);

// The dubbing runtime's downloads and package list are not pinned in this build.
inline constexpr std::string_view kDubbingRuntimeUnavailable =
    "The dubbing runtime cannot be installed by this build yet: the SHA-256 digests of its downloads and its "
    "package list are not pinned, and nothing is installed unchecked.";
// MKVToolNix's Linux build cannot be unpacked; the distribution's mkvextract is used instead.
// ffsubsync publishes no Linux build; the one the user installs is used from the system.
inline constexpr std::string_view kFfsubsyncLinuxUnavailable =
    "Install ffsubsync with pipx (pipx install ffsubsync), and it is found on the next check.";
inline constexpr std::string_view kMkvtoolnixLinuxUnavailable =
    "MKVToolNix publishes its Linux build only as an AppImage, which cannot be unpacked here: install your "
    "distribution's mkvtoolnix package, and its mkvextract is used from the system.";

// Claims every tool of the folder for the update, stops the dubbing engine for its runtime,
// and removes. Answers "{dependency} has been removed successfully" or one sentence.
Result<std::string> delete_dependency(AppState& state, std::string_view dependency);
// Removes models/ggml-{name}.bin. Answers "Model {name} has been removed successfully" or one sentence.
Result<std::string> delete_model(const AppFolders& folders, std::string_view name);

}  // namespace quillora
