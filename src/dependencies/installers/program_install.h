#pragma once
// The steps the tool installers share: the start, the program's name, the download, the finish.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "dependencies.h"
#include "download.h"
#include "dependencies/installers/fetch.h"

namespace quillora {

struct AppState;
class Host;

// What every such install starts with, in this order: the refusal while a job uses the tool,
// the download registration, the install plan with its emptied staging folder.
struct InstallStart {
  DownloadRegistration registration;
  InstallPlan plan;
};
Result<InstallStart> start_install(AppState& state, std::string_view id);

// The file name of the tool's program on this platform, or `invalid` when its path has none.
Result<std::filesystem::path> program_file_name(const AppFolders& folders, std::string_view id,
                                                 std::string_view invalid);

// The opening of an install that downloads one known file: the start, the program's file
// name ("Invalid {name} path" when it has none), the "Connecting to download {name}..."
// stage, the HTTP client and the expected SHA-256 of `file_name`, in this order.
struct ProgramDownload {
  InstallStart start;
  std::filesystem::path program;
  HttpClient client;
  std::string expected_sha256;
};
Outcome<ProgramDownload> begin_program_download(AppState& state, Host& host, std::string_view id,
                                               std::string_view name, const ArchiveDigest& digest,
                                               std::string_view file_name);

// Swaps the staged tool in, then reports the "completed" stage with `message` and answers it.
Result<std::string> finish_install(AppState& state, Host& host, std::string_view id, InstallPlan plan,
                                   std::string_view message);

// A download over the whole 0 to 100 range.
DownloadRequest whole_range_request(std::string url, std::filesystem::path destination, std::string_view dependency,
                                    const CancelToken& cancel, std::string label, std::optional<std::string> sha256);

// Moves a fetched or unpacked program (its guard disarmed first) into the staging folder
// under the program's name, with its run bit; the system's text on failure.
Status stage_program(TempFile& file, const std::filesystem::path& staging, const std::filesystem::path& program_name);

}  // namespace quillora
