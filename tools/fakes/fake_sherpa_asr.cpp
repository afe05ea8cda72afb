// A stand-in for sherpa-onnx-vad-with-offline-asr in tests: it takes the real program's
// two arguments (an option file and a WAV file, both relative to its working folder),
// checks the options and model files a transcription relies on, and prints the program's
// result lines ("{start} -- {end}: {text}", times within the given file) as the scenario
// says.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

using fake_tool::scenario_has;

const char* const kWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};

// The chunk index from the option file's name "{stem}_p{index}.cfg".
int chunk_index(const std::string& config) {
  std::string stem = std::filesystem::path(config).stem().string();
  std::size_t at = stem.rfind("_p");
  if (at == std::string::npos) return 0;
  return std::atoi(stem.c_str() + at + 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  nlohmann::json logged = {{"args", args}, {"cwd", std::filesystem::current_path(ec).string()}};
  if (args.size() != 2 || args[0].rfind("--config=", 0) != 0) {
    std::fprintf(stderr, "usage: sherpa-onnx-vad-with-offline-asr --config=FILE input.wav\n");
    return 2;
  }
  std::string config = args[0].substr(9);
  std::vector<std::string> options = fake_tool::option_lines(fake_tool::read_all(config));
  int threads = 0;
  for (const auto& line : options) {
    if (line.rfind("--num-threads=", 0) == 0) threads = std::atoi(line.c_str() + 14);
    std::size_t model = line.find("=model/");
    if (model != std::string::npos && !std::filesystem::exists(line.substr(model + 1))) {
      std::fprintf(stderr, "Model file %s does not exist\n", line.substr(model + 1).c_str());
      return 3;
    }
  }
  if (threads <= 0) {
    std::fprintf(stderr, "Please provide --num-threads\n");
    return 2;
  }
  auto seconds = fake_tool::wav_16k_mono_seconds(args[1]);
  if (!seconds) {
    std::fprintf(stderr, "Failed to read '%s'\n", args[1].c_str());
    return 1;
  }
  int index = chunk_index(config);
  logged["chunk_index"] = index;
  logged["chunk_seconds"] = *seconds;
  logged["threads"] = threads;
  logged["options"] = options;
  fake_tool::log_event("sherpa", "start", logged);

  std::fprintf(stderr, "Started! Number of threads: %d\n", threads);
  std::fflush(stderr);
  if (scenario_has("fail")) {
    for (int i = 1; i <= 20; ++i) std::fprintf(stderr, "diagnostic line %d\n", i);
    return 1;
  }
  fake_tool::sleep_seconds(0.4);  // long enough for parallel runs to overlap visibly
  const char* word = kWords[index % 8];
  if (!scenario_has("silent")) {
    std::printf("0.500 -- 2.000: %s opens this chunk.\n", word);
    std::fflush(stdout);
    if (scenario_has("slow")) fake_tool::sleep_seconds(30);
    if (*seconds > 6) std::printf("%.3f -- %.3f: %s closes it here.\n", *seconds - 4, *seconds - 1, word);
  }
  std::fprintf(stderr, "Elapsed seconds: 0.400\n");
  fake_tool::log_event("sherpa", "end", {{"chunk_index", index}});
  return 0;
}
