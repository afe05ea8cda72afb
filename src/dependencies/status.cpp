/*
 * Builds the installation status of the tools as JSON, in a quick and a detailed form. Both walk
 * the tool table and fill one record per row, which then becomes an entry in an object keyed by
 * tool id. The detailed form starts from the quick one, so a row found absent costs no further
 * work; for a present row it adds version, variant, path and update. The rule table here decides
 * whether a version comes from a marker file or from running the program, and the update decision
 * receives that version along with the cached latest ones.
 */
#include "dependencies.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"
#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Where a tool's version text comes from. `FirstLine`, `ThirdWord` and `VWord` need the program to
// be run; the marker sources read a file in the install folder.
enum class VersionSource {
  None,              // never read
  FirstLine,         // the probe's first output line
  ThirdWord,         // the third word of the probe's first line
  VWord,             // the first word "v" + digit of the probe's first line, "v"s removed
  Marker,            // "version.txt", else none
  MarkerOrFallback,  // "version.txt", else the row's fallback label
};

// `fallback` is read for `MarkerOrFallback` alone; rows with another source leave it empty.
struct VersionRule {
  std::string_view id;
  VersionSource source;
  std::string_view fallback;
};

constexpr std::array<VersionRule, 10> kVersionRules{{
    {"ffmpeg", VersionSource::ThirdWord, ""},
    {"ffprobe", VersionSource::ThirdWord, ""},
    {"whisper", VersionSource::MarkerOrFallback, "whisper.cpp"},
    {"ffsubsync", VersionSource::FirstLine, ""},
    {"mkvextract", VersionSource::VWord, ""},
    {"qwen3asr", VersionSource::Marker, ""},
    {"parakeet", VersionSource::Marker, ""},
    {"diarization", VersionSource::Marker, ""},
    {"dubbing-runtime", VersionSource::Marker, ""},
    {"ytdlp", VersionSource::FirstLine, ""},
}};

// An id without a row gets the static `kNone`, so the returned reference stays valid and the
// caller needs no null check.
const VersionRule& version_rule(std::string_view id) {
  static constexpr VersionRule kNone{"", VersionSource::None, ""};
  auto it = std::ranges::find(kVersionRules, id, &VersionRule::id);
  return it == kVersionRules.end() ? kNone : *it;
}

// The words are views into `line`, so the text behind it must outlive them. Runs of blanks yield
// no empty words.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Takes the first fitting word: "mkvextract v88.0 64-bit" gives "88.0". A word such as "version"
// is passed over because a digit must follow the "v".
std::optional<std::string> v_word(std::string_view line) {
  for (std::string_view word : words_of(line)) {
    if (word.size() > 1 && word[0] == 'v' && word[1] >= '0' && word[1] <= '9') {
      while (word.starts_with('v')) word.remove_prefix(1);
      return std::string(word);
    }
  }
  return std::nullopt;
}

std::optional<std::string> installed_version(const ToolEntry& row, const fs::path& folder, const fs::path& program) {
  const VersionRule& rule = version_rule(row.id);
  switch (rule.source) {
    case VersionSource::None:
      return std::nullopt;
    case VersionSource::Marker:
      return read_marker(folder, kVersionMarkerFile);
    case VersionSource::MarkerOrFallback: {
      auto marker = read_marker(folder, kVersionMarkerFile);
      // Without a marker the version is the label "whisper.cpp", so an installed whisper still
      // shows something.
      return marker ? marker : std::optional<std::string>(std::string(rule.fallback));
    }
    case VersionSource::FirstLine:
    case VersionSource::ThirdWord:
    case VersionSource::VWord: {
      auto flag = version_flag(row.id);
      // The flag comes from a separate table, so a tool with a probing rule also needs a row there
      // to get a version.
      if (!flag) return std::nullopt;
      auto line = probe_tool_version(program, *flag);
      if (!line) return std::nullopt;
      return version_from_output_line(row.id, *line);
    }
  }
  return std::nullopt;
}

Json json_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Takes the records by value because it writes each refusal into them before conversion. Without a
// refusal function `not_installable` stays as it came.
Json status_map(std::vector<DependencyInfo> infos, const InstallRefusal& refusal) {
  Json object = Json::object();
  for (DependencyInfo& info : infos) {
    if (refusal) info.not_installable = refusal(info.name);
    object[info.name] = dependency_info_json(info);
  }
  return object;
}

}  // namespace

