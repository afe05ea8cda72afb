#include "cli_runner.h"

#include <gtest/gtest.h>

#include "core/process.h"

namespace quillora::testing {

namespace fs = std::filesystem;

std::vector<Json> run_cli_lines(const std::string& input, const fs::path& home, const FixtureServer& server) {
  ProcessSpec spec;
  spec.program = fs::path(QUILLORA_BINARY_DIR) / "quillora-cli";
  spec.env_set = {{"HOME", home.string()},
                  {"XDG_DATA_HOME", (home / "data").string()},
                  {"XDG_CACHE_HOME", (home / "cache").string()},
                  {"QUILLORA_ENDPOINTS_BASE", server.url("")}};
  spec.stdin_data = input;
  spec.capture_stdout = true;
  spec.timeout = std::chrono::seconds(60);
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.succeeded()) << result.stderr_tail_text();
  std::vector<Json> lines;
  const std::string& out = result.stdout_text;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    auto line = parse_json(std::string_view(out).substr(start, end - start));
    lines.push_back(line ? *line : Json("<unparsable>"));
    start = end + 1;
  }
  return lines;
}

std::string cli_call(int id, const std::string& command, const Json& args) {
  Json call;
  call["id"] = id;
  call["cmd"] = command;
  call["args"] = args;
  return json_text(call) + "\n";
}

Json cli_answer(const std::vector<Json>& lines, int id) {
  for (const Json& line : lines) {
    if (line.is_object() && line.value("id", -1) == id) return line;
  }
  return nullptr;
}

std::vector<Json> cli_progress(const std::vector<Json>& lines) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.is_object() && line.value("event", "") == "download-progress") events.push_back(line["payload"]);
  }
  return events;
}

}  // namespace quillora::testing
