#pragma once
// Waits of the engine module shared by its start, its exchange and its stops.
#include <chrono>
#include <optional>

#include "core/cancel.h"
#include "dubbing_worker.h"

namespace quillora {

enum class WaitEnd { Output, Cancelled, Deadline };

// Until an item waits in the channel, `cancel` (when given) has fired or the deadline (when
// given) has passed; a fired notifier is answered first.
WaitEnd wait_for_output(const WorkerChannel& channel, const CancelNotifier* cancel,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

// The idle watchdog of a new engine, on a thread the group joins when it goes.
void start_idle_watchdog(DubbingGroup& dubbing, std::uint64_t generation, const EngineLimits& limits);

}  // namespace quillora
