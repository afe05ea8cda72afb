// Subtitle files lying beside a media file that belong to it by name.
#include <array>
#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "video.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Finds the subtitle files in a media file's folder by name alone; their contents are never
// opened. sidecar_subtitle_tracks walks the folder and keeps an entry when sidecar_extension knows
// its ending and belongs_to ties its stem to the media file's, then sidecar_language reads a
// language from that stem. Extensions and stems are compared in lower case, so the entries here
// must be lower case too.
constexpr std::array<std::string_view, 37> kSidecarExtensions = {
    "srt",  "vtt",  "webvtt", "ass",     "ssa",  "sub",      "idx",  "ttml",   "dfxp",      "xml",
    "sbv",  "scc",  "stl",    "mcc",     "cap",  "txt",      "smi",  "smil",   "usf",       "jss",
    "psb",  "rt",   "lrc",    "qtx",     "qt",   "mpl2",     "microdvd", "sami", "dks",     "pjs",
    "mpsub", "vplayer", "subviewer", "subviewer2", "realtext", "ttxt", "sbt"};

// The extension (lower case) when the lower-cased path ends in "." and a sidecar extension.
std::optional<std::string_view> sidecar_extension(std::string_view lower_path) {
  for (std::string_view extension : kSidecarExtensions) {
    // The size test makes sure there is a character before the extension to look at. Requiring a
    // dot there means "a.webvtt" matches "webvtt" but not "vtt", so the table's order does not
    // matter.
    if (lower_path.size() > extension.size() && lower_path.ends_with(extension) &&
        lower_path[lower_path.size() - extension.size() - 1] == '.') {
      return extension;
    }
  }
  return std::nullopt;
}

// For the media stem "movie", the stems "movie", "movie.en" and "movie_en" belong; "movie2" and
// "movie-en" do not.
bool belongs_to(std::string_view sidecar_stem, std::string_view media_stem) {
  if (sidecar_stem == media_stem) return true;
  if (!sidecar_stem.starts_with(media_stem) || sidecar_stem.size() == media_stem.size()) return false;
  char next = sidecar_stem[media_stem.size()];
  return next == '.' || next == '_';
}

}  // namespace

// Only a part's length is checked, not whether it is a known language code. "movie.en" and
// "movie.en.forced" both give "en"; "up.forced" gives "und", because the second-to-last part
// counts only when another part stands before it.
std::string sidecar_language(std::string_view lower_stem) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = lower_stem.find('.', start);
    parts.push_back(lower_stem.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  auto fits = [](std::string_view part) { return part.size() == 2 || part.size() == 3; };
  if (parts.size() >= 2 && fits(parts.back())) return std::string(parts.back());
  if (parts.size() >= 3 && fits(parts[parts.size() - 2])) return std::string(parts[parts.size() - 2]);
  return "und";
}

// A path without a folder, a stem that is not UTF-8 or a folder that cannot be opened gives an
// empty list, not a failure.
Json sidecar_subtitle_tracks(const std::string& file_path) {
  Json tracks = Json::array();
  fs::path media(file_path);
  std::string stem = media.stem().string();
  if (!media.has_parent_path() || !is_valid_utf8(stem)) return tracks;
  std::string media_stem = to_lower_ascii(stem);
  std::error_code error;
  fs::directory_iterator entries(media.parent_path(), error);
  if (error) return tracks;
  // increment with an error code replaces ++, which could throw; an error midway ends the walk and
  // keeps the tracks found so far.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    std::error_code kind_error;
    // A link to a folder counts as a file here; only real folders are skipped.
    if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) continue;
    std::string name = entry.path().filename().string();
    if (!is_valid_utf8(name)) continue;
    std::string lower_path = to_lower_ascii((media.parent_path() / name).string());
    auto extension = sidecar_extension(lower_path);
    if (!extension) continue;
    std::string lower_stem = to_lower_ascii(fs::path(name).stem().string());
    if (!belongs_to(lower_stem, media_stem)) continue;
    // Indexes run -1, -2, -3 in the order the folder is walked, which the file system decides. The
    // size is unsigned, hence the cast before the minus sign.
    tracks.push_back(Json{{"index", -static_cast<int>(tracks.size() + 1)},
                          {"codec", to_upper_ascii(*extension)},
                          {"language", sidecar_language(lower_stem)},
                          {"title", (media.parent_path() / name).string()},
                          {"is_embedded", false}});
  }
  return tracks;
}

}  // namespace quillora
