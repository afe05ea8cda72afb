// The folder scans: a recursive walk that collects files by extension.
#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "core/log.h"
#include "core/text.h"
#include "video.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Entries in these lists must be lower case and without the dot, because wanted() compares them
// with the lower-cased text after a name's last dot.
constexpr std::array<std::string_view, 10> kVideo = {"mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"};
// Repeats the video list and adds the audio types, so a new video extension has to be entered in
// both.
constexpr std::array<std::string_view, 17> kMedia = {"mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg",
                                                     "mpeg", "mp3", "wav", "m4a", "aac", "ogg", "flac", "wma"};
constexpr std::array<std::string_view, 5> kSubtitles = {"srt", "vtt", "webvtt", "ass", "ssa"};
constexpr std::array<std::string_view, 3> kConvertible = {"sup", "idx", "sub"};

// State of one scan, shared by all levels of the recursion. The extensions and the lister are
// borrowed from the caller and must outlive the walk.
struct Walk {
  std::span<const std::string_view> extensions;
  const FolderLister& lister;
  std::vector<std::string> found;
  // Canonical paths of folders only; a file reachable under two names can be found twice.
  std::set<fs::path> visited;
};

void skip_folder(const fs::path& folder, const std::error_code& error) {
  logf("scan_directory", "Skipping {}: {}", folder.string(), error.message());
}

// "Film.MKV" is compared as "mkv". A path that is not valid UTF-8 is left out even when its
// extension fits.
bool wanted(const Walk& walk, const fs::path& file) {
  std::string name = file.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension) || !is_valid_utf8(file.string())) return false;
  std::string lower = to_lower_ascii(extension);
  return std::ranges::find(walk.extensions, lower) != walk.extensions.end();
}

// Goes depth first. The folder is marked as visited before its entries are read, which is what
// ends a cycle of links.
void walk_directory(const fs::path& folder, Walk& walk) {
  std::error_code error;
  fs::path canonical = fs::canonical(folder, error);
  if (error) return skip_folder(folder, error);
  // A folder reached twice (through a link back up, for instance) is walked once.
  if (!walk.visited.insert(canonical).second) return;
  // The folder is listed under the path it was reached by, not the canonical one, so results keep
  // the caller's prefix. The lister must return paths usable as they stand, not bare names.
  FolderListing entries = walk.lister(folder);
  if (!entries) return skip_folder(folder, entries.error());
  for (const fs::path& path : *entries) {
    // Hidden entries: on this platform, names that begin with a dot.
    if (lossy_utf8(path.filename().string()).starts_with('.')) continue;
    std::error_code kind_error;
    // Both tests follow links, so linked files and folders count. A dangling link is neither, and
    // its error is ignored.
    if (fs::is_directory(path, kind_error)) {
      walk_directory(path, walk);
    } else if (fs::is_regular_file(path, kind_error) && wanted(walk, path)) {
      walk.found.push_back(path.string());
    }
  }
}

}  // namespace

FolderListing list_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::unexpected(error);
  std::vector<fs::path> paths;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    paths.push_back(entries->path());
  }
  return paths;
}

std::span<const std::string_view> video_scan_extensions() { return kVideo; }
std::span<const std::string_view> media_scan_extensions() { return kMedia; }
std::span<const std::string_view> subtitle_scan_extensions() { return kSubtitles; }
std::span<const std::string_view> convertible_scan_extensions() { return kConvertible; }

Result<std::vector<std::string>> scan_directory(const std::string& directory_path,
                                                std::span<const std::string_view> extensions,
                                                const FolderLister& lister) {
  std::error_code error;
  fs::file_status status = fs::status(directory_path, error);
  // A status that cannot be read, for instance for lack of permission, gets the same answer as a
  // missing folder.
  if (directory_path.empty() || error || !fs::exists(status)) return fail("Directory does not exist");
  if (!fs::is_directory(status)) return fail("Path is not a directory");
  Walk walk{extensions, lister, {}, {}};
  // A start folder that exists but cannot be listed is only logged, so the scan then succeeds with
  // an empty list.
  walk_directory(directory_path, walk);
  // The system lists entries in no fixed order; sorting makes the result repeatable.
  std::ranges::sort(walk.found);
  return std::move(walk.found);
}

}  // namespace quillora
