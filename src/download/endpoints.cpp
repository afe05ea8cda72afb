/*
 * Holds the table of outside addresses and turns it into the one Endpoints record of the process.
 * On first use, endpoints() reads the override variable, passes it to make_endpoints and keeps the
 * result. make_endpoints walks kRoles and fills the member each row points to, either from the
 * built-in address or from the override base and the row's key.
 */
#include "download.h"

#include <array>
#include <cstdlib>

#include "core/log.h"

namespace quillora {
namespace {

constexpr std::string_view kOverrideVariable = "QUILLORA_ENDPOINTS_BASE";

// make_endpoints fills only the members listed here, so a member without a row would stay an empty
// string.
const std::array kRoles = {
    EndpointRole{"release-api", &Endpoints::release_api, "https://api.github.com"},
    EndpointRole{"release-downloads", &Endpoints::release_downloads, "https://github.com"},
    EndpointRole{"whisper-releases", &Endpoints::whisper_releases,
                 "https://github.com/ggml-org/whisper.cpp/releases/download"},
    EndpointRole{"whisper-vulkan-releases", &Endpoints::whisper_vulkan_releases,
                 "https://whisper-vulkan.invalid/releases/download"},
    EndpointRole{"ffmpeg-build-site", &Endpoints::ffmpeg_build_site, "https://www.gyan.dev"},
    EndpointRole{"ffmpeg-builds-latest", &Endpoints::ffmpeg_builds_latest,
                 "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest"},
    EndpointRole{"mkvtoolnix", &Endpoints::mkvtoolnix, "https://mkvtoolnix.download"},
    EndpointRole{"sherpa-releases", &Endpoints::sherpa_releases,
                 "https://github.com/k2-fsa/sherpa-onnx/releases/download"},
    EndpointRole{"ytdlp-latest", &Endpoints::ytdlp_latest,
                 "https://github.com/yt-dlp/yt-dlp/releases/latest/download"},
    EndpointRole{"ffsubsync-releases", &Endpoints::ffsubsync_releases,
                 "https://github.com/smacke/ffsubsync/releases/download"},
    EndpointRole{"model-hub", &Endpoints::model_hub, "https://huggingface.co"},
    EndpointRole{"ocr-models", &Endpoints::ocr_models, "https://ocr-models.invalid/releases/download"},
    EndpointRole{"pypi-files", &Endpoints::pypi_files, "https://files.pythonhosted.org"},
    EndpointRole{"python-index", &Endpoints::python_index, "https://pypi.org/simple"},
    EndpointRole{"pytorch-index", &Endpoints::pytorch_index, "https://download.pytorch.org/whl"},
    EndpointRole{"update-manifest", &Endpoints::update_manifest, "https://quillora.invalid"},
    EndpointRole{"youtube-watch", &Endpoints::youtube_watch, "https://www.youtube.com"},
};

bool is_web_address(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// The view points into the environment's own storage, so it has to be copied before the variable
// changes; make_endpoints does so at once. An unset or empty variable is passed over silently, any
// other unusable value is logged.
std::optional<std::string_view> override_from_environment() {
  const char* value = std::getenv(kOverrideVariable.data());
  if (!value || !*value) return std::nullopt;
  if (!is_web_address(value)) {
    logf("download", "{} is not an http:// or https:// address; using the built-in endpoints", kOverrideVariable);
    return std::nullopt;
  }
  logf("download", "Every endpoint points at {}", value);
  return std::string_view(value);
}

}  // namespace

// Reads the environment anew on each call and keeps trailing slashes, unlike the record held by
// endpoints().
std::optional<std::string> endpoints_override_base() {
  const char* value = std::getenv(kOverrideVariable.data());
  if (!value || !is_web_address(value)) return std::nullopt;
  return std::string(value);
}

std::span<const EndpointRole> endpoint_roles() { return kRoles; }

Endpoints make_endpoints(std::optional<std::string_view> base) {
  Endpoints result;
  std::string root;
  // Trailing slashes are dropped so that exactly one separates base and key: a base ending in
  // "8080//" gives "8080/model-hub".
  if (base) {
    root = std::string(*base);
    while (!root.empty() && root.back() == '/') root.pop_back();
  }
  for (const auto& role : kRoles) {
    result.*role.member = base ? root + "/" + std::string(role.key) : std::string(role.default_url);
  }
  return result;
}

const Endpoints& endpoints() {
  // Initialised once, even with several threads calling; later changes to the variable have no
  // effect here.
  static const Endpoints value = make_endpoints(override_from_environment());
  return value;
}

}  // namespace quillora
