#pragma once
// What is installed: for every row of the tool table, whether its program is there and,
// in the detailed status, its version, program path, whisper.cpp build variant and the
// newer version known from the last update check.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "dependencies/tool_table.h"
#include "dependencies/update_cache.h"

namespace quillora {

struct DependencyInfo {
  std::string name;  // the tool id
  bool installed = false;
  bool supported = false;  // the row has a program on this platform
  std::optional<std::string> version;
  std::optional<std::string> path;
  std::optional<std::string> variant;  // whisper only
  std::optional<std::string> update;
};

// {"name", "installed", "supported", "version", "path", "variant", "update"} in this
// order; an absent value is null.
Json dependency_info_json(const DependencyInfo& info);

// From file existence alone (for the dubbing runtime also the voice model files' sizes
// and their record). Starts no program.
DependencyInfo quick_dependency_info(const std::filesystem::path& binaries, const ToolEntry& row);
// The quick status, and for an installed row its version (probing the program where the
// tool prints one), path, variant and update.
DependencyInfo detailed_dependency_info(const std::filesystem::path& binaries, const ToolEntry& row,
                                        const LatestVersions& latest);

// Every row of the tool table, in table order.
std::vector<DependencyInfo> quick_dependency_infos(const std::filesystem::path& binaries);
std::vector<DependencyInfo> detailed_dependency_infos(const std::filesystem::path& binaries,
                                                      const LatestVersions& latest);

// The answers of the two status commands: an object from tool id to its status.
// Fail with "Failed to get app data directory"; the detailed one also with
// "Dependency check failed: {cause}" when its work stops abnormally.
Result<Json> check_all_dependencies_fast();
Result<Json> check_all_dependencies_detailed();

// The version a tool's first output line gives, by the tool's rule: the third word for
// FFmpeg's programs, the word "v" + digits for mkvextract (leading "v"s removed), the
// whole line for the others that are probed.
std::optional<std::string> version_from_output_line(std::string_view id, std::string_view line);

}  // namespace quillora
