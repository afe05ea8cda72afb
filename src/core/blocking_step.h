#pragma once
// A blocking step whose exceptions become errors.
#include <exception>
#include <type_traits>
#include <utility>

#include "core/result.h"

namespace quillora {

// Runs a blocking step (of an install, of a media job). A step that stops abnormally (an
// exception from the file system or the allocator) answers its description as the error,
// which an installer words as "Install task failed: {cause}" or "Verification task failed: {cause}".
template <class Step>
Result<std::invoke_result_t<Step>> run_blocking_step(Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("the step stopped unexpectedly");
  }
}

}  // namespace quillora
