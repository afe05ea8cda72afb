/*
 * Resolves a tool id to a program on disk in two stages: the copy under the binaries folder is
 * looked for first, and the search folders are tried when it is absent and the row permits it.
 * find_tool_program gathers the table row, the data folder and the process's search path and hands
 * them to locate_tool_program. installed_ffmpeg_path then turns an empty answer into an error. No
 * result is remembered here, so a program installed between two calls is found by the second.
 */
#include "tool_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool kSystemProgramsStandIn = false;
#else
constexpr bool kSystemProgramsStandIn = true;
#endif

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Folders can also pass the X_OK check, so the regular-file test has to stay beside it.
bool is_executable_file(const fs::path& path) { return is_file(path) && access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string_view tool_source_name(ToolSource source) { return source == ToolSource::System ? "system" : "own"; }

std::optional<fs::path> find_on_path(std::string_view name, std::string_view search_path) {
  // A slash would let the name reach outside the listed folders, and an empty name would give the
  // folder itself as the candidate.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    std::size_t colon = search_path.find(':');
    std::string_view folder = search_path.substr(0, colon);
    // A relative folder would make the answer depend on the working folder of the moment.
    if (!folder.empty() && folder.front() == '/') {
      fs::path candidate = fs::path(folder) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    // Without a colon, substr has already taken the rest as the last folder, so the search ends.
    // "/a::/b" is walked as "/a", an empty part that is skipped, and "/b".
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

std::string process_search_path() {
  const char* path = std::getenv("PATH");
  std::string search_path = path ? std::string(path) : std::string();
  // pipx and "pip install --user" put programs in ~/.local/bin, which a desktop launcher's
  // PATH often lacks; it comes last, so PATH keeps its say.
  const char* home = std::getenv("HOME");
  if (home && *home == '/') {
    if (!search_path.empty()) search_path += ':';
    search_path += (fs::path(home) / ".local/bin").string();
  }
  return search_path;
}

std::optional<ToolProgram> locate_tool_program(const fs::path& binaries, const ToolEntry& row,
                                               std::string_view search_path) {
  auto program = platform_program(row);
  if (!program) return std::nullopt;
  fs::path own = binaries / row.folder / fs::path(*program);
  std::error_code ec;
  // Existence alone decides here, without the executable check used on the search path; an error
  // while looking counts as absent.
  if (fs::exists(own, ec)) return ToolProgram{own, ToolSource::Own};
  if (!kSystemProgramsStandIn || !row.system_fallback) return std::nullopt;
  // A table program may include subfolders, which find_on_path refuses, so just the last part of
  // it is searched for.
  auto system = find_on_path(fs::path(*program).filename().string(), search_path);
  if (!system) return std::nullopt;
  return ToolProgram{*system, ToolSource::System};
}

Result<std::optional<ToolProgram>> find_tool_program(const AppFolders& folders, std::string_view id) {
  const ToolEntry* row = lookup_tool(id);
  if (!row) return fail(fmt::format("Unknown dependency: {}", id));
  auto binaries = folders.data_subpath("binaries");
  if (!binaries) return fail(binaries.error());
  return locate_tool_program(*binaries, *row, process_search_path());
}

Result<std::filesystem::path> installed_ffmpeg_path(const AppFolders& folders) {
  auto program = find_tool_program(folders, "ffmpeg");
  if (!program) return fail(program.error());
  // The outer Result held a value, so the lookup worked; the inner optional being empty means that
  // no program was found.
  if (!*program) return fail("FFmpeg is not installed. Download it from Settings → Dependencies first.");
  return (*program)->path;
}

}  // namespace quillora
