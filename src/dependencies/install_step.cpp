#include "dependencies.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "types.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDubbingRuntimeId = "dubbing-runtime";

// The tools that run on the sherpa-onnx speech runtime, which is checked on its own.
constexpr std::array<std::string_view, 3> kSherpaRuntimeTools{"qwen3asr", "parakeet", "diarization"};

#ifdef _WIN32
constexpr std::string_view kSherpaVersionProgram = "sherpa-onnx-version.exe";
#else
constexpr std::string_view kSherpaVersionProgram = "sherpa-onnx-version";
#endif

// Programs checked with a switch of their own before they are swapped in, beside the
// version switch of the tool table: whisper.cpp prints its version with "--version" (the
// status names its version from the marker files, so it has no version switch there).
struct StartCheck {
  std::string_view id;
  std::string_view flag;
};
constexpr std::array<StartCheck, 1> kStartChecks{{{"whisper", "--version"}}};

std::optional<std::string_view> start_check_flag(std::string_view id) {
  if (auto flag = version_flag(id)) return flag;
  auto it = std::ranges::find(kStartChecks, id, &StartCheck::id);
  if (it == kStartChecks.end()) return std::nullopt;
  return it->flag;
}

// A staged program that neither ends nor fails within this time would not start either.
constexpr std::chrono::seconds kStartCheckTimeLimit{30};

// Exit codes of a program that never ran its own code: 126 (found but not executable)
// and 127 (not found, or the dynamic loader could not find a library it needs).
constexpr std::array<int, 2> kLoaderFailureCodes{126, 127};

bool is_sherpa_runtime_tool(std::string_view id) {
  return std::ranges::find(kSherpaRuntimeTools, id) != kSherpaRuntimeTools.end();
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// True when the program could be started and ended on its own: not killed by a signal
// (a crash), not stopped by the time limit, and not refused by the system's loader.
bool program_starts(const fs::path& program) {
  ProcessSpec spec;
  spec.program = program;
  spec.stdin_data = std::string();
  spec.timeout = kStartCheckTimeLimit;
  ProcessResult result = run_process(spec);
  if (result.outcome != ProcessOutcome::Exited) return false;
  return std::ranges::find(kLoaderFailureCodes, result.exit_code) == kLoaderFailureCodes.end();
}

Status verify_staged_tool(const fs::path& staging, const ToolEntry& row, std::string_view program,
                          const StagedStartCheck& runtime_check) {
  const std::string_view id = row.id;
  if (!file_exists(staging / fs::path(program))) {
    return fail(fmt::format("The download did not contain {}, so the current install was kept.", id));
  }
  if (is_sherpa_runtime_tool(id)) {
    fs::path version_program = staging / kSherpaVersionProgram;
    if (!file_exists(version_program)) {
      return fail("The download did not contain its speech runtime, so the current install was kept.");
    }
    if (!program_starts(version_program)) {
      return fail("The downloaded speech runtime would not start, so the current install was kept.");
    }
  }
  if (id == kDubbingRuntimeId) {
    // The runtime installer hands in its own start check; without it a staged runtime is
    // never swapped in unchecked.
    if (!runtime_check) return fail("The dubbing runtime cannot be checked in this build, so the current install was kept.");
    if (Status started = runtime_check(staging); !started) return started;
  }
  if (auto flag = start_check_flag(id)) {
    if (!probe_tool_version(staging / fs::path(program), *flag)) {
      return fail(fmt::format("The downloaded {} would not start, so the current install was kept.", id));
    }
  }
  return ok();
}

}  // namespace

InstallPlan::InstallPlan(std::string id, fs::path target, std::vector<std::string> folder_ids)
    : id_(std::move(id)),
      target_(std::move(target)),
      staging_(sibling_with_suffix(target_, "new")),
      backup_(sibling_with_suffix(target_, "old")),
      folder_ids_(std::move(folder_ids)) {}

