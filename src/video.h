#pragma once
// Media probing: what a video or audio file holds, read with ffprobe, as the `VideoFile`
// record every media list of the front end keeps, with the subtitle files lying beside it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

class Host;
struct AppState;

// How long ffprobe may take to answer: a FIFO or a stalled network share must not hold
// the "ffmpeg" claim (and so block FFmpeg updates) for ever.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::seconds(120);

// The body of `scan_video_file`: claims "ffmpeg", finds ffprobe, sends "scan-progress",
// probes the file and answers its `VideoFile` (status "ready"), or the failure sentence.
// Past `time_limit` ffprobe's group is killed and the probe ends as timed out with
// "Failed to scan video file: ffprobe gave no answer within {n} seconds.".
Outcome<Json> scan_video_file(Host& host, AppState& state, const std::string& file_path,
                              std::chrono::milliseconds time_limit = kProbeTimeLimit);

// ffprobe for the probe: the installed FFmpeg's folder first, then an "ffmpeg" folder beside
// the program, then the programs on PATH; none when no ffprobe is found.
std::optional<std::filesystem::path> find_ffmpeg_tools(const AppFolders& folders);

// The `VideoFile` of ffprobe's JSON answer for `file_path`, without sidecar files.
// Failures: "Failed to parse ffprobe output: …", "No streams found", "No format info found".
Result<Json> video_file_from_probe(const std::string& file_path, std::string_view ffprobe_json);

// The subtitle files beside `file_path` that belong to it by name, as non-embedded
// `SubtitleTrack` records numbered -1, -2, … in listing order.
Json sidecar_subtitle_tracks(const std::string& file_path);

// The language a sidecar's lower-cased stem names ("movie.en" gives "en"), else "und".
std::string sidecar_language(std::string_view lower_stem);

// The extensions (lower case) each folder-scan command accepts.
std::span<const std::string_view> video_scan_extensions();
std::span<const std::string_view> media_scan_extensions();
std::span<const std::string_view> subtitle_scan_extensions();
std::span<const std::string_view> convertible_scan_extensions();

// The entries of one folder, in the order the system lists them, or the error that kept
// the folder from being listed. An entry that cannot be read ends the listing there.
using FolderListing = std::expected<std::vector<std::filesystem::path>, std::error_code>;
using FolderLister = std::function<FolderListing(const std::filesystem::path& folder)>;
FolderListing list_folder(const std::filesystem::path& folder);

// Every file below `directory_path` whose lower-cased extension is one of `extensions`, as
// the folder path joined with the file's path below it, sorted byte by byte. Names starting
// with "." are skipped, folders are walked once each however they are reached, and a folder
// that cannot be resolved or listed (through `lister`) is logged as
// "[scan_directory] Skipping {folder}: {error}" and skipped. Fails with
// "Directory does not exist" or "Path is not a directory".
Result<std::vector<std::string>> scan_directory(const std::string& directory_path,
                                                std::span<const std::string_view> extensions,
                                                const FolderLister& lister = list_folder);

}  // namespace quillora
