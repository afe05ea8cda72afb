#pragma once
// What the tests of the sherpa-onnx, yt-dlp, ffsubsync and MKVToolNix installers share: an
// application-data folder that quillora-cli can be pointed at too, the shared state, a
// host that records events and can act on one, and a loopback server for every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "download.h"
#include "paths.h"
#include "testsupport/app_folder.h"
#include "testsupport/download_events.h"
#include "testsupport/fixture_server.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora::testing {

// Records every event and calls the hook after recording it (from the installer's thread).
class HookedHost : public RecordingHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    RecordingHost::emit(event, payload);
    if (hook) hook(event, payload);
  }
  std::function<void(std::string_view, const Json&)> hook;
};

inline std::string sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

// A shell script that prints `output` and ends, padded with a comment to `size` bytes.
inline std::string script(std::string_view body, std::size_t size = 0) {
  std::string text = "#!/bin/sh\n" + std::string(body) + "\nexit 0\n";
  if (text.size() < size) text += "#" + std::string(size - text.size() - 1, 'x');
  return text;
}

class ProgramInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { state.folders = folder_.folders(); }

  std::filesystem::path app_data() const { return *folder_.folders().data_dir(); }
  std::filesystem::path binaries(std::string_view folder) const { return app_data() / "binaries" / folder; }
  std::filesystem::path temp_folder() const { return app_data() / "temp"; }

  // Serves `bytes` at `path` and answers its address.
  std::string serve(const std::string& path, std::string bytes) {
    server.route(path, FixtureResponse{.body = std::move(bytes)});
    return server.url(path);
  }

  std::vector<Json> progress(std::string_view dependency) const { return download_progress(host, dependency); }
  // The stage events as "status percentage: message", byte progress left out.
  std::vector<std::string> stages(std::string_view dependency) const {
    return download_stages(host, dependency, StageLine::StatusPercentageMessage);
  }
  void expect_monotone(std::string_view dependency) const {
    int last = -1;
    for (const Json& payload : progress(dependency)) {
      int now = payload.value("percentage", -1);
      EXPECT_GE(now, last) << payload.dump();
      last = now;
    }
  }
  // Cancels the download `key` once the request for `path` has reached the server.
  void cancel_when_requested(const std::string& path, std::string key) {
    canceller_ = std::jthread([this, path, key = std::move(key)] {
      for (int i = 0; i < 1000; ++i) {
        for (const auto& request : server.requests()) {
          if (request.path == path) {
            cancel_download(state, key);
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  TempAppFolder folder_;
  TempDir work_;
  AppState state;
  HookedHost host;
  FixtureServer server;
  std::jthread canceller_;
};

}  // namespace quillora::testing
