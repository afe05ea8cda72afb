#pragma once
// What the installer tests share: an application-data folder of their own, the shared
// state, a recording host, and a loopback server that every endpoint points at.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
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
#include "types.h"

namespace quillora::testing {

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { state.folders = folder_.folders(); }

  std::filesystem::path app_data() const { return *folder_.folders().data_dir(); }

  // The "download-progress" payloads of one download key, in order.
  std::vector<Json> progress(std::string_view dependency) const { return download_progress(host, dependency); }

  // The statuses of those payloads with their messages ("downloading: Connecting ..."),
  // byte-progress events left out.
  std::vector<std::string> stages(std::string_view dependency) const {
    return download_stages(host, dependency, StageLine::StatusMessage);
  }

  TempAppFolder folder_;
  AppState state;
  RecordingHost host;
  FixtureServer server;
  Endpoints endpoints = make_endpoints(server.url(""));
};

}  // namespace quillora::testing
