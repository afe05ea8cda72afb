/*
 * Gives the fake programs their shared behaviour: settings read from a comma-separated environment
 * variable, a log of JSON lines, and small readers for WAV and option files. Settings are split
 * again on every query, so there is no state to set up and no order of calls to keep. A missing
 * setting, log path or readable file shows up as a fallback, a skipped log entry or an empty
 * result, not as an exception.
 */
#include "fake_tool.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace fake_tool {

namespace {

// The views point into the environment's own storage, so they must not outlive a change to it. An
// unset variable gives the word "normal", but one set to nothing gives no words.
std::vector<std::string_view> scenario_words() {
  const char* value = std::getenv("QUILLORA_FAKE_SCENARIO");
  std::string_view scenario = value ? value : "normal";
  std::vector<std::string_view> words;
  while (!scenario.empty()) {
    std::size_t comma = scenario.find(',');
    words.push_back(scenario.substr(0, comma));
    if (comma == std::string_view::npos) break;
    scenario.remove_prefix(comma + 1);
  }
  return words;
}

}  // namespace

// Compares whole words: "exit=3" does not count as having "exit".
bool scenario_has(std::string_view word) {
  for (std::string_view each : scenario_words()) {
    if (each == word) return true;
  }
  return false;
}

std::optional<std::string> scenario_value(std::string_view name) {
  for (std::string_view each : scenario_words()) {
    // The size test comes first so that the index stays in range; the '=' test keeps "pace" from
    // matching "pace-ms=10".
    if (each.size() > name.size() && each.starts_with(name) && each[name.size()] == '=') {
      return std::string(each.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

long scenario_number(std::string_view name, long fallback) {
  auto value = scenario_value(name);
  if (!value) return fallback;
  char* end = nullptr;
  long number = std::strtol(value->c_str(), &end, 10);
  // The whole value must parse: "12ms" stops at 'm' and gives the fallback.
  return end && *end == '\0' && !value->empty() ? number : fallback;
}

void log_event(std::string_view tool, std::string_view event, nlohmann::json extra) {
  const char* path = std::getenv("QUILLORA_FAKE_LOG");
  if (!path || !*path) return;
  extra["tool"] = tool;
  extra["event"] = event;
  extra["pid"] = static_cast<long>(getpid());
  extra["pgid"] = static_cast<long>(getpgrp());
  extra["time_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Append mode lets several processes add to one log, and closing on return writes the line out
  // even if the process is killed later.
  std::ofstream out(path, std::ios::app);
  out << extra.dump() << '\n';
}

std::optional<double> wav_16k_mono_seconds(const std::string& path) {
  std::string bytes = read_all(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  // Without the unsigned casts, a byte such as 0x80 in the rate 16000 (80 3E 00 00) would be
  // sign-extended.
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t at = 12;
  bool format_ok = false;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    std::uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 24 <= bytes.size()) {
      format_ok = u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == 16000 && u16(at + 22) == 16;
    } else if (id == "data") {
      if (!format_ok) return std::nullopt;
      std::size_t available = bytes.size() - (at + 8);
      // A header may claim more than the file holds, so only bytes present count: 64000 give 2.0
      // seconds.
      std::size_t data = std::min<std::size_t>(size, available);
      return static_cast<double>(data / 2) / 16000.0;
    }
    // RIFF chunks are padded to even length: a size of 5 advances 14 bytes.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

void sleep_seconds(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no empty line, but blank lines in between are kept.
std::vector<std::string> option_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace fake_tool
