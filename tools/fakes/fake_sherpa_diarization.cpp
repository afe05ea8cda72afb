// A stand-in for sherpa-onnx-offline-speaker-diarization in tests: it takes the real
// program's two arguments (an option file and a 16 kHz mono WAV file, both relative to its
// working folder), checks the options and model files a diarization relies on, logs the
// run, and prints turn lines ("{start} -- {end} speaker_{id}") and progress lines
// ("progress {n}%") on both streams as the scenario says.
//
// Scenario words: "normal" (default: four turns with the ids 1, 0, 1 and 4, out of order,
// split over both streams, between rising progress lines), "silent" (progress and other
// lines, no turn), "fail" (20 diagnostic lines, then exit code 1), "slow" (sleeps 30 s
// after the first progress line).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

using fake_tool::scenario_has;

void out(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void err(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

// The option lines the real program needs: both models (which must exist, relative to the
// working folder), both thread counts, and a clustering line.
bool options_usable(const std::vector<std::string>& options) {
  bool clustering = false;
  int models = 0, threads = 0;
  for (const auto& line : options) {
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "--segmentation.pyannote-model" || key == "--embedding.model") {
      if (!std::filesystem::is_regular_file(value)) {
        std::fprintf(stderr, "Model file %s does not exist\n", value.c_str());
        return false;
      }
      ++models;
    }
    if (key == "--segmentation.num-threads" || key == "--embedding.num-threads")
      threads += std::atoi(value.c_str()) > 0;
    if (key == "--clustering.num-clusters" || key == "--clustering.cluster-threshold") clustering = true;
  }
  if (models != 2 || threads != 2 || !clustering) {
    err("Incomplete options: both models, both thread counts and a clustering option are needed");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  nlohmann::json logged = {{"args", args}, {"cwd", std::filesystem::current_path(ec).string()}};
  if (args.size() != 2 || args[0].rfind("--config=", 0) != 0) {
    err("usage: sherpa-onnx-offline-speaker-diarization --config=FILE input.wav");
    return 2;
  }
  std::string config = args[0].substr(9);
  std::vector<std::string> options = fake_tool::option_lines(fake_tool::read_all(config));
  logged["options"] = options;
  logged["config_bytes"] = fake_tool::read_all(config);
  auto seconds = fake_tool::wav_16k_mono_seconds(args[1]);
  logged["wav_seconds"] = seconds ? nlohmann::json(*seconds) : nlohmann::json(nullptr);
  fake_tool::log_event("diarization", "start", logged);
  if (!options_usable(options)) return 3;
  if (!seconds) {
    std::fprintf(stderr, "Failed to read '%s' as 16 kHz mono 16-bit audio\n", args[1].c_str());
    return 1;
  }

  err("Started");
  if (scenario_has("fail")) {
    for (int i = 1; i <= 20; ++i) std::fprintf(stderr, "diagnostic line %d\n", i);
    return 1;
  }
  out("progress 12.5%");
  if (scenario_has("slow")) fake_tool::sleep_seconds(30);
  if (scenario_has("silent")) {
    err("progress 60%");
    out("Clustering found nothing to cluster");
    out("progress 100%");
    fake_tool::log_event("diarization", "end");
    return 0;
  }
  out("2.600 -- 4.000 speaker_1");
  err("progress 42.7%");
  err("1.200 -- 3.000 speaker_0");
  out("progress 70%");
  out("0.000 -- 2.500 speaker_1");
  err("4.500 -- 5.000 speaker_4");
  err("progress 100%");
  out("Elapsed seconds: 0.1");
  fake_tool::log_event("diarization", "end");
  return 0;
}
