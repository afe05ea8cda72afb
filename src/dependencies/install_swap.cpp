/*
 * Replaces an install folder by renaming whole folders, and at start-up puts right what an
 * interrupted swap left behind. replace_install moves the old folder aside and the staged one in,
 * retrying each rename while files are held open. The repair keeps no record of its own: it judges
 * by which of the target, ".new" and ".old" folders exist, so installers and repair must build
 * those names with sibling_with_suffix. Staging has to be complete before the swap, because its
 * contents are not looked at here. A separate step renames an ffsubsync program still under its
 * release name.
 */
#include "dependencies.h"

#include <array>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Five attempts have four pauses between them, so one rename can block for about 1.2 seconds, and
// a swap that also has to move back for about three times that.
constexpr int kRenameAttempts = 5;
constexpr std::chrono::milliseconds kRenameRetryDelay{300};

// Both phrases are set after "Could not " in the messages, so they must begin with a verb.
constexpr std::string_view kMoveAside = "move the current install aside";
constexpr std::string_view kPutInPlace = "put the new install in place";

// The names under which an ffsubsync release ships its program, tried in this order.
constexpr std::array<std::string_view, 2> kFfsubsyncReleaseNames{
    "ffsubsync_bin_win_amd64.exe",
    "ffsubsync_bin_macos_arm64",
};

std::error_code real_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

std::error_code real_remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return ec;
}

bool is_permission_denied(const std::error_code& ec) { return ec == std::errc::permission_denied; }

// Looks at the entry itself, not at what a link points to: a dangling link counts as present,
// since it still occupies the name. A lookup that fails reads as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string move_failure(std::string_view step, const std::error_code& ec) {
  if (is_permission_denied(ec)) {
    return fmt::format(
        "Could not {} because its files are in use. Close anything using them and try again — the current "
        "install was kept.",
        step);
  }
  return fmt::format("Could not {}: {} (the current install was kept)", step, ec.message());
}

// The new install could not be put in place and the old one could not be moved back: the
// tool has no install folder until the start-up repair moves the backup back.
std::string move_back_failure(const std::error_code& ec) {
  // The cause given is the error that kept the new install out, not the one from moving back.
  std::string cause = is_permission_denied(ec) ? std::string(" because its files are in use")
                                               : fmt::format(": {}", ec.message());
  return fmt::format(
      "Could not {}{}, and the current install could not be moved back either, so the tool is missing until "
      "the program is started again, which puts the current install back.",
      kPutInPlace, cause);
}

}  // namespace

const SwapFileOps& real_swap_file_ops() {
  static const SwapFileOps ops{real_rename, real_remove_tree,
                               [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }};
  return ops;
}

// The suffix is appended, not swapped for an extension: "binaries/ffmpeg" with "new" gives
// "binaries/ffmpeg.new", and "tool.v1" with "old" gives "tool.v1.old". The path must not end in a
// slash, or the result would be a ".new" inside the folder.
fs::path sibling_with_suffix(const fs::path& path, std::string_view suffix) {
  std::string name = path.has_filename() ? lossy_utf8(path.filename().string()) : std::string();
  return path.parent_path() / fmt::format("{}.{}", name, suffix);
}

Status clear_directory(const fs::path& folder) {
  std::error_code ec;
  if (path_exists(folder)) {
    fs::remove_all(folder, ec);
    if (ec) return fail(fmt::format("Failed to clear previous install: {}", ec.message()));
  }
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return ok();
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const SwapFileOps& ops) {
  std::error_code ec;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    ec = ops.rename(from, to);
    // Errors other than a denied permission are returned at once, as waiting would not cure them.
    // The last condition avoids a pause after the final attempt.
    if (!ec || !is_permission_denied(ec) || attempt == kRenameAttempts) break;
    ops.sleep(kRenameRetryDelay);
  }
  return ec;
}

Status replace_install(const fs::path& staging, const fs::path& target, const fs::path& backup,
                       const SwapFileOps& ops) {
  // The backup name must be free first, because a folder cannot be renamed onto one that has
  // contents.
  if (path_exists(backup)) {
    if (std::error_code ec = ops.remove_tree(backup)) {
      return fail(fmt::format("Could not clear a leftover backup: {}", ec.message()));
    }
  }
  // A first install has nothing to move aside: one rename is enough and no backup is made.
  if (!path_exists(target)) {
    if (std::error_code ec = rename_with_retry(staging, target, ops)) return fail(move_failure(kPutInPlace, ec));
    return ok();
  }
  // If this fails, the target has not moved. Once it succeeds there is no install folder until the
  // next rename, and a crash in between is what repair_interrupted_installs recognises by a backup
  // without a target.
  if (std::error_code ec = rename_with_retry(target, backup, ops)) return fail(move_failure(kMoveAside, ec));
  if (std::error_code ec = rename_with_retry(staging, target, ops)) {
    if (rename_with_retry(backup, target, ops)) return fail(move_back_failure(ec));
    return fail(move_failure(kPutInPlace, ec));
  }
  // The backup is still on disk here; removing it is left to the caller, as install_from_staging
  // does.
  return ok();
}

void repair_interrupted_installs(const fs::path& binaries, const SwapFileOps& ops) {
  // Tools that share a folder bring it up more than once; the later visits normally find nothing
  // left to do.
  for (const ToolEntry& row : tool_table()) {
    fs::path target = binaries / row.folder;
    fs::path staging = sibling_with_suffix(target, "new");
    fs::path backup = sibling_with_suffix(target, "old");
    if (path_exists(backup)) {
      // A target beside the backup means the new install got into place, so the old one can go. No
      // target means the swap stopped between its two renames, so the old one is moved back. This
      // is a single attempt, without the retry.
      std::error_code ec = path_exists(target) ? ops.remove_tree(backup) : ops.rename(backup, target);
      if (ec) logf("dependencies", "Could not recover {}: {}", lossy_utf8(target.string()), ec.message());
    }
    if (path_exists(staging)) ops.remove_tree(staging);  // a half-unpacked download; failure is harmless
  }
}

void repair_interrupted_installs(const AppFolders& folders) {
  auto binaries = folders.data_subpath("binaries");
  if (binaries) repair_interrupted_installs(*binaries);
}

void fix_ffsubsync_executable_name(const fs::path& program, const SwapFileOps& ops) {
  if (path_exists(program)) return;
  for (std::string_view name : kFfsubsyncReleaseNames) {
    fs::path release_program = program.parent_path() / name;
    if (!path_exists(release_program)) continue;
    if (std::error_code ec = ops.rename(release_program, program)) {
      logf("dependencies", "Could not rename {} to {}: {}", lossy_utf8(release_program.string()),
           lossy_utf8(program.string()), ec.message());
    }
    // The first release name found ends the search, even when its rename failed.
    return;
  }
}

void fix_ffsubsync_executable_name(const AppFolders& folders) {
  auto program = dependency_binary_path(folders, "ffsubsync");
  if (program) fix_ffsubsync_executable_name(*program);
}

}  // namespace quillora
