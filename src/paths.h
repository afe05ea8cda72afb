#pragma once
// The program's folders: the per-user application-data folder (tools, models, scratch
// files and the front end's own files), the cache folder (preview copies, playback audio),
// the resources folder beside the program, the scratch folder's clean-up at start-up, and
// showing a file or folder in the file manager.
//
// The application folders are named once, when a host starts (AppFolders::from_environment,
// the one reader of the environment for them), kept in AppState::folders and handed to the
// code that keeps files there, so a test gives its own temporary folder the same way.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"
#include "core/temp_file.h"

namespace quillora {

inline constexpr std::string_view kAppIdentifier = "nl.ferrow.QuilloraApp";

// The per-user application-data and cache folders. On Linux the application-data folder
// is "$XDG_DATA_HOME/nl.ferrow.QuilloraApp" (~/.local/share/... when the variable is unset)
// and the cache folder "$XDG_CACHE_HOME/nl.ferrow.QuilloraApp" (~/.cache/...).
class AppFolders {
 public:
  // Names no folder: every lookup fails with its sentence below.
  AppFolders() = default;
  // The application-data and cache folders themselves (".../nl.ferrow.QuilloraApp").
  AppFolders(std::filesystem::path data, std::filesystem::path cache);
  // The folders the environment names (absolute XDG values, else $HOME's defaults).
  static AppFolders from_environment();

  // The application-data folder joined with `relative` ("models", "binaries", "temp" ...).
  // Creates nothing. Fails with "Failed to get app data directory" when there is no folder.
  Result<std::filesystem::path> data_subpath(std::string_view relative) const;

  // The application-data folder, its "models" and its "binaries" folder, each created with
  // its parents when missing; a failure to create is the operating system's error text.
  Result<std::filesystem::path> data_dir() const;
  Result<std::filesystem::path> models_dir() const;
  Result<std::filesystem::path> binaries_dir() const;

  // The application cache folder, created when missing.
  // Fails with "Failed to get app cache directory" when there is no folder.
  Result<std::filesystem::path> cache_dir() const;

 private:
  std::optional<std::filesystem::path> data_;
  std::optional<std::filesystem::path> cache_;
};

// The folder of what ships beside the program: $QUILLORA_RESOURCES_DIR when it holds an
// absolute path (tests and the development build), else the folder of the running
// executable; none when unknown.
std::optional<std::filesystem::path> resources_dir();

// ===== file manager ==========================================================
// Showing files and folders in the desktop's file manager: a file is revealed through
// org.freedesktop.FileManager1.ShowItems over D-Bus, else its folder is opened with
// xdg-open. Programs are started with argument vectors and reaped in the background.

struct FileManagerPrograms {
  std::string dbus_send = "dbus-send";
  std::string opener = "xdg-open";
};

// "file://" URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Reveals the file with its folder; "File not found" when the path cannot be read.
Status reveal_file(const std::filesystem::path& file, const FileManagerPrograms& programs = {});
// Opens the folder.
Status open_folder(const std::filesystem::path& folder, const FileManagerPrograms& programs = {});

// ===== resources =============================================================
// Paths inside the resources folder that ships beside the program.

// base joined with a relative path that can never leave it: "..", ".", roots and drive
// names in the relative path are dropped (the ids that build these paths come from the page).
std::filesystem::path join_inside(const std::filesystem::path& base, std::string_view relative);

// The resources folder joined with the relative path; none when the folder is unknown.
std::optional<std::filesystem::path> resolve_resource_path(std::string_view relative);

// ===== scratch ===============================================================
// Scratch files in the application-data "temp" folder, each owned by the record that made
// it, and the scratch folder pass of start-up.

// The file `name` in the application-data "temp" folder (created with its parents when
// missing), as an armed TempFile. Fails with "Failed to get app data directory" or the
// operating system's text when the folder cannot be made.
Result<TempFile> temp_path(const AppFolders& folders, std::string_view name);

// Removes one folder entry (a folder with its contents, or a file).
using RemoveEntry = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code remove_entry(const std::filesystem::path& entry);

// Empties the folder, keeping the folder itself. An entry that cannot be removed is
// logged as "[paths] Could not remove stale scratch file {path}: {error}" and skipped.
// A folder that cannot be listed is left alone silently.
void clear_scratch_dir(const std::filesystem::path& folder, const RemoveEntry& remove = remove_entry);

}  // namespace quillora