InstallPlan::InstallPlan(InstallPlan&& other) noexcept
    : id_(std::move(other.id_)),
      target_(std::move(other.target_)),
      staging_(std::move(other.staging_)),
      backup_(std::move(other.backup_)),
      folder_ids_(std::move(other.folder_ids_)),
      armed_(std::exchange(other.armed_, false)) {}

InstallPlan::~InstallPlan() {
  if (!armed_) return;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

Result<InstallPlan> plan_install(const AppFolders& folders, std::string_view id) {
  const ToolEntry* row = lookup_tool(id);
  if (!row) return fail(fmt::format("Unknown dependency: {}", id));
  auto target = dependency_dir(folders, id);
  if (!target) return fail(target.error());
  if (Status cleared = clear_directory(sibling_with_suffix(*target, "new")); !cleared) return fail(cleared.error());
  return InstallPlan(std::string(id), *target, ids_sharing_folder(row->folder));
}

Status verify_staged_install(const fs::path& staging, const std::vector<std::string>& ids,
                             const StagedStartCheck& runtime_check) {
  for (const std::string& id : ids) {
    const ToolEntry* row = lookup_tool(id);
    if (!row) continue;
    auto program = platform_program(*row);
    if (!program) continue;
    if (Status verified = verify_staged_tool(staging, *row, *program, runtime_check); !verified) return verified;
  }
  return ok();
}

Status install_from_staging(AppState& state, InstallPlan plan, const SwapFileOps& ops) {
  // Verified before anything is claimed, so a broken download never disturbs running jobs.
  auto verified = run_blocking_step([&] { return verify_staged_install(plan.staging(), plan.folder_ids()); });
  if (!verified) return fail(fmt::format("Verification task failed: {}", verified.error()));
  if (!*verified) return *verified;

  auto claim = state.tool_locks.claim_tools_for_update(plan.folder_ids());
  if (!claim) return fail(claim.error());
  std::optional<ToolUpdateGuard> update_mark(std::move(*claim));

  if (Status stopped = stop_dubbing_worker_for_install(state, plan.folder_ids()); !stopped) return stopped;

  auto swapped = run_blocking_step([&] { return replace_install(plan.staging(), plan.target(), plan.backup(), ops); });
  if (!swapped) return fail(fmt::format("Install task failed: {}", swapped.error()));
  if (!*swapped) return *swapped;

  plan.disarm();
  update_mark.reset();  // jobs may use the new install from here on
  (void)run_blocking_step([&] { return ops.remove_tree(plan.backup()); });  // a backup left here goes at the next swap or start
  return ok();
}

Status stop_dubbing_worker_for_install(AppState& state, const std::vector<std::string>& ids) {
  if (std::ranges::find(ids, kDubbingRuntimeId) == ids.end()) return ok();
  DubbingGroup& dubbing = state.dubbing;
  std::unique_lock slot(dubbing.engine_mutex, std::try_to_lock);
  if (!slot.owns_lock()) {
    return fail("The dubbing runtime is in use. Try again when the current dubbing job has finished.");
  }
  std::shared_ptr<DubbingWorker> engine = std::exchange(dubbing.engine, nullptr);
  if (engine) {
    log_line("dependencies", "Stopping the dubbing engine before its runtime is replaced.");
    if (dubbing.stop_engine) dubbing.stop_engine(*engine);  // "shutdown", then the kill if need be
    engine.reset();
    dubbing.engine_pid = 0;
  }
  return ok();
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_marker(const fs::path& folder, std::string_view file_name) {
  auto text = read_utf8_file(folder / file_name);
  if (!text) return std::nullopt;
  std::string_view value = trim(*text);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

Status write_marker(const fs::path& folder, std::string_view file_name, std::string_view value) {
  std::ofstream out(folder / file_name, std::ios::binary | std::ios::trunc);
  if (!out) return fail(system_error_text(errno));
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
  out.close();
  if (!out) return fail(system_error_text(errno));
  return ok();
}

}  // namespace quillora
