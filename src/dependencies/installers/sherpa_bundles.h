#pragma once
// The installers of the tools that run on the sherpa-onnx speech runtime: the Parakeet
// and Qwen3-ASR speech engines and speaker detection. Each fetches three files (the
// runtime archive, a model archive and a single model file), each checked against its
// SHA-256, unpacks them into the staging folder, checks that the install is complete,
// writes "version.txt" and swaps the folder in.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dependencies/installers.h"
#include "download.h"
#include "dependencies/installers/fetch.h"
#include "dependencies/installers/platform.h"

namespace quillora {

struct AppState;
class Host;

enum class SherpaBundle { Parakeet, Qwen3Asr, Diarization };

// One fetched file: its address and where its expected digest comes from.
struct BundleFile {
  std::string url;
  ArchiveDigest digest;
};

// Where a bundle's three files come from, in download order: the runtime archive, then
// (engines) the voice-activity model and the model archive, or (speaker detection) the
// segmentation archive and the voice-print model.
struct BundleSources {
  std::string runtime_name;  // the runtime archive's top folder
  std::array<BundleFile, 3> files;
};

// The sherpa-onnx release and the runtime build of the platform: Windows
// "sherpa-onnx-v2.0.0-win-x64-shared-MD-Release-no-tts", Linux "sherpa-onnx-v2.0.0-linux-x64-shared".
inline constexpr std::string_view kSherpaRelease = "2.0.0";
std::string sherpa_runtime_name(ReleasePlatform platform);

BundleSources sherpa_bundle_sources(SherpaBundle bundle, const Endpoints& endpoints, ReleasePlatform platform);

// The model-archive members an engine needs ("model/" + the member) for an entry path below
// the archive's top folder; none for every other entry.
std::optional<std::string> sherpa_model_archive_member(SherpaBundle engine, std::string_view entry);
// "model.onnx" as "model/segmentation.onnx" and "LICENSE" as "model/segmentation-LICENSE.txt".
std::optional<std::string> segmentation_archive_member(std::string_view entry);

// The "version.txt" text of a bundle.
std::string sherpa_engine_version_label(SherpaBundle bundle);

// The whole install of any of the three bundles (speaker detection runs the same steps with
// its own files, ranges and texts); answers "{name} installed successfully" or one sentence.
Outcome<std::string> install_sherpa_engine(AppState& state, Host& host, SherpaBundle bundle,
                                          const BundleSources& sources);

}  // namespace quillora
