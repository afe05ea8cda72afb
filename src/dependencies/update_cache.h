#pragma once
// The latest tool versions known from the last update check ("update_cache.json" in the
// application-data folder), and the rule that says whether an installed tool has a newer
// version.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// Update key (the tool id, or "whisper-" + variant) -> latest version text.
using LatestVersions = std::map<std::string, std::string, std::less<>>;

struct UpdateCache {
  std::uint64_t checked_at = 0;  // seconds since the Unix epoch of the last counted check; 0: none
  LatestVersions latest;
};

// Reads the cache object; a missing key takes its empty value. Fails with the JSON
// reader's text when the object does not have that shape.
Result<UpdateCache> read_update_cache(const Json& object);
// {"checked_at": ..., "latest": {...}} in this order.
Json update_cache_json(const UpdateCache& cache);

// The cache of the application-data folder; a missing, unreadable or damaged file, or an
// unknown folder, gives the empty cache.
UpdateCache load_update_cache();
// Writes the cache whole (compact JSON through a temporary file). Fails with the
// application-data folder's error or the system's text.
Status save_update_cache(const UpdateCache& cache);

// "whisper-{variant}" for whisper with a known variant, else the id.
std::string update_key(std::string_view id, const std::optional<std::string>& variant);

// The numbers of a version text: its last word, one leading "v" dropped, its leading run
// of digits and dots without trailing dots, split at the dots. None when there is no word,
// the run is empty, or a part is empty or too large.
std::optional<std::vector<std::uint64_t>> parse_version_numbers(std::string_view text);

// The newer version known for an installed tool, exactly as written in the pin or the
// cache, or none. whisper compares the "release.txt" of its install folder with the latest
// tag (any difference counts); every other tool compares version numbers.
std::optional<std::string> update_available(std::string_view id, const std::optional<std::string>& installed_version,
                                            const std::filesystem::path& install_folder,
                                            const std::optional<std::string>& variant, const LatestVersions& latest);

}  // namespace quillora
