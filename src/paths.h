#pragma once
// The program's folders: the per-user application-data folder (tools, models, scratch
// files and the front end's own files), the cache folder (preview copies, playback audio)
// and the resources folder beside the program.
//
// On Linux the application-data folder is "$XDG_DATA_HOME/nl.ferrow.QuilloraApp"
// (~/.local/share/... when the variable is unset) and the cache folder
// "$XDG_CACHE_HOME/nl.ferrow.QuilloraApp" (~/.cache/...).
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace quillora {

inline constexpr std::string_view kAppIdentifier = "nl.ferrow.QuilloraApp";

// The application-data folder joined with `relative` ("models", "binaries", "temp" ...).
// Creates nothing. Fails with "Failed to get app data directory" when the folder cannot be named.
Result<std::filesystem::path> app_data_subpath(std::string_view relative);

// The application-data folder, its "models" and its "binaries" folder, each created with
// its parents when missing; a failure to create is the operating system's error text.
Result<std::filesystem::path> app_data_dir();
Result<std::filesystem::path> models_dir();
Result<std::filesystem::path> binaries_dir();

// The application cache folder, created when missing.
// Fails with "Failed to get app cache directory" when the folder cannot be named.
Result<std::filesystem::path> app_cache_dir();

// The folder of what ships beside the program: $QUILLORA_RESOURCES_DIR when it holds an
// absolute path (tests and the development build), else the folder of the running
// executable; none when unknown.
std::optional<std::filesystem::path> resources_dir();

}  // namespace quillora
