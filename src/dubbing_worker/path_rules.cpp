/*
 * Checks dubbing paths as text and turns an accepted one into a single normal form, or refuses it
 * with a sentence that gives the reason. The core is normalise: split reads the prefix, root and
 * names, then a walk resolves ".." and refuses forbidden names. The folder check compares that
 * result part by part with the allowed folders, and the WAV check adds a test of the extension.
 * PathRules does this for either grammar; the free functions at the end fix the platform's grammar
 * and turn the text into a path. Nothing is remembered between calls.
 */
#include "dubbing_worker/path_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "core/unicode_case.h"
#include "dubbing_worker.h"

namespace quillora {
namespace dubbing_paths {

namespace {

constexpr std::string_view kEmptyText = "A dubbing file path is empty.";
constexpr std::string_view kDriveRootText = "The dubbing project folder cannot be the root of a drive.";
constexpr std::string_view kVerbatimPrefix = R"(\\?\)";
constexpr std::string_view kDevicePrefix = R"(\\.\)";
constexpr std::string_view kWindowsForbidden = "?*:\"<>|";

// The reason ends a sentence that already has its full stop, so it starts in lower case and brings
// none of its own. The path is quoted as the caller gave it, not normalised.
std::unexpected<std::string> cannot_be_used(std::string_view text, std::string_view reason) {
  return fail(fmt::format("The path \"{}\" cannot be used for dubbing: {}.", text, reason));
}

// Under the Linux grammar "\" is an ordinary character, so "/a\b" has one name, "a\b".
bool is_separator(PathGrammar grammar, char c) { return c == '/' || (grammar == PathGrammar::Windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class PrefixKind { None, Drive, NetworkOrDevice };

// A path split as its grammar reads it, before the walk.
struct SplitPath {
  PrefixKind prefix = PrefixKind::None;
  // This and the parts are views into the text given to split, so a SplitPath must not outlive
  // that text.
  std::string_view drive;  // a drive as written ("C:", "d:")
  bool rooted = false;     // a separator follows the prefix (network and device prefixes always count as rooted)
  std::vector<std::string_view> parts;  // names and ".." in order; empty and "." parts dropped

  // Windows: a drive and a root, or a network or device prefix; Linux: a root.
  bool full_for(PathGrammar grammar) const {
    // Windows needs both drive and root: "C:a" has no root and "\a" has no drive, so neither is
    // full. A network or device prefix counts as full only so that normalise can refuse it with
    // its own message.
    if (grammar == PathGrammar::Linux) return rooted;
    return prefix == PrefixKind::NetworkOrDevice || (prefix == PrefixKind::Drive && rooted);
  }
};

// The name that begins at `at`: up to the next separator or the end.
std::string_view name_at(PathGrammar grammar, std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  std::size_t end = at;
  while (end < text.size() && !is_separator(grammar, text[end])) ++end;
  return text.substr(at, end - at);
}

// Each step skips the name and one separator. In "a//b" the positions are 0, 2, 3 and 5: "a", an
// empty part that is dropped, "b", then the end.
void split_parts(PathGrammar grammar, std::string_view rest, SplitPath& path) {
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::string_view part = name_at(grammar, rest, at);
    if (!part.empty() && part != ".") path.parts.push_back(part);
    at += part.size() + 1;
  }
}

// "\\?\" and anything after it; "\\.\" and a name; two separators, a server, a separator
// and a share.
bool has_network_or_device_prefix(std::string_view text) {
  constexpr PathGrammar windows = PathGrammar::Windows;
  if (text.starts_with(kVerbatimPrefix)) return true;
  // "\\.\" with nothing after it does not count here, nor below, where the server would be "." and
  // the share empty.
  if (text.starts_with(kDevicePrefix) && !name_at(windows, text, kDevicePrefix.size()).empty()) return true;
  if (text.size() < 2 || !is_separator(windows, text[0]) || !is_separator(windows, text[1])) return false;
  std::string_view server = name_at(windows, text, 2);
  // For "\\srv\x" the server has 3 characters, so the share starts at 2 + 3 + 1 = 6. For "\\srv"
  // that is 6 against a length of 5, so there is no share and the text is no network path. Either
  // separator works here, so "//srv/x" is caught as well.
  std::size_t share_at = 2 + server.size() + 1;
  return !server.empty() && share_at <= text.size() && !name_at(windows, text, share_at).empty();
}

SplitPath split(PathGrammar grammar, std::string_view text) {
  SplitPath path;
  std::string_view rest = text;
  if (grammar == PathGrammar::Windows) {
    // Tested before the drive and the root, because "\\srv\x" also begins with a separator and
    // would otherwise be read as a path without a drive.
    if (has_network_or_device_prefix(text)) {
      path.prefix = PrefixKind::NetworkOrDevice;
      path.rooted = true;
      return path;  // refused before its names are looked at
    }
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
      path.prefix = PrefixKind::Drive;
      path.drive = text.substr(0, 2);
      rest = text.substr(2);
    }
  }
  // For a drive this looks at what follows the colon, so "C:" alone and "C:a" are not rooted.
  path.rooted = !rest.empty() && is_separator(grammar, rest[0]);
  split_parts(grammar, rest, path);
  return path;
}

// A path that passed the checks: its drive (Windows) and its names.
struct NormalPath {
  // Empty under the Linux grammar. Unlike SplitPath, this struct owns its strings, so it may
  // outlive the text it was read from.
  std::string drive;
  std::vector<std::string> names;
};

// The separator after the drive is written even without names, which gives "C:\" or "/" for a top
// folder. Drive "d:" with names "a" and "b" gives "d:\a\b"; the case stays as written.
std::string normal_text(PathGrammar grammar, const NormalPath& path) {
  const char separator = grammar == PathGrammar::Windows ? '\\' : '/';
  std::string text = path.drive;
  text += separator;
  for (std::size_t i = 0; i < path.names.size(); ++i) {
    if (i > 0) text += separator;
    text += path.names[i];
  }
  return text;
}

// Every check in PathRules passes through here, so they all agree on what a valid path is. The
// order of the tests decides which message a path with several faults gets.
Result<NormalPath> normalise(PathGrammar grammar, std::string_view text) {
  // Trimming serves this test only; the walk reads the text as given, so " /a" is refused because
  // it does not begin with a separator.
  if (trim(text).empty()) return fail(std::string(kEmptyText));
  // System calls end a path at the first NUL, so the file opened could differ from the one
  // checked.
  if (text.find('\0') != std::string_view::npos) return cannot_be_used(text, "it contains an invalid character");
  SplitPath split_path = split(grammar, text);
  if (!split_path.full_for(grammar)) {
    return cannot_be_used(text, "it must be a full path starting at a drive or the root folder");
  }
  if (split_path.prefix == PrefixKind::NetworkOrDevice) {
    return cannot_be_used(text, "network and device paths are not allowed");
  }
  NormalPath path{std::string(split_path.drive), {}};
  for (std::string_view part : split_path.parts) {
    // Resolved by text alone: "/a/../b" becomes "/b", while "/a/../../b" fails at the second ".."
    // because no name is left to remove.
    if (part == "..") {
      if (path.names.empty()) return cannot_be_used(text, "it climbs above the top folder");
      // A name is checked before a later ".." can remove it, so "C:\a?\..\b" is refused although
      // "a?" would not be in the result. The drive's colon was split off earlier; a colon found
      // here is inside a name.
      path.names.pop_back();
    } else if (grammar == PathGrammar::Windows && part.find_first_of(kWindowsForbidden) != std::string_view::npos) {
      return cannot_be_used(text, "a file name has a character Windows does not allow");
    } else {
      path.names.emplace_back(part);
    }
  }
  return path;
}

// One part of a path as the folder comparison sees it.
struct Component {
  enum class Kind { Drive, OtherPrefix, Root, Name } kind;
  std::string_view text;
};

// The components are views into the NormalPath, which has to stay alive while they are used.
std::vector<Component> components_of(const NormalPath& path) {
  std::vector<Component> components;
  if (!path.drive.empty()) components.push_back({Component::Kind::Drive, path.drive});
  components.push_back({Component::Kind::Root, {}});
  for (const std::string& name : path.names) components.push_back({Component::Kind::Name, name});
  return components;
}

// Used for the allowed folders, which are split but not normalised. A ".." stays a plain name here
// and matches nothing, since a checked path holds none.
std::vector<Component> components_of(const SplitPath& path) {
  std::vector<Component> components;
  if (path.prefix == PrefixKind::Drive) components.push_back({Component::Kind::Drive, path.drive});
  if (path.prefix == PrefixKind::NetworkOrDevice) components.push_back({Component::Kind::OtherPrefix, {}});
  if (path.rooted) components.push_back({Component::Kind::Root, {}});
  for (std::string_view part : path.parts) components.push_back({Component::Kind::Name, part});
  return components;
}

bool same_component(PathGrammar grammar, const Component& a, const Component& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Component::Kind::Drive: return to_lower_ascii(a.text) == to_lower_ascii(b.text);
    // A folder with a network or device prefix can never hold a path, whatever follows the prefix.
    case Component::Kind::OtherPrefix: return false;
    case Component::Kind::Root: return true;
    case Component::Kind::Name:
      if (grammar == PathGrammar::Linux) return a.text == b.text;
      return to_lower(lossy_utf8(a.text)) == to_lower(lossy_utf8(b.text));
  }
  return false;
}

// Whole parts, never text prefixes. A folder with no parts at all (an empty path) holds
// nothing: an unset folder in the list must not open every path.
bool lies_within(PathGrammar grammar, const std::vector<Component>& path, const std::filesystem::path& folder) {
  // The components point into this string, so it needs a name that lives until the comparison
  // ends.
  const std::string folder_text = folder.string();
  const std::vector<Component> folder_parts = components_of(split(grammar, folder_text));
  // Equal lengths are allowed, so a folder lies within itself. Folder "/a/b" has the parts root,
  // "a", "b": it holds "/a/b/c.wav", but not "/a/bc", where the third part differs.
  if (folder_parts.empty() || folder_parts.size() > path.size()) return false;
  return std::equal(folder_parts.begin(), folder_parts.end(), path.begin(),
                    [grammar](const Component& f, const Component& p) { return same_component(grammar, f, p); });
}

// The extension of the last name: after its last ".", none when it has no "." or only a
// leading one; "a." has the empty extension.
std::optional<std::string_view> extension_of(const NormalPath& path) {
  if (path.names.empty()) return std::nullopt;
  std::string_view name = path.names.back();
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

Result<std::string> PathRules::check_dubbing_path(std::string_view text) const {
  auto path = normalise(grammar_, text);
  if (!path) return fail(std::move(path.error()));
  return normal_text(grammar_, *path);
}

Result<std::string> PathRules::check_path_within(std::string_view text,
                                                 const std::vector<std::filesystem::path>& folders) const {
  auto path = normalise(grammar_, text);
  if (!path) return fail(std::move(path.error()));
  const std::vector<Component> parts = components_of(*path);
  // One matching folder is enough; an empty list refuses every path.
  for (const auto& folder : folders) {
    if (lies_within(grammar_, parts, folder)) return normal_text(grammar_, *path);
  }
  return fail(fmt::format(
      "The path \"{}\" is outside the folders dubbing may use (the project folder and the app's own).", text));
}

Result<std::string> PathRules::require_wav_path(std::string_view text,
                                                const std::vector<std::filesystem::path>& folders) const {
  auto within = check_path_within(text, folders);
  if (!within) return within;
  // Cannot fail, because check_path_within has just normalised the same text, so the result is
  // used without a test.
  auto path = normalise(grammar_, text);
  auto extension = extension_of(*path);
  // "take.WAV" passes. A file named just ".wav" has no extension and is refused.
  if (!extension || to_lower_ascii(*extension) != "wav") {
    return fail(fmt::format("\"{}\" is not a WAV file; dubbing reads and writes WAV audio.", text));
  }
  return within;
}

Result<std::string> PathRules::checked_canonical_path(const std::filesystem::path& path) const {
  std::string text = lossy_utf8(path.string());
  // Left in place, the prefix would make split refuse the path as a network or device path.
  // "\\?\C:\a" becomes "C:\a" and passes, while "\\?\UNC\srv\x" becomes "UNC\srv\x" and is refused
  // for having no drive.
  if (grammar_ == PathGrammar::Windows && text.starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  return check_dubbing_path(text);
}

Result<std::string> PathRules::reject_drive_root(std::string_view text) const {
  auto path = normalise(grammar_, text);
  if (!path) return fail(std::move(path.error()));
  // Tested after normalising, so "C:\a\.." is refused just like "C:\".
  if (path->names.empty()) return fail(std::string(kDriveRootText));
  return normal_text(grammar_, *path);
}

}  // namespace dubbing_paths

// ===== the platform's rules ====================================================

namespace {
constexpr dubbing_paths::PathRules kRules(dubbing_paths::kPlatformGrammar);

Result<std::filesystem::path> as_path(Result<std::string> text) {
  if (!text) return fail(std::move(text.error()));
  return std::filesystem::path(std::move(*text));
}
}  // namespace

Result<std::filesystem::path> check_dubbing_path(std::string_view text) {
  return as_path(kRules.check_dubbing_path(text));
}

Result<std::filesystem::path> check_path_within(std::string_view text, const std::vector<std::filesystem::path>& folders) {
  return as_path(kRules.check_path_within(text, folders));
}

Result<std::filesystem::path> require_wav_path(std::string_view text, const std::vector<std::filesystem::path>& folders) {
  return as_path(kRules.require_wav_path(text, folders));
}

// Same checks as require_wav_path, but the answer is text in which bytes that are not valid UTF-8
// have been replaced.
Result<std::string> checked_worker_file(std::string_view text, const std::vector<std::filesystem::path>& folders) {
  auto path = kRules.require_wav_path(text, folders);
  if (!path) return path;
  return lossy_utf8(*path);
}

Result<std::filesystem::path> checked_canonical_path(const std::filesystem::path& path) {
  return as_path(kRules.checked_canonical_path(path));
}

Result<std::filesystem::path> reject_drive_root(std::string_view text) {
  return as_path(kRules.reject_drive_root(text));
}

Result<std::filesystem::path> resolve_dubbing_project(const AppFolders& app_folders, std::string_view text) {
  auto project = reject_drive_root(text);
  if (!project) return project;
  auto projects_folder = app_folders.data_subpath("dubbing_projects");
  if (!projects_folder) return fail("Could not find the app's data folder.");
  // The app's own folder goes through the same normalisation, so that both sides of the comparison
  // below have one form.
  auto projects = checked_canonical_path(*projects_folder);
  if (!projects) return projects;
  // The detailed refusal is dropped for one that speaks of the project folder.
  if (!check_path_within(text, {*projects})) {
    return fail("The dubbing project folder must be inside the app's dubbing projects.");
  }
  return project;
}

}  // namespace quillora
