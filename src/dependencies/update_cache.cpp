/*
 * Keeps the result of the last update check in a JSON file and decides whether an installed tool
 * has an update. Loading turns a missing or unreadable file into an empty cache, while saving
 * reports its failures. The decision forms an update key, takes the pinned version for it or else
 * the cached one, and compares that with what is installed: whisper by its release tag, the other
 * tools number by number. When either side is unknown, no update is offered.
 */
#include "dependencies.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"
#include "paths.h"
#include "utils.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCacheFileName = "update_cache.json";

std::string_view last_word(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_ascii_space(text[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_ascii_space(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// installed < latest, comparing number by number with the shorter list padded with zeros.
bool is_older(std::vector<std::uint64_t> installed, std::vector<std::uint64_t> latest) {
  // Without the padding 1.2 would count as older than 1.2.0, since a vector that is a prefix of
  // another compares less.
  std::size_t length = std::max(installed.size(), latest.size());
  installed.resize(length, 0);
  latest.resize(length, 0);
  return installed < latest;
}

}  // namespace

// A missing member leaves its default, but one of the wrong type refuses the whole object. A
// version that is not a string makes `get` throw, which the catch turns into a failure as well.
Result<UpdateCache> read_update_cache(const Json& object) {
  if (!object.is_object()) return fail("the update cache is not a JSON object");
  UpdateCache cache;
  try {
    if (auto it = object.find("checked_at"); it != object.end()) {
      if (!it->is_number_unsigned()) return fail("`checked_at` is not an unsigned integer");
      cache.checked_at = it->get<std::uint64_t>();
    }
    if (auto it = object.find("latest"); it != object.end()) {
      if (!it->is_object()) return fail("`latest` is not an object");
      for (const auto& [key, value] : it->items()) cache.latest.emplace(key, value.get<std::string>());
    }
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  return cache;
}

Json update_cache_json(const UpdateCache& cache) {
  Json latest = Json::object();
  for (const auto& [key, version] : cache.latest) latest[key] = version;
  Json object = Json::object();
  object["checked_at"] = cache.checked_at;
  object["latest"] = std::move(latest);
  return object;
}

UpdateCache load_update_cache(const AppFolders& folders) {
  auto path = folders.data_subpath(kCacheFileName);
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = parse_json(text);
  if (!parsed) return {};
  auto cache = read_update_cache(*parsed);
  return cache ? *cache : UpdateCache{};
}

Status save_update_cache(const AppFolders& folders, const UpdateCache& cache) {
  auto path = folders.data_subpath(kCacheFileName);
  if (!path) return fail(path.error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(ec.message());
  return write_file_atomically(*path, json_text(update_cache_json(cache)));
}

// Whisper variants are tracked apart: `whisper` with "cuda" gives "whisper-cuda". Without a
// variant the key is the bare id.
std::string update_key(std::string_view id, const std::optional<std::string>& variant) {
  if (id == "whisper" && variant) return fmt::format("whisper-{}", *variant);
  return std::string(id);
}

// Reads the last word: "tool v1.8.4-rc1" loses the "v", is cut at the "-" and yields 1, 8, 4. A
// word such as "N-118" has no leading number and gives none.
std::optional<std::vector<std::uint64_t>> parse_version_numbers(std::string_view text) {
  std::string_view word = last_word(text);
  if (word.empty()) return std::nullopt;
  if (word.starts_with('v')) word.remove_prefix(1);
  std::size_t run = 0;
  while (run < word.size() && (is_ascii_digit(word[run]) || word[run] == '.')) ++run;
  word = word.substr(0, run);
  while (word.ends_with('.')) word.remove_suffix(1);
  if (word.empty()) return std::nullopt;

  std::vector<std::uint64_t> numbers;
  // For the last part `dot` is the size of the word, which puts `start` one past it and ends the
  // loop.
  for (std::size_t start = 0; start <= word.size();) {
    std::size_t dot = std::min(word.find('.', start), word.size());
    std::string_view part = word.substr(start, dot - start);
    auto number = parse_integer<std::uint64_t>(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    start = dot + 1;
  }
  return numbers;
}

std::optional<std::string> update_available(std::string_view id, const std::optional<std::string>& installed_version,
                                            const fs::path& install_folder, const std::optional<std::string>& variant,
                                            const LatestVersions& latest_versions) {
  const std::string key = update_key(id, variant);
  std::optional<std::string> latest;
  // A pin outranks the cache, so a newer version recorded there is not offered for a pinned key.
  if (auto pinned = pinned_version(key)) {
    latest = std::string(*pinned);
  } else if (auto it = latest_versions.find(key); it != latest_versions.end()) {
    latest = it->second;
  }
  if (!latest) return std::nullopt;

  // Tags are compared for equality, not order, so a differing tag counts as an update. Without a
  // release marker none is offered.
  if (id == "whisper") {
    auto release = read_marker(install_folder, kReleaseMarkerFile);
    if (!release || *release == *latest) return std::nullopt;
    return latest;
  }
  if (!installed_version) return std::nullopt;
  auto installed_numbers = parse_version_numbers(*installed_version);
  auto latest_numbers = parse_version_numbers(*latest);
  if (!installed_numbers || !latest_numbers) return std::nullopt;
  // With 2026.10.24 installed and 2026.10.30 latest, the third number decides and the latest is
  // returned; an equal or newer installation gives none.
  if (!is_older(std::move(*installed_numbers), std::move(*latest_numbers))) return std::nullopt;
  return latest;
}

}  // namespace quillora
