#pragma once
// quillora-cli as a child process for the installer tests: JSON lines in, every output line
// parsed, with its application data under a folder of the test and every endpoint on a
// loopback server.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/fixture_server.h"

namespace quillora::testing {

// Runs the CLI on `input` until it has answered everything; `home` holds HOME and the XDG folders.
std::vector<Json> run_cli_lines(const std::string& input, const std::filesystem::path& home,
                                const FixtureServer& server);
// {"id":..,"cmd":..,"args":..} as one input line.
std::string cli_call(int id, const std::string& command, const Json& args = Json::object());
// The answer line of a call, or null.
Json cli_answer(const std::vector<Json>& lines, int id);
// The payloads of the "download-progress" events.
std::vector<Json> cli_progress(const std::vector<Json>& lines);

}  // namespace quillora::testing
