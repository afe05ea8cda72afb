#pragma once
// Start-up, step by step: each phase is logged once as "[start-up] <phase> at N ms", counted
// from the moment the process was started (before its libraries were loaded), so the log
// shows where the time to the first render goes.
#include <string_view>

namespace quillora {

// Logs the phase the first time it is reached; later calls with the same name are ignored
// (a reload of the page is not start-up).
void note_startup_phase(std::string_view phase);

}  // namespace quillora
