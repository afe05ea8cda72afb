#pragma once
// The command that looks up the newest versions of the installed tools and keeps them in
// the update cache ("update_cache.json"), which answers alone for 12 hours unless a check
// is forced.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "dependencies/update_cache.h"
#include "updates/lookup.h"

namespace quillora {

// How long a counted check answers alone.
inline constexpr std::uint64_t kUpdateCacheSeconds = 12 * 60 * 60;
// The time limit of each lookup's request.
inline constexpr std::chrono::milliseconds kLookupTimeout{15'000};

// What a check reads from outside itself; the defaults are the program's own.
struct UpdateCheckSetup {
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  UpdateSources sources = update_sources(endpoints());
  std::chrono::milliseconds request_timeout = kLookupTimeout;
};

// The answer: {"checked_at": seconds or null when 0, "failed": [update keys]}.
struct UpdateCheck {
  std::uint64_t checked_at = 0;
  std::vector<std::string> failed;
};
Json update_check_json(const UpdateCheck& check);

// Looks up the installed tools' newest versions unless the cache is fresh and `force` is
// false. A failed lookup is logged and listed, never the command's failure; the command
// fails only when the application-data folder cannot be named, the HTTP client cannot
// start, the installed tools cannot be listed, or the cache cannot be saved.
Result<UpdateCheck> check_for_updates(bool force, const UpdateCheckSetup& setup = {});

// The installed tools in table order ("ffprobe" left out: it comes with FFmpeg), each
// whisper.cpp install with its build variant.
std::vector<UpdateCandidate> list_update_candidates(const std::filesystem::path& binaries);

// Folds the lookups into the cache in their order: a version is stored, a failure is
// logged and keeps the old entry, a tool without a lookup loses its entry. `checked_at`
// moves to `now` unless every lookup that ran failed. Answers the failed keys.
std::vector<std::string> merge_update_results(UpdateCache& cache, const std::vector<VersionLookup>& lookups,
                                              std::uint64_t now);

}  // namespace quillora
