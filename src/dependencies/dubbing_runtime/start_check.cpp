// The start check of a staged runtime: its Python imports the engine's packages.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/process.h"
#include "core/text.h"
#include "dependencies/dubbing_runtime.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToolId = "dubbing-runtime";
// An import that fails raises an uncaught exception, which makes Python exit with 1. With "-c",
// sys.argv[0] is "-c" itself, so the variant passed after the program is sys.argv[1]. CUDA is only
// asked about for "cuda"; a "cpu" runtime passes without it.
constexpr std::string_view kCheckProgram =
    "import sys\n"
    "import torch, demucs, chatterbox, perth\n"
    "if perth.PerthImplicitWatermarker is None:\n"
    "    sys.exit(4)\n"
    "sys.exit(3 if sys.argv[1] == 'cuda' and not torch.cuda.is_available() else 0)\n";
// Holds the program to the size the header states; an edit to the text stops the build until both
// are brought in line.
static_assert(kCheckProgram.size() == 188);

// These two codes must equal the numbers in the check program's sys.exit calls.
constexpr int kCudaUnusable = 3;
constexpr int kNoWatermarker = 4;
// The codes of a program that never ran its own code on Linux (not executable, or the
// loader could not find a library): counted with the crashes.
constexpr std::array<int, 2> kLoaderFailureCodes{126, 127};
constexpr std::size_t kErrorTailLines = 4;
// Enough of the error output for its last lines; Python's import errors are short.
constexpr std::size_t kErrorCaptureBytes = std::size_t{1} << 20;

constexpr std::string_view kNotComplete = "The dubbing runtime was not completely installed, so the current install was kept.";
constexpr std::string_view kTooSlow =
    "The dubbing runtime did not finish starting after 10 minutes, so the current install was kept.";
constexpr std::string_view kCrashed = "The downloaded Python runtime would not start, so the current install was kept.";

std::string last_error_lines(std::string_view bytes) {
  std::string text = lossy_utf8(bytes);
  std::vector<std::string> lines;
  for (std::string_view line : split_trimmed(text, '\n')) {
    if (!line.empty()) lines.emplace_back(line);
  }
  // The min is needed because last() must not ask for more than the span holds. Nine non-empty
  // lines give the final four, two give both, and none gives an empty text.
  return join_lines(std::span(lines).last(std::min(kErrorTailLines, lines.size())));
}

}  // namespace

std::string_view runtime_check_program() { return kCheckProgram; }

// Judges in stages: first the marker and the program's path, then how the process ended, and only
// after a normal exit its code. It blocks the calling thread while Python runs.
Status verify_dubbing_runtime(const fs::path& folder, std::chrono::milliseconds limit) {
  auto variant_text = read_utf8_file(folder / kVariantMarkerFile);
  std::string variant(trim(variant_text.value_or("")));
  // A missing or unreadable marker has become an empty text and is refused here too. The install
  // writes this marker last, so without it the install did not reach its end.
  if (variant != "cpu" && variant != "cuda") return fail(std::string(kNotComplete));

  const ToolEntry* row = lookup_tool(kToolId);
  auto program = row ? platform_program(*row) : std::nullopt;
  if (!program) return fail(std::string(kNotComplete));
  ProcessSpec spec;
  spec.program = folder / fs::path(*program);
  // "-I" runs Python isolated: PYTHONPATH, the user's site-packages and the current folder are
  // left out of the import path, so packages installed elsewhere on the machine cannot make an
  // incomplete runtime pass.
  spec.args = {"-I", "-X", "utf8", "-c", std::string(kCheckProgram), variant};
  spec.working_dir = folder;
  // HF_HUB_OFFLINE keeps the Hugging Face hub library from making network requests during the
  // check.
  spec.env_set = {{"HF_HUB_OFFLINE", "1"}, {"PYTHONIOENCODING", "utf-8"}};
  spec.stdin_data = std::string();
  spec.stderr_tail_lines = 0;
  spec.stderr_capture_bytes = kErrorCaptureBytes;
  spec.timeout = limit;
  ProcessResult result = run_process(spec);

  switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
      return fail(fmt::format("The dubbing runtime would not start ({}), so the current install was kept.",
                              result.start_error));
    case ProcessOutcome::TimedOut:
    case ProcessOutcome::WaitFailed:
    case ProcessOutcome::Cancelled: return fail(std::string(kTooSlow));
    case ProcessOutcome::Signalled: return fail(std::string(kCrashed));
    // Only a process that ended by itself has an exit code worth judging below.
    case ProcessOutcome::Exited: break;
  }
  switch (result.exit_code) {
    case 0: return ok();
    case kCudaUnusable:
      return fail(
          "An NVIDIA graphics card was found, but CUDA cannot use it. Update the NVIDIA graphics driver (CUDA 12.4 "
          "needs version 551.61 or newer) and install again.");
    case kNoWatermarker: return fail("The dubbing runtime's watermarker did not load, so the current install was kept.");
    default: break;
  }
  // Has to come before the general sentence: with 127, for example, Python never ran, so blaming
  // its packages would mislead. Exit code 1 goes past this to the sentence that quotes the error
  // output.
  if (std::ranges::find(kLoaderFailureCodes, result.exit_code) != kLoaderFailureCodes.end()) {
    return fail(std::string(kCrashed));
  }
  return fail(fmt::format("The dubbing runtime's Python packages did not load, so the current install was kept.\n{}",
                          last_error_lines(result.stderr_text)));
}

}  // namespace quillora
