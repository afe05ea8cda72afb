#pragma once
// The one place where an installed tool is replaced. An installer makes an InstallPlan,
// fills its staging folder (with the marker files), and hands the plan to
// install_from_staging, which checks that the staged programs start, claims the tool for
// the update, swaps the folders and drops the backup. A failed install leaves the
// installed version as it was and removes the staging folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dependencies/install_swap.h"

namespace quillora {

struct AppState;

// The folders of one install. Dropping a plan that is still armed removes the staging
// folder with everything in it (a failure to remove is ignored).
class InstallPlan {
 public:
  InstallPlan(std::string id, std::filesystem::path target, std::vector<std::string> folder_ids);
  InstallPlan(InstallPlan&& other) noexcept;
  InstallPlan& operator=(InstallPlan&&) = delete;
  InstallPlan(const InstallPlan&) = delete;
  InstallPlan& operator=(const InstallPlan&) = delete;
  ~InstallPlan();

  const std::string& id() const { return id_; }
  const std::filesystem::path& target() const { return target_; }    // binaries/{folder}
  const std::filesystem::path& staging() const { return staging_; }  // binaries/{folder}.new
  const std::filesystem::path& backup() const { return backup_; }    // binaries/{folder}.old
  // Every tool id whose row shares the install folder ("ffmpeg" and "ffprobe" for FFmpeg):
  // the programs verified and the tool keys claimed for the update.
  const std::vector<std::string>& folder_ids() const { return folder_ids_; }
  bool armed() const { return armed_; }
  // The staging folder has become the install: keep it when the plan is dropped.
  void disarm() { armed_ = false; }

 private:
  std::string id_;
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::filesystem::path backup_;
  std::vector<std::string> folder_ids_;
  bool armed_ = true;
};

// The plan for a tool id, with its staging folder emptied and created. Fails with
// "Unknown dependency: {id}", the application-data folder's error, or clear_directory's.
Result<InstallPlan> plan_install(std::string_view id);

// Checks, id by id, that the staged programs are there and start. The failure sentences
// end with "so the current install was kept.".
Status verify_staged_install(const std::filesystem::path& staging, const std::vector<std::string>& ids);

// Verifies the staged install, claims its tools for the update, stops the dubbing engine
// when its runtime is replaced, swaps the folders and removes the backup. The plan is
// released when this returns, however it ends.
Status install_from_staging(AppState& state, InstallPlan plan,
                            const SwapFileOps& ops = real_swap_file_ops());

// Stops the dubbing engine before its runtime is replaced or removed; succeeds at once when
// no id is "dubbing-runtime". Refuses while a dubbing request is talking to the engine.
Status stop_dubbing_worker_for_install(AppState& state, const std::vector<std::string>& ids);

// Marker files of an install folder ("version.txt", "variant.txt", "release.txt"): one
// value as UTF-8 text with no line end. Reading trims white space at both ends; a file
// that is missing, unreadable, not UTF-8 or empty after trimming reads as none.
std::optional<std::string> read_marker(const std::filesystem::path& folder, std::string_view file_name);
// A file of an install folder whole, as it is; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);
// Writes the value whole; a failure is the system's error text.
Status write_marker(const std::filesystem::path& folder, std::string_view file_name, std::string_view value);

}  // namespace quillora
