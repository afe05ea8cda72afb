#pragma once
// One temporary application folder for a test: the application-data folder and the cache
// folder of the program under a fresh temporary folder, removed at the end. Code running
// in the test's own process receives them as AppFolders (folders(), or state() whose
// AppState carries them); a quillora-cli child finds them through its environment
// (environment(), or cli_options()).
#include <filesystem>
#include <map>
#include <string>

#include "paths.h"
#include "testsupport/cli_runner.h"
#include "testsupport/fixture_server.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

class TempAppFolder {
 public:
  TempAppFolder();

  // The temporary folder that holds everything.
  const std::filesystem::path& root() const { return dir_.path(); }
  // "{root}/data/nl.ferrow.QuilloraApp" and "{root}/cache/nl.ferrow.QuilloraApp".
  std::filesystem::path data() const;
  std::filesystem::path cache() const;
  // Folders of the application-data folder ("binaries", "models", "temp" ...), not created.
  std::filesystem::path data_path(const std::string& relative) const { return data() / relative; }

  const AppFolders& folders() const { return folders_; }

  // XDG_DATA_HOME and XDG_CACHE_HOME for a child program, so it uses these folders, and a
  // HOME of its own under the root.
  std::map<std::string, std::string> environment() const;
  // quillora-cli options with that environment and, when given, every outside endpoint
  // on the loopback server.
  CliOptions cli_options(const FixtureServer* server = nullptr) const;

 private:
  TempDir dir_;
  AppFolders folders_;
};

}  // namespace quillora::testing
