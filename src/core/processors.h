#pragma once
// The number of logical processors a job may plan its threads with.
#include <cstdint>

namespace quillora {

// Logical processors this process may run on (its CPU affinity, else the machine's count);
// 4 when the system cannot tell.
std::uint32_t available_cores();

}  // namespace quillora
