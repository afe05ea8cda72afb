// Which tools this build can install here, and why not where it cannot: the screens show
// that sentence in place of an install button that could only fail.
#include <fmt/format.h>

#include <algorithm>

#include "dependencies.h"
#include "dependencies/installers.h"
#include "dependencies/installers/ffsubsync.h"
#include "dependencies/installers/mkvextract.h"
#include "dependencies/installers/platform.h"
#include "dependencies/installers/sherpa_bundles.h"
#include "dependencies/installers/whisper.h"
#include "download.h"

namespace quillora {
namespace {

// Ties a tool id to the bundle whose download sources decide whether that tool can be installed.
struct BundleTool {
  std::string_view id;
  SherpaBundle bundle;
};

constexpr BundleTool kBundleTools[] = {
    {"parakeet", SherpaBundle::Parakeet},
    {"qwen3asr", SherpaBundle::Qwen3Asr},
    {"diarization", SherpaBundle::Diarization},
};

// Either kind will do: a pinned digest, or the address of a checksum list to read one from.
bool has_digest(const BundleFile& file) { return !file.digest.pinned.empty() || !file.digest.checksums_url.empty(); }

std::optional<std::string> bundle_reason(const ToolEntry& row, SherpaBundle bundle) {
  BundleSources sources = sherpa_bundle_sources(bundle, endpoints(), this_release_platform());
  // A single file without either kind of digest makes the whole tool unavailable.
  if (std::ranges::all_of(sources.files, has_digest)) return std::nullopt;
  return fmt::format(
      "{} cannot be installed by this build yet: the SHA-256 digests of its sherpa-onnx downloads are not "
      "pinned, and nothing is installed unchecked.",
      row.title);
}

}  // namespace

// Tries the bundle table first, then the tools with a rule of their own; a known tool that matches
// neither counts as installable. An unknown id gives none as well, so that answer does not prove
// that the tool exists.
std::optional<std::string> install_unavailable_reason(std::string_view id) {
  const ToolEntry* row = lookup_tool(id);
  if (!row) return std::nullopt;
  for (const BundleTool& tool : kBundleTools) {
    if (tool.id == id) return bundle_reason(*row, tool.bundle);
  }
  if (id == "whisper") {
    auto source = shipped_whisper_source();
    // The error of the source lookup is itself the sentence to show.
    if (!source) return source.error();
    return std::nullopt;
  }
  if (id == "dubbing-runtime") return std::string(kDubbingRuntimeUnavailable);
  // Having no source for the running platform is what makes this tool unavailable, as for
  // mkvextract below.
  if (id == "ffsubsync" && !ffsubsync_source(endpoints(), this_release_platform())) {
    return std::string(kFfsubsyncLinuxUnavailable);
  }
  if (id == "mkvextract" && !mkvtoolnix_source(endpoints(), this_release_platform())) {
    return std::string(kMkvtoolnixLinuxUnavailable);
  }
  return std::nullopt;
}

}  // namespace quillora
