#pragma once
// The exit code the module's jobs report for a finished program. Internal to the subtitles module.
#include <cstdint>

#include "core/process.h"

namespace quillora {

// How a shell reports a program that a signal ended; never 0, so never success.
inline constexpr std::int32_t kSignalExitBase = 128;

// The exit status, or 128 + the signal's number for a program a signal ended.
inline std::int32_t tool_exit_code(const ProcessResult& result) {
  if (result.outcome == ProcessOutcome::Signalled) return kSignalExitBase + result.signal;
  return result.exit_code;
}

}  // namespace quillora