std::optional<std::string> version_from_output_line(std::string_view id, std::string_view line) {
  switch (version_rule(id).source) {
    case VersionSource::FirstLine: {
      std::string_view trimmed = trim(line);
      if (trimmed.empty()) return std::nullopt;
      return std::string(trimmed);
    }
    case VersionSource::ThirdWord: {
      auto words = words_of(line);
      if (words.size() < 3) return std::nullopt;
      return std::string(words[2]);
    }
    case VersionSource::VWord:
      return v_word(line);
    // Marker rules and unknown ids end here, as their version does not come from program output.
    default:
      return std::nullopt;
  }
}

Json dependency_info_json(const DependencyInfo& info) {
  Json object = Json::object();
  object["name"] = info.name;
  object["installed"] = info.installed;
  object["supported"] = info.supported;
  object["version"] = json_or_null(info.version);
  object["path"] = json_or_null(info.path);
  object["variant"] = json_or_null(info.variant);
  object["update"] = json_or_null(info.update);
  object["source"] = json_or_null(info.source);
  object["not_installable"] = json_or_null(info.not_installable);
  return object;
}

// A row whose program is not found keeps just its name and `supported`; the optional fields stay
// absent.
DependencyInfo quick_dependency_info(const fs::path& binaries, const ToolEntry& row, std::string_view search_path) {
  DependencyInfo info;
  info.name = std::string(row.id);
  info.supported = platform_program(row).has_value();
  auto program = locate_tool_program(binaries, row, search_path);
  if (!program) return info;
  info.installed = true;
  info.source = std::string(tool_source_name(program->source));
  // The runtime counts as installed when its voice models are complete as well; they lie in
  // "models", beside the binaries folder. The source is cleared together with the flag so that an
  // incomplete runtime reports none.
  if (row.id == "dubbing-runtime") {
    info.installed = voice_models_complete(program->path, binaries.parent_path() / "models");
    if (!info.installed) info.source.reset();
  }
  return info;
}

DependencyInfo detailed_dependency_info(const fs::path& binaries, const ToolEntry& row, const LatestVersions& latest,
                                        std::string_view search_path) {
  DependencyInfo info = quick_dependency_info(binaries, row, search_path);
  if (!info.installed) return info;
  // The record does not carry the program's location, so it is looked up again. If the file has
  // vanished since, the quick status is taken afresh instead of keeping a stale `installed`.
  auto program = locate_tool_program(binaries, row, search_path);
  if (!program) return quick_dependency_info(binaries, row, search_path);  // gone in between
  const fs::path folder = binaries / row.folder;
  info.version = installed_version(row, folder, program->path);
  if (row.id == "whisper") info.variant = read_whisper_variant(folder);
  // Updates are looked for when the program is the application's own copy; for one from another
  // source `update` stays null.
  if (program->source == ToolSource::Own) {
    info.update = update_available(row.id, info.version, folder, info.variant, latest);
  }
  info.path = lossy_utf8(program->path.string());
  return info;
}

std::vector<DependencyInfo> quick_dependency_infos(const fs::path& binaries, std::string_view search_path) {
  std::vector<DependencyInfo> infos;
  for (const ToolEntry& row : tool_table()) infos.push_back(quick_dependency_info(binaries, row, search_path));
  return infos;
}

std::vector<DependencyInfo> detailed_dependency_infos(const fs::path& binaries, const LatestVersions& latest,
                                                      std::string_view search_path) {
  std::vector<DependencyInfo> infos;
  for (const ToolEntry& row : tool_table()) {
    infos.push_back(detailed_dependency_info(binaries, row, latest, search_path));
  }
  return infos;
}

Result<Json> check_all_dependencies_fast(const AppFolders& folders, const InstallRefusal& refusal) {
  auto binaries = folders.data_subpath("binaries");
  if (!binaries) return fail(binaries.error());
  return status_map(quick_dependency_infos(*binaries, process_search_path()), refusal);
}

Result<Json> check_all_dependencies_detailed(const AppFolders& folders, const InstallRefusal& refusal) {
  auto binaries = folders.data_subpath("binaries");
  if (!binaries) return fail(binaries.error());
  // An unreadable cache loads as empty, so the check goes on and pinned versions can still yield
  // an update.
  UpdateCache cache = load_update_cache(folders);
  // Standard exceptions thrown while the rows are examined become a failed result here instead of
  // reaching the caller.
  try {
    return status_map(detailed_dependency_infos(*binaries, cache.latest, process_search_path()), refusal);
  } catch (const std::exception& error) {
    return fail(fmt::format("Dependency check failed: {}", error.what()));
  }
}

}  // namespace quillora
