// A stand-in for the package installer uv in tests: it logs its arguments, working folder
// and environment, writes lines to its two output streams in turn, and ends as the
// scenario says.
//
// Scenario settings: "lines=N" (default 4): "line {i} on stdout" and "line {i} on stderr"
// in turn, each flushed; "no-space" adds uv's disk-full error line; "exit=N" (default 0);
// "sleep=S" sleeps S seconds before ending (the run is meant to be killed meanwhile).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_tool.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  nlohmann::json env = nlohmann::json::object();
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  fake_tool::log_event("uv", "start", {{"args", args}, {"cwd", std::filesystem::current_path(ec).string()}, {"env", env}});

  long lines = fake_tool::scenario_number("lines", 4);
  for (long i = 1; i <= lines; ++i) {
    if (i % 2 == 1) {
      std::printf("line %ld on stdout\n", i);
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "line %ld on stderr\n", i);
      std::fflush(stderr);
    }
  }
  if (fake_tool::scenario_has("no-space")) {
    std::fprintf(stderr, "error: Failed to write to the cache: No space left on device (os error 28)\n");
  }
  if (long seconds = fake_tool::scenario_number("sleep", 0); seconds > 0) fake_tool::sleep_seconds(seconds);
  fake_tool::log_event("uv", "end");
  return static_cast<int>(fake_tool::scenario_number("exit", 0));
}
