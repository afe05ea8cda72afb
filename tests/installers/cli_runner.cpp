/*
 * Starts the CLI with its home, data and cache folders under one test folder and its endpoints on
 * the test's server, then filters the parsed output.
 */
#include "cli_runner.h"

#include <gtest/gtest.h>

namespace quillora::testing {

namespace fs = std::filesystem;

std::vector<Json> run_cli_lines(const std::string& input, const fs::path& home, const FixtureServer& server) {
  CliOptions options = cli_home(home);
  options.env.insert({{"XDG_DATA_HOME", (home / "data").string()},
                      {"XDG_CACHE_HOME", (home / "cache").string()},
                      {"QUILLORA_ENDPOINTS_BASE", server.url("")}});
  CliRun run = run_cli(input, options);
  // A failed exit marks the test as failed but still returns the lines.
  EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
  return run.lines;
}

std::vector<Json> cli_progress(const std::vector<Json>& lines) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    // The is_object test comes first because value() throws on other JSON types.
    if (line.is_object() && line.value("event", "") == "download-progress") events.push_back(line["payload"]);
  }
  return events;
}

}  // namespace quillora::testing
