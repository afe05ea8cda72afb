// A stand-in for the whisper.cpp command-line program in tests: it takes the real
// program's arguments, checks the ones a transcription relies on, prints whisper.cpp's
// segment and progress lines and writes "{-of}.srt", as the scenario says.
//
// With "-nt" (plain text, as live phrases run it) it checks the WAV instead and prints the
// lines of QUILLORA_FAKE_TEXT ("\n" between lines; " Hello there." when unset) on standard
// output, after "delay-ms=N" milliseconds when the scenario says so (a long one hangs);
// scenario "fail" exits 3 with two lines on standard error.
//
// A file run's cues are three built-in lines, or the lines of QUILLORA_FAKE_CUES when it is set
// ("\n" between lines), spread evenly over the recording.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

using fake_tool::scenario_has;

std::string timestamp(double seconds, char separator) {
  long ms = static_cast<long>(seconds * 1000.0 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld%c%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                separator, ms % 1000);
  return text;
}

int usage_error(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 2;
}

void print_help() {
  if (scenario_has("vulkan-devices")) {
    std::printf("ggml_vulkan: Found 2 Vulkan devices:\n");
    std::printf("ggml_vulkan: 0 = Intel(R) UHD Graphics 770 (Intel Corporation) | uma: 1 | fp16: 1\n");
    std::printf("ggml_vulkan: 1 = NVIDIA GeForce RTX 3060 (NVIDIA) | uma: 0 | fp16: 1\n");
  }
  std::fprintf(stderr, "\nusage: whisper-cli [options] file0 file1 ...\n");
}

// True for the first "--help" run of this copy of the program: it leaves a marker beside itself.
bool first_help_of_this_copy() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return true;
  std::string marker(self, static_cast<std::size_t>(length));
  marker = marker.substr(0, marker.rfind('/') + 1) + "help-was-asked";
  int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The plain-text run of a live phrase.
int plain_text_run(std::map<std::string, std::string>& values) {
  if (access(values["-m"].c_str(), R_OK) != 0) {
    std::fprintf(stderr, "whisper_init_from_file_with_params_no_state: failed to open '%s'\n", values["-m"].c_str());
    return 1;
  }
  if (!fake_tool::wav_16k_mono_seconds(values["-f"])) {
    std::fprintf(stderr, "error: failed to read WAV file '%s'\n", values["-f"].c_str());
    return 1;
  }
  fake_tool::sleep_seconds(static_cast<double>(fake_tool::scenario_number("delay-ms", 0)) / 1000.0);
  if (scenario_has("fail")) {
    std::fprintf(stderr, "whisper_full_with_state: failed to encode\nmain: failed to process audio\n");
    return 3;
  }
  const char* text = std::getenv("QUILLORA_FAKE_TEXT");
  std::printf("%s\n", text ? text : " Hello there.");
  fake_tool::log_event("whisper", "end");
  return 0;
}

// The texts of a file run's cues.
std::vector<std::string> cue_texts() {
  const char* given = std::getenv("QUILLORA_FAKE_CUES");
  if (!given || !*given) {
    return {"<i>Hello from the   test recogniser.</i>", "This is the second cue.", "And here the last one ends."};
  }
  std::vector<std::string> lines;
  std::string text(given);
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  nlohmann::json logged = {{"args", args}};
  if (const char* devices = std::getenv("GGML_VK_VISIBLE_DEVICES")) logged["GGML_VK_VISIBLE_DEVICES"] = devices;
  fake_tool::log_event("whisper", "start", logged);
  if (args.size() == 1 && args[0] == "--help") {
    // A device listing that hangs the first time, as a stuck graphics driver can.
    if (scenario_has("slow-first-help") && first_help_of_this_copy()) fake_tool::sleep_seconds(30);
    print_help();
    return 0;
  }

  std::map<std::string, std::string> values;
  bool on_cpu = false;
  bool srt = false;
  bool plain_text = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-ng") on_cpu = true;
    else if (a == "-osrt") srt = true;
    else if (a == "-nt") plain_text = true;
    else if (a == "-pp" || a == "-sow" || a == "--vad" || a == "-np") continue;
    else if (i + 1 < args.size()) values[a] = args[++i];
    else return usage_error("unknown argument: " + a);
  }
  if (plain_text) {
    for (const char* required : {"-m", "-l", "-f", "-t"}) {
      if (!values.count(required)) return usage_error(std::string("missing ") + required);
    }
    return plain_text_run(values);
  }
  for (const char* required : {"-m", "-l", "-f", "-of", "-t"}) {
    if (!values.count(required)) return usage_error(std::string("missing ") + required);
  }
  if (!srt) return usage_error("no output format");
  if (access(values["-m"].c_str(), R_OK) != 0) {
    std::fprintf(stderr, "whisper_init_from_file_with_params_no_state: failed to open '%s'\n", values["-m"].c_str());
    return 1;
  }
  auto seconds = fake_tool::wav_16k_mono_seconds(values["-f"]);
  if (!seconds) {
    std::fprintf(stderr, "error: failed to read WAV file '%s'\n", values["-f"].c_str());
    return 1;
  }

  std::fprintf(stderr, "whisper_init_from_file_with_params_no_state: loading model from '%s'\n", values["-m"].c_str());
  if (!on_cpu && scenario_has("gpu-failure")) {
    std::fprintf(stderr, "ggml_vulkan: Failed to initialize Vulkan: ErrorInitializationFailed\n");
    std::fprintf(stderr, "whisper_backend_init_gpu: no GPU found, falling back to CPU\n");
  }
  std::fflush(stderr);
  if (scenario_has("fail")) {
    std::printf("main: processing '%s' (%s threads)\n", values["-f"].c_str(), values["-t"].c_str());
    std::fprintf(stderr, "whisper_full_with_state: failed to encode\n");
    std::fprintf(stderr, "main: failed to process audio\n");
    return 10;
  }

  const double total = *seconds;
  const std::vector<std::string> texts = cue_texts();
  std::string srt_text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    double start = total * static_cast<double>(i) / texts.size();
    double end = total * static_cast<double>(i + 1) / texts.size();
    std::printf("[%s --> %s]  %s\n", timestamp(start, '.').c_str(), timestamp(end, '.').c_str(), texts[i].c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "whisper_print_progress_callback: progress = %3d%%\n",
                 static_cast<int>(100 * (i + 1) / texts.size()));
    std::fflush(stderr);
    srt_text += std::to_string(i + 1) + "\n" + timestamp(start, ',') + " --> " + timestamp(end, ',') + "\n" +
                texts[i] + "\n\n";
    if (scenario_has("slow")) fake_tool::sleep_seconds(30);
  }
  std::ofstream(values["-of"] + ".srt", std::ios::binary) << srt_text;
  fake_tool::log_event("whisper", "end");
  return 0;
}
