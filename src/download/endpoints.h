#pragma once
// Every outside address the tool manager talks to, in one record. Each is a base URL
// without a trailing "/"; the installers add the paths of the files they fetch.
//
// The environment variable QUILLORA_ENDPOINTS_BASE, when set to an http:// or https://
// address, points every role at that base followed by "/" and the role's key
// ("http://127.0.0.1:8080/model-hub" ...), so tests serve all of them from one loopback
// server. docs/endpoints.md lists the roles.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

struct Endpoints {
  std::string release_api;          // the code-hosting service's release API
  std::string release_downloads;    // the code-hosting service's release downloads
  std::string whisper_releases;     // whisper.cpp releases ("{tag}/{asset}")
  std::string whisper_vulkan_releases;  // the Vulkan build of whisper.cpp ("{tag}/{asset}")
  std::string ffmpeg_build_site;    // the Windows FFmpeg build site
  std::string ffmpeg_builds_latest; // the FFmpeg build project's "latest" release ("{asset}")
  std::string mkvtoolnix;           // the MKVToolNix vendor's site (feed and downloads)
  std::string sherpa_releases;      // sherpa-onnx release downloads ("{tag}/{asset}")
  std::string ytdlp_latest;         // yt-dlp's newest-release downloads ("{asset}")
  std::string ffsubsync_releases;   // ffsubsync release downloads ("{tag}/{asset}")
  std::string model_hub;            // the model hub
  std::string ocr_models;           // the release location of the OCR model files
  std::string pypi_files;           // the Python package index's file host
  std::string python_index;         // the Python package index
  std::string pytorch_index;        // the PyTorch wheel index
  std::string update_manifest;      // the maker's update site ("/latest.json")
};

// One role: its key (used with the override) and the member it fills.
struct EndpointRole {
  std::string_view key;
  std::string Endpoints::*member;
  std::string_view default_url;
};

// Every role, in the order of the record.
std::span<const EndpointRole> endpoint_roles();

// The built-in addresses, or every role under `base` when one is given.
Endpoints make_endpoints(std::optional<std::string_view> base);

// The endpoints of this process, read from the environment once on first use.
const Endpoints& endpoints();

}  // namespace quillora
