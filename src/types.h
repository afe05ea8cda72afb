#pragma once
// The one record of process-wide state, created empty at start-up and never replaced.
// Each part sits behind its own lock or is a single atomic value.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/cancellable_mutex.h"
#include "core/job_registry.h"
#include "core/tool_locks.h"
#include "paths.h"
#include "utils.h"

namespace quillora {

enum class OpenAction { Open, Transcribe, Extract };

struct OpenRequest {
  OpenAction action = OpenAction::Open;
  std::vector<std::string> paths;
  bool operator==(const OpenRequest&) const = default;
};

const char* open_action_name(OpenAction action);  // "open", "transcribe", "extract"

struct DubbingWorker;     // the running dubbing engine (dubbing_worker module)
struct BibleTranslation;  // a loaded Bible translation (bible module)

// The dubbing engine's fields, handed to its code as one group.
struct DubbingGroup {
  CancellableMutex engine_mutex;               // held across an engine exchange
  std::shared_ptr<DubbingWorker> engine;       // guarded by engine_mutex
  // The engine module's orderly stop of an engine taken out of the slot, set when that module
  // fills the slot, so that code below it (the runtime's installer) can stop it in order.
  std::function<void(DubbingWorker&)> stop_engine;  // guarded by engine_mutex
  JobRegistry dubbing_jobs;
  std::atomic<std::uint64_t> engine_generation{0};
  std::atomic<std::uint64_t> dubbing_request_seq{0};
  std::atomic<std::uint32_t> engine_pid{0};
  std::atomic<std::uint8_t> engine_device{0};  // 0 undetermined, 1 cpu, 2 other
  // The idle watchdog of the current engine; stopped and joined before the fields above go.
  std::mutex watchdogs_mutex;
  std::vector<std::jthread> watchdogs;
};

struct AppState {
  // The application-data and cache folders, set by the host before the first command.
  AppFolders folders;

  JobRegistry sync_jobs;
  JobRegistry extract_jobs;
  JobRegistry media_jobs;
  JobRegistry transcription_jobs;
  JobRegistry preview_jobs;
  JobRegistry workflow_jobs;

  ToolLocks tool_locks;

  std::mutex downloads_mutex;
  std::map<std::string, CancelToken> downloads;  // dependency id -> cancel flag

  std::mutex bible_mutex;
  std::map<std::string, std::shared_ptr<const BibleTranslation>> bible_cache;

  std::mutex open_requests_mutex;
  std::vector<OpenRequest> open_requests;

  DubbingGroup dubbing;

  CpuShareLimiter cpu_share;

  std::atomic<bool> quit_allowed{false};
  std::atomic<bool> quit_acknowledged{false};
};

}  // namespace quillora
