#pragma once
// Local media for the page's <video> and <audio>: WebKit's media player does not read
// the app scheme, so local files are served over HTTP on 127.0.0.1 only, on a port the
// system chooses, each URL carrying a random token made for this run:
//
//   http://127.0.0.1:<port>/<token>/<the file's absolute path, percent-encoded>
//
// Only files that PathAccess allows are served; byte ranges are answered with 206.
// The server runs on the GLib main loop of the thread that starts it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/path_access.h"

namespace quillora {

// The URL of a file under a base "http://127.0.0.1:<port>/<token>".
std::string media_url(std::string_view base, const std::filesystem::path& file);

// The file a request path ("/<token>/home/me/clip.mp4", still percent-encoded) names,
// or the sentence that refuses it (wrong or missing token, bad encoding, not absolute).
Result<std::filesystem::path> media_request_file(std::string_view request_path, std::string_view token);

// The Content-Type for a media file, by its extension ("application/octet-stream" for
// unknown ones).
std::string_view media_mime_type(const std::filesystem::path& file);

// 32 hexadecimal digits from the system's random source.
Result<std::string> random_token();

class MediaServer {
 public:
  // Listens on 127.0.0.1 at a free port. `access` must outlive the server.
  static Result<std::unique_ptr<MediaServer>> start(const PathAccess& access);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>/<token>"
  const std::string& base_url() const;

  struct Impl;

 private:
  explicit MediaServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora
