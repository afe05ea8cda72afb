// A test program that stands where a tool is installed, logs how it was called and runs
// the real tool with the same arguments and streams, acting out a scenario around it.
// Test-only: never built into the program.
//
// Environment:
//   QUILLORA_FAKE_WRAPPED   the real program (required)
//   QUILLORA_FAKE_SCENARIO  "normal", "slow" (after the real program ends, sleeps a minute
//                           before exiting, to be cancelled meanwhile), "delete-idx"
//                           (removes the ".idx" beside each "N:path" output argument
//                           after the real program ends); "delay-ms=N" waits N ms
//                           before it starts the real program
//   QUILLORA_FAKE_LOG       gets {"tool":"wrapper","event":"start","args":[...]} and
//                           {"event":"end","exit_code":N}
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

// The ".idx" files beside the outputs of "N:path" arguments.
std::vector<std::filesystem::path> idx_beside_outputs(int argc, char** argv) {
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto colon = arg.find(':');
    if (colon == std::string::npos || colon == 0 || arg.find_first_not_of("0123456789") != colon) continue;
    paths.push_back(std::filesystem::path(arg.substr(colon + 1)).replace_extension("idx"));
  }
  return paths;
}

int run_wrapped(const char* program, char** argv) {
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    argv[0] = const_cast<char*>(program);
    execv(program, argv);
    std::perror("fake-wrapper: exec");
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  const char* wrapped = std::getenv("QUILLORA_FAKE_WRAPPED");
  if (!wrapped || !*wrapped) {
    std::fprintf(stderr, "fake-wrapper: QUILLORA_FAKE_WRAPPED is not set\n");
    return 64;
  }
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  fake_tool::log_event("wrapper", "start", {{"args", args}});

  if (long delay = fake_tool::scenario_number("delay-ms", 0); delay > 0)
    fake_tool::sleep_seconds(static_cast<double>(delay) / 1000.0);
  std::fflush(nullptr);
  int exit_code = run_wrapped(wrapped, argv);
  if (fake_tool::scenario_has("delete-idx")) {
    for (const auto& idx : idx_beside_outputs(argc, argv)) {
      std::error_code ignored;
      std::filesystem::remove(idx, ignored);
    }
  }
  fake_tool::log_event("wrapper", "end", {{"exit_code", exit_code}});
  if (fake_tool::scenario_has("slow")) fake_tool::sleep_seconds(60);
  return exit_code;
}
