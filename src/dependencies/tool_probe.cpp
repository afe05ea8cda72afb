/*
 * Finds out what is installed by running a program for its version line or by reading whisper's
 * marker files. A probe that fails or prints nothing useful gives none rather than an error, so
 * one broken tool does not stop the caller.
 */
#include "dependencies.h"

#include <array>
#include <chrono>

#include "core/process.h"
#include "core/text.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// A version probe that hangs would hold the status screen forever.
constexpr std::chrono::seconds kVersionProbeTimeLimit{30};

struct VariantHint {
  std::string_view word;
  std::string_view variant;
};

// Tested in this order; a version text naming none of them is a CPU build.
constexpr std::array<VariantHint, 3> kVariantHints{{
    {"cuda", "cuda"},
    {"vulkan", "vulkan"},
    {"metal", "metal"},
}};

}  // namespace

std::optional<std::string> first_output_line(std::string_view output) {
  std::string text = lossy_utf8(output);
  std::string_view line = text;
  if (auto newline = line.find('\n'); newline != std::string_view::npos) {
    line = line.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  // Just the first line counts: output that starts with a blank line gives none even if text
  // follows.
  line = trim(line);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::optional<std::string> probe_tool_version(const fs::path& program, std::string_view flag) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = {std::string(flag)};
  spec.stdin_data = std::string();
  spec.capture_stdout = true;
  spec.timeout = kVersionProbeTimeLimit;
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) return std::nullopt;
  return first_output_line(result.stdout_text);
}

std::optional<std::string> read_whisper_variant(const fs::path& install_folder) {
  if (auto variant = read_utf8_file(install_folder / kVariantMarkerFile)) {
    std::string lowered = to_lower_ascii(trim(*variant));
    // A blank variant file is treated like a missing one, so the version text is tried next.
    if (!lowered.empty()) return lowered;
  }
  auto version = read_utf8_file(install_folder / kVersionMarkerFile);
  if (!version) return std::nullopt;
  std::string lowered = to_lower_ascii(*version);
  // Matching is by substring of the lowered text: "v1.8.4 Vulkan" holds "vulkan" and gives that
  // variant. Were two words present, the earlier table row would win.
  for (const VariantHint& hint : kVariantHints) {
    if (lowered.find(hint.word) != std::string::npos) return std::string(hint.variant);
  }
  return std::string("cpu");
}

}  // namespace quillora
