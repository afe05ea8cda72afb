#pragma once
// Finding the programs the application runs: the tool table with each tool's install folder
// and program, and where the program of an installed tool is (its own copy, or the system's).
// Modules that only run tools include this header; installing, probing, updating and the
// status are dependencies.h.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "paths.h"

namespace quillora {

// ===== tool table ============================================================
// The tool table: one row per external program that the application installs and runs,
// and the lookups through which every module finds a tool's folder and program.
// Nothing here checks that anything exists on disk.

// Marker files that installers write into an install folder.
inline constexpr std::string_view kVersionMarkerFile = "version.txt";  // free text naming the build
inline constexpr std::string_view kVariantMarkerFile = "variant.txt";  // "cpu", "cuda", "vulkan" ...
inline constexpr std::string_view kReleaseMarkerFile = "release.txt";  // release tag of a whisper.cpp build

struct ToolEntry {
  std::string_view id;      // dependency name, tool-lock key, download key
  std::string_view folder;  // install folder under "binaries"
  // The program inside the folder ("/" between levels). The Windows name is kept as the
  // release publishes it; on Linux the program is the same name without ".exe".
  std::optional<std::string_view> windows_program;
  std::optional<std::string_view> linux_program;
  std::string_view title;        // the tool's name in sentences
  // The Linux build of the same source that an installer takes; empty when that source
  // publishes none.
  std::string_view linux_build;
  // On Linux, while the program's own copy is absent, the program of the same name on PATH
  // (or in ~/.local/bin) stands in for it ("from the system"; never removed or updated by us).
  bool system_fallback = false;
};

// Every row, in table order (the order in which rows are walked everywhere).
std::span<const ToolEntry> tool_table();

// The row of `id` (exact, case-sensitive match), or none.
const ToolEntry* lookup_tool(std::string_view id);

// The program of a row on this platform, or none when the tool has no build here.
std::optional<std::string_view> platform_program(const ToolEntry& entry);

// The sentence an installer answers for a row whose source publishes no Linux build;
// none when it publishes one.
std::optional<std::string> linux_build_missing_message(const ToolEntry& entry);

// "binaries"/{folder}. Fails with "Unknown dependency: {id}" or "Failed to get app data directory".
Result<std::filesystem::path> dependency_dir(const AppFolders& folders, std::string_view id);
// "binaries"/{folder}/{program}; also fails with "{id} has no build available for this platform".
Result<std::filesystem::path> dependency_binary_path(const AppFolders& folders, std::string_view id);
// "models"/"ggml-{name}.bin", the name used as it comes.
Result<std::filesystem::path> whisper_model_path(const AppFolders& folders, std::string_view model_name);

// The ids of every row whose folder is `folder`, in table order.
std::vector<std::string> ids_sharing_folder(std::string_view folder);

// ===== tool lookup ===========================================================
// Where the program of an installed tool is: the program's own copy in its install folder,
// or, on Linux and for the rows with a system fallback, the program of the same name on
// PATH or in ~/.local/bin while the own copy is absent.

enum class ToolSource { Own, System };

// "own" or "system", as the status reports it.
std::string_view tool_source_name(ToolSource source);

struct ToolProgram {
  std::filesystem::path path;
  ToolSource source = ToolSource::Own;
};

// The first executable regular file called `name` in the folders of `search_path` (a PATH
// value: folders separated by ":"; empty parts and relative folders are skipped); none.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view search_path);

// The folders searched for system programs: this process's PATH, then ~/.local/bin (when
// HOME is an absolute folder); empty when neither is set.
std::string process_search_path();

// The program a row's tool runs, looking in `binaries` and then on `search_path`; none when
// neither has it. Only file metadata is read.
std::optional<ToolProgram> locate_tool_program(const std::filesystem::path& binaries, const ToolEntry& row,
                                               std::string_view search_path);

// The same for the application folders' "binaries" and this process's PATH. Fails with
// "Unknown dependency: {id}" or "Failed to get app data directory"; none when not installed.
Result<std::optional<ToolProgram>> find_tool_program(const AppFolders& folders, std::string_view id);

// The FFmpeg program found as find_tool_program finds it. Fails with its errors, or with
// "FFmpeg is not installed. Download it from Settings → Dependencies first." when there is none.
Result<std::filesystem::path> installed_ffmpeg_path(const AppFolders& folders);

}  // namespace quillora
