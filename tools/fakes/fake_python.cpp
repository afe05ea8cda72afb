// A stand-in for the dubbing runtime's Python in tests: it logs its arguments, working
// folder and the variables the start check sets, writes error lines and ends as the
// scenario says.
//
// Scenario settings: "stderr-lines=N" (default 0): "import failure line {i}" on standard
// error; "exit=N" (default 0); "segv" dies by SIGSEGV; "sleep=S" sleeps S seconds first.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

nlohmann::json variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  fake_tool::log_event("python", "start",
                       {{"args", args},
                        {"cwd", std::filesystem::current_path(ec).string()},
                        {"HF_HUB_OFFLINE", variable("HF_HUB_OFFLINE")},
                        {"PYTHONIOENCODING", variable("PYTHONIOENCODING")}});
  if (long seconds = fake_tool::scenario_number("sleep", 0); seconds > 0) fake_tool::sleep_seconds(seconds);
  long lines = fake_tool::scenario_number("stderr-lines", 0);
  for (long i = 1; i <= lines; ++i) std::fprintf(stderr, "import failure line %ld\n", i);
  std::fflush(stderr);
  if (fake_tool::scenario_has("segv")) std::raise(SIGSEGV);
  return static_cast<int>(fake_tool::scenario_number("exit", 0));
}
