#pragma once
// quillora-cli as a child process for the installer tests: JSON lines in, every output line
// parsed, with its application data under a folder of the test and every endpoint on a
// loopback server. cli_call and cli_answer come with testsupport/cli_runner.h.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/fixture_server.h"

namespace quillora::testing {

// Runs the CLI on `input` until it has answered everything; `home` holds HOME and the XDG folders.
std::vector<Json> run_cli_lines(const std::string& input, const std::filesystem::path& home,
                                const FixtureServer& server);
// The payloads of the "download-progress" events.
std::vector<Json> cli_progress(const std::vector<Json>& lines);

}  // namespace quillora::testing
