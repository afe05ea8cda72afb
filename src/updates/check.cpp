/*
 * Runs the update check and folds its results into the saved cache. A fresh cache ends
 * check_for_updates before the tools or the network are touched; otherwise the installed tools are
 * listed, looked up in parallel, merged into the cache and saved, in that order. The lookup
 * threads get const references only, and the cache is changed on the calling thread after they
 * have all ended.
 */
#include "updates.h"

#include <fmt/format.h>

#include <exception>
#include <future>

#include "core/log.h"
#include "dependencies.h"
#include "download.h"
#include "paths.h"

namespace quillora {
namespace {

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t whole_seconds_since_epoch(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A counted check that is neither in the future nor 12 hours old answers alone.
bool cache_is_fresh(const UpdateCache& cache, std::uint64_t now) {
  // The future test must come before the subtraction, which would wrap for a later checked_at. An
  // age of 43,199 seconds is fresh, 43,200 is not, and a checked_at of 0 never is.
  return cache.checked_at >= 1 && cache.checked_at <= now && now - cache.checked_at < kUpdateCacheSeconds;
}

Result<std::vector<UpdateCandidate>> installed_candidates(const std::filesystem::path& binaries) {
  try {
    return list_update_candidates(binaries);
  } catch (const std::exception& error) {
    return fail(fmt::format("Update check failed: {}", error.what()));
  }
}

// The lookups' client: the program's own, with a time limit on every request.
Result<HttpClient> lookup_client(std::chrono::milliseconds timeout) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  // The time limit is set on a copy of the settings, from which a second client is built.
  HttpClientSettings settings = client->settings();
  settings.timeout = timeout;
  return HttpClient(std::move(settings));
}

// Every lookup at once, each on its own thread; the results in candidate order.
std::vector<VersionLookup> look_up_all(const std::vector<UpdateCandidate>& candidates, const HttpClient& client,
                                       const UpdateSources& sources) {
  // A future from std::async waits for its thread when destroyed. If a later launch throws,
  // unwinding therefore joins the lookups already running while the client, sources and candidates
  // they refer to still exist.
  std::vector<std::future<VersionLookup>> running;
  running.reserve(candidates.size());
  for (const UpdateCandidate& candidate : candidates) {
    running.push_back(std::async(std::launch::async, [&client, &sources, &candidate] {
      return latest_tool_version(candidate, client, sources);
    }));
  }
  std::vector<VersionLookup> results;
  results.reserve(running.size());
  for (auto& lookup : running) results.push_back(lookup.get());
  return results;
}

}  // namespace

Json update_check_json(const UpdateCheck& check) {
  Json answer = Json::object();
  answer["checked_at"] = check.checked_at == 0 ? Json(nullptr) : Json(check.checked_at);
  answer["failed"] = check.failed;
  return answer;
}

std::vector<UpdateCandidate> list_update_candidates(const std::filesystem::path& binaries) {
  std::vector<UpdateCandidate> candidates;
  for (const ToolEntry& row : tool_table()) {
    if (row.id == "ffprobe") continue;
    // A program found on PATH is the system's: not ours to update.
    DependencyInfo info = quick_dependency_info(binaries, row, process_search_path());
    if (!info.installed || info.source != tool_source_name(ToolSource::Own)) continue;
    UpdateCandidate candidate{std::string(row.id), std::nullopt};
    // The variant becomes part of the update key, and the whisper lookup fails without one.
    if (row.id == "whisper") candidate.variant = read_whisper_variant(binaries / row.folder);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::vector<std::string> merge_update_results(UpdateCache& cache, const std::vector<VersionLookup>& lookups,
                                              std::uint64_t now) {
  std::vector<std::string> failed;
  std::size_t counted = 0;
  for (const VersionLookup& lookup : lookups) {
    switch (lookup.outcome) {
      case VersionLookup::Outcome::Version:
        cache.latest.insert_or_assign(lookup.key, lookup.text);
        ++counted;
        break;
      case VersionLookup::Outcome::Failed:
        logf("updates", "Could not look up {}: {}", lookup.key, lookup.text);
        failed.push_back(lookup.key);
        ++counted;
        break;
      case VersionLookup::Outcome::NoVersion:
        if (auto it = cache.latest.find(lookup.key); it != cache.latest.end()) cache.latest.erase(it);
        break;
    }
  }
  // With two lookups counted, one failure still moves the time (1 < 2), while two failures keep
  // the old one, so a stale cache stays stale and the next check tries again. With none counted
  // the time moves as well.
  if (counted == 0 || failed.size() < counted) cache.checked_at = now;
  return failed;
}

Result<UpdateCheck> check_for_updates(const AppFolders& folders, bool force, const UpdateCheckSetup& setup) {
  UpdateCache cache = load_update_cache(folders);
  const std::uint64_t now = whole_seconds_since_epoch(setup.clock());
  // An answer from the cache lists no failed keys, even if the check that filled it had some.
  if (!force && cache_is_fresh(cache, now)) return UpdateCheck{cache.checked_at, {}};

  auto binaries = folders.data_subpath("binaries");
  if (!binaries) return fail(binaries.error());
  auto candidates = installed_candidates(*binaries);
  if (!candidates) return fail(candidates.error());
  auto client = lookup_client(setup.request_timeout);
  if (!client) return fail(client.error());

  std::vector<VersionLookup> lookups;
  try {
    lookups = look_up_all(*candidates, *client, setup.sources);
  } catch (const std::exception& error) {  // no thread could be started
    return fail(fmt::format("Update check failed: {}", error.what()));
  }
  UpdateCheck answer;
  answer.failed = merge_update_results(cache, lookups, now);
  if (auto saved = save_update_cache(folders, cache); !saved) return fail(saved.error());
  // Read from the merged cache rather than from now: after a total failure this is the time of the
  // previous counted check.
  answer.checked_at = cache.checked_at;
  return answer;
}

}  // namespace quillora
