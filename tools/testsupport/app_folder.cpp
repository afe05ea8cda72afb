/*
 * Lays out one test's folders under a temporary root and describes the same layout to a child
 * program through environment variables.
 */
#include "testsupport/app_folder.h"

namespace quillora::testing {

// dir_ is declared before folders_, so the root exists when data() and cache() are called here.
TempAppFolder::TempAppFolder() : folders_(data(), cache()) {}

std::filesystem::path TempAppFolder::data() const { return dir_.path() / "data" / kAppIdentifier; }

std::filesystem::path TempAppFolder::cache() const { return dir_.path() / "cache" / kAppIdentifier; }

// The XDG values stop above kAppIdentifier, which data() and cache() append.
std::map<std::string, std::string> TempAppFolder::environment() const {
  return {{"HOME", (dir_.path() / "home").string()},
          {"XDG_DATA_HOME", (dir_.path() / "data").string()},
          {"XDG_CACHE_HOME", (dir_.path() / "cache").string()}};
}

CliOptions TempAppFolder::cli_options(const FixtureServer* server) const {
  CliOptions options;
  options.env = environment();
  if (server) options.env["QUILLORA_ENDPOINTS_BASE"] = server->url("");
  return options;
}

}  // namespace quillora::testing
