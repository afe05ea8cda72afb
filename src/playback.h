#pragma once
// What every FFmpeg job of the editor's player shares (preview copies, playback audio) and
// the workflows' audio-track extraction reuses: FFmpeg run with its machine-readable
// progress on standard output, the readers of that progress, the cache entry and key that
// name a media file's derived files, and the way a finished scratch file reaches the cache.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

class Host;

// ===== cache entries =========================================================
// Derived files are kept in a sub-folder of the application cache ("video_preview",
// "audio_playback") under names that carry the media file's cache key, so a file is made
// once and found again until the media file changes (new size or modification time).

struct MediaCacheEntry {
  std::filesystem::path folder;  // the cache sub-folder; exists once the entry is made
  std::uint64_t key = 0;
};

// SipHash-1-3 with a zero key over: the media path's bytes as received, the byte 0xFF, the
// size (8 bytes) and the modification time in nanoseconds since the epoch (16 bytes), both
// little-endian. Paths are not normalised: two spellings of one file give two keys.
std::uint64_t media_cache_key(std::string_view media_path, std::uint64_t size, unsigned __int128 modified_ns);

// The key as it appears in file names: lower-case hexadecimal without leading zeros.
std::string cache_key_text(std::uint64_t key);

// The cache sub-folder (created with its parents) and the key of the media file as it is
// now. Fails with the cache folder's sentence, the system's text when the sub-folder cannot
// be made, or "Could not read {path}: {error}".
Result<MediaCacheEntry> media_cache_entry(const AppFolders& folders, std::string_view subfolder,
                                          const std::string& media_path);

// ===== scratch files and the cache ===========================================

// The installed FFmpeg program. Fails with the tool table's sentence, or
// "FFmpeg not found. Please download FFmpeg from Settings first." when nothing is there.
Result<std::filesystem::path> require_ffmpeg(const AppFolders& folders);

// One process-wide counter, 0 at start: each call answers the next value. It keeps the
// scratch files of two runs for the same media file apart.
std::uint64_t next_scratch_number();

// Moves a finished scratch file to the cache target, replacing a file of that name. When
// the rename fails (another file system) and another run has already put the target there,
// that file stays; otherwise the scratch file is copied to "{target}.part" and renamed into
// place. Fails with "Failed to cache the audio: {error}". The scratch file is left to its
// owner.
Status move_into_cache(const std::filesystem::path& scratch, const std::filesystem::path& target);

// ===== FFmpeg runs ===========================================================

// Reads FFmpeg's standard output one line at a time (raw bytes, on the run's reader thread).
using ProgressReader = std::function<void(std::string_view line)>;

// Runs FFmpeg with "-nostats", "-progress", "pipe:1" before `args`, hands every line of its
// standard output to `reader` and keeps the last 8 lines of its standard error. Stops it
// (its whole process group, then reaps it) when `cancel` is woken, also by a wake-up that
// came before the run; `cancel` may be null for a run that cannot be cancelled.
// Ends: success on exit code 0; cancelled; failed with "Failed to execute FFmpeg: {error}",
// "Failed to wait for FFmpeg: {error}", or the error lines (invalid UTF-8 replaced) joined
// with "\n" for any other ending ("" when it wrote none).
OutcomeStatus run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                       const CancelToken& cancel, ProgressReader reader);

// The position of a progress line "out_time_us={microseconds}" in seconds: the number may
// have blanks around it and a sign; none for other lines, "N/A", negative values or numbers
// beyond 64 bits ("-0" is 0).
std::optional<double> parse_progress_out_time_us(std::string_view line);

// The reader behind the "…-progress" events: for every position line, when `duration`
// (seconds) is above 0, sends `event` with {"videoPath": media_path, "percent": position
// as a share of the duration, 0 to 100, not rounded}. No throttling: one event per line.
ProgressReader percent_progress_reader(Host& host, std::string event, std::string media_path, double duration);

// The reader of a preview copy's run: "video-preview-progress".
ProgressReader preview_progress_task(Host& host, std::string video_path, double duration);

}  // namespace quillora
