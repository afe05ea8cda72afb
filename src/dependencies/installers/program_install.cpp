/*
 * Holds the steps that single-program and bundle installers share, so that they refuse, register,
 * stage and report in the same way. An install begins with start_install, directly or through
 * begin_program_download, which also settles the program's name, the client and the digest. The
 * caller then fills the plan's staging folder and hands the plan to finish_install. The
 * registration travels in the returned structure and must stay with the caller while its cancel
 * token is in use.
 */
#include "dependencies/installers/program_install.h"

#include <fmt/format.h>

#include "core/host.h"
#include "core/tool_locks.h"
#include "download.h"
#include "dependencies.h"
#include "types.h"

namespace quillora {

namespace fs = std::filesystem;

Result<InstallStart> start_install(AppState& state, std::string_view id) {
  const std::string key(id);
  // Asked first, so that a tool in use is refused before a download is registered or a staging
  // folder prepared.
  if (state.tool_locks.tool_in_use(key)) return fail(tool_in_use_message(key));
  auto registration = register_download(state, key);
  if (!registration) return fail(registration.error());
  auto plan = plan_install(state.folders, key);
  if (!plan) return fail(plan.error());
  return InstallStart{std::move(*registration), std::move(*plan)};
}

Status stage_program(TempFile& file, const fs::path& staging, const fs::path& program_name) {
  // Disarmed before the rename, because afterwards the file belongs to the staging folder and the
  // guard must no longer act on it.
  file.disarm();
  std::error_code ec;
  fs::rename(file.path(), staging / program_name, ec);
  if (ec) {
    fs::remove(file.path(), ec);
    return fail(ec.message());
  }
  // Sets the mode to exactly 0755, whatever the file had before: the owner may do everything,
  // others may read and run it.
  fs::permissions(staging / program_name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec) return fail(ec.message());
  return ok();
}

Result<fs::path> program_file_name(const AppFolders& folders, std::string_view id, std::string_view invalid) {
  auto program = dependency_binary_path(folders, id);
  if (!program) return fail(program.error());
  if (!program->has_filename()) return fail(std::string(invalid));
  return program->filename();
}

Outcome<ProgramDownload> begin_program_download(AppState& state, Host& host, std::string_view id,
                                               std::string_view name, const ArchiveDigest& digest,
                                               std::string_view file_name) {
  auto started = start_install(state, id);
  if (!started) return fail(started.error());
  // `id` finds the tool's path, while `name` is only used in texts shown to the user.
  auto program = program_file_name(state.folders, id, fmt::format("Invalid {} path", name));
  if (!program) return fail(program.error());
  emit_download_progress(host, id, "downloading", fmt::format("Connecting to download {}...", name), 0);
  auto client = build_http_client();
  if (!client) return fail(client.error());
  // The digest comes before any download of the file itself, so a caller that gets a result always
  // has a value to check against.
  auto expected = expected_archive_sha256(*client, digest, file_name, started->registration.cancelled());
  if (!expected) return fail(expected.error());
  return ProgramDownload{std::move(*started), std::move(*program), std::move(*client), std::move(*expected)};
}

Result<std::string> finish_install(AppState& state, Host& host, std::string_view id, InstallPlan plan,
                                   std::string_view message) {
  // The plan is taken by value and used up here. "completed" is sent only after the swap
  // succeeded, so a listener that reacts to it finds the new tool in place.
  if (Status installed = install_from_staging(state, std::move(plan)); !installed) return fail(installed.error());
  emit_download_progress(host, id, "completed", message, 100);
  return std::string(message);
}

DownloadRequest whole_range_request(std::string url, fs::path destination, std::string_view dependency,
                                    const CancelToken& cancel, std::string label,
                                    std::optional<std::string> sha256) {
  return DownloadRequest{.url = std::move(url),
                         .destination = std::move(destination),
                         .dependency = std::string(dependency),
                         .cancel = cancel,
                         .label = std::move(label),
                         .expected_sha256 = std::move(sha256),
                         .range = std::nullopt};
}

}  // namespace quillora
