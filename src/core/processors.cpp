/*
 * Asks for the calling thread's affinity mask first, so a pinned job plans for its allowed
 * processors, and falls back when that gives no count.
 */
#include "core/processors.h"

#include <sched.h>

#include <thread>

namespace quillora {

std::uint32_t available_cores() {
  constexpr std::uint32_t kUnknownCores = 4;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint32_t>(count);
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : kUnknownCores;
}

}  // namespace quillora
