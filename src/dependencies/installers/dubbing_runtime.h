#pragma once
// The installer of the dubbing runtime: the voice model files that are missing or stale,
// and, when the installed runtime is not current, a new runtime built in the staging
// folder from three archives, checked to start, and swapped in.
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "dependencies.h"
#include "dependencies/dubbing_runtime.h"
#include "dependencies/installers/fetch.h"
#include "download.h"

namespace quillora {

struct AppState;
class Host;

// One of the runtime's three archives: its address, its expected digest, the scratch file
// it goes to and the label of its download.
struct RuntimeArchive {
  std::string url;
  ArchiveDigest digest;
  std::string file_name;  // in "temp": "dubbing_python.tar.gz" ...
  std::string label;      // "Python (about 49 MB)" ...
};

// Where the runtime comes from, and what the install checks it against.
struct DubbingRuntimeSources {
  RuntimeArchive python;
  RuntimeArchive uv;
  RuntimeArchive chatterbox;
  std::string chatterbox_commit;
};

// The build's sources under the endpoints' release downloads, with the pinned digests.
DubbingRuntimeSources dubbing_runtime_sources(const Endpoints& endpoints);

// What the install works with; the defaults are the build's. Tests give a small voice
// model table, a loader that answers for the CUDA library, and a shorter start-check limit.
struct DubbingRuntimeSetup {
  DubbingRuntimeSources sources;
  std::string model_hub;  // the address the voice model files' sources are under
  std::vector<VoiceModelFile> voice_models;
  LibraryProbe cuda_probe = system_library_loads;
  std::chrono::milliseconds check_limit = kRuntimeCheckLimit;
};
DubbingRuntimeSetup default_dubbing_runtime_setup();

// `download_dubbing_runtime` with the given setup.
Outcome<std::string> install_dubbing_runtime(AppState& state, Host& host, const DubbingRuntimeSetup& setup);

// The percentage of a runtime step position on the 0 to 62 scale within base..95.
std::uint32_t runtime_step_percentage(std::uint32_t base, std::uint32_t position);

// The progress ranges of voice model downloads: 0..top shared out by the files' sizes.
std::vector<DownloadProgressRange> voice_model_ranges(std::span<const VoiceModelFile> rows, std::uint32_t top);

}  // namespace quillora
