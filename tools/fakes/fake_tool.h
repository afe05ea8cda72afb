#pragma once
// Shared pieces of the test doubles that stand in for whisper.cpp, sherpa-onnx and FFmpeg:
// the scenario they act out, the log of their runs, and the WAV files they are given.
// Test-only: never built into the program.
//
// Environment:
//   QUILLORA_FAKE_SCENARIO  words separated by commas: "normal" (default), "fail",
//                           "gpu-failure", "slow", "silent", "vulkan-devices", and
//                           settings written "name=value" (each fake lists its own)
//   QUILLORA_FAKE_LOG       a file that gets one JSON line per start and end of a run
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake_tool {

bool scenario_has(std::string_view word);

// The value of a scenario word "name=value", or none when there is no such word.
std::optional<std::string> scenario_value(std::string_view name);
// The same read as a whole number; `fallback` when it is missing or not a number.
long scenario_number(std::string_view name, long fallback);

// Appends {"tool","event","pid","pgid","time_ms", ...extra} to the log file, if one is set.
void log_event(std::string_view tool, std::string_view event, nlohmann::json extra = nlohmann::json::object());

// Seconds of a 16 kHz mono 16-bit WAV file; none when the file is not one.
std::optional<double> wav_16k_mono_seconds(const std::string& path);

// Sleeps in small steps for `seconds` (the run is meant to be killed meanwhile).
void sleep_seconds(double seconds);

std::string read_all(const std::string& path);

// The lines of an option file, without their line ends.
std::vector<std::string> option_lines(const std::string& text);

}  // namespace fake_tool
