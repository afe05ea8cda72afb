#pragma once
// The tool table: one row per external program that the application installs and runs,
// and the lookups through which every module finds a tool's folder and program.
// Nothing here checks that anything exists on disk.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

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
Result<std::filesystem::path> dependency_dir(std::string_view id);
// "binaries"/{folder}/{program}; also fails with "{id} has no build available for this platform".
Result<std::filesystem::path> dependency_binary_path(std::string_view id);
// "models"/"ggml-{name}.bin", the name used as it comes.
Result<std::filesystem::path> whisper_model_path(std::string_view model_name);

// The ids of every row whose folder is `folder`, in table order.
std::vector<std::string> ids_sharing_folder(std::string_view folder);

// The one argument that makes a tool print its version, or none (never probed).
std::optional<std::string_view> version_flag(std::string_view id);
// The version this release installs for an update key (the id, or "whisper-" + variant).
std::optional<std::string_view> pinned_version(std::string_view update_key);

}  // namespace quillora
