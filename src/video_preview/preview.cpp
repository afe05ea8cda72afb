// Making and finding preview copies.
#include <system_error>

#include <fmt/format.h>

#include "core/job_registry.h"
#include "core/text.h"
#include "paths.h"
#include "playback.h"
#include "types.h"
#include "video_preview.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Makes preview copies of videos with FFmpeg and finds them again in a cache folder. Both entry
// points get the copy's path from preview_target, and a file existing at that path is the whole
// test for a finished copy. prepare_video_preview therefore writes to a scratch file and moves it
// to the cache path only after FFmpeg has succeeded. cached_video_preview only looks.
constexpr std::string_view kCacheFolder = "video_preview";

struct ModeRow {
  PreviewMode mode;
  std::string_view text;       // as the command receives it
  std::string_view file_kind;  // the cache file's prefix
};

// The command's word and the file prefix differ for a transcode: "transcode" comes in, "proxy"
// goes into the file name.
constexpr ModeRow kModes[] = {
    {PreviewMode::Remux, "remux", "remux"},
    {PreviewMode::Transcode, "transcode", "proxy"},
};

const ModeRow& row_of(PreviewMode mode) {
  for (const ModeRow& row : kModes) {
    if (row.mode == mode) return row;
  }
  // Gives the reference something valid to point at for a mode without a row; a new mode needs its
  // own row or it would be named as a remux.
  return kModes[0];
}

// An error while looking counts as not there, so the caller goes on as if no copy had been made.
bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The copy's path in the cache folder for the video as it is now.
Result<fs::path> preview_target(const AppFolders& folders, const std::string& video_path, PreviewMode mode,
                                std::string* key_text = nullptr) {
  auto entry = media_cache_entry(folders, kCacheFolder, video_path);
  if (!entry) return fail(entry.error());
  std::string key = cache_key_text(entry->key);
  if (key_text) *key_text = key;
  return entry->folder / preview_file_name(mode, key);
}

// A remux failure leaves FFmpeg's text out; a transcode failure appends it.
std::string failure_sentence(PreviewMode mode, const std::string& ffmpeg_text) {
  if (mode == PreviewMode::Remux) return "This video cannot be repackaged for the preview.";
  return fmt::format("Could not make a preview of this video.\n\n{}", ffmpeg_text);
}

}  // namespace

std::optional<PreviewMode> preview_mode_from_text(std::string_view text) {
  for (const ModeRow& row : kModes) {
    if (row.text == text) return row.mode;
  }
  return std::nullopt;
}

// Copies are found by name, so after a change to preview_ffmpeg_args the old ones stay in use
// until the "v1" part changes as well.
std::string preview_file_name(PreviewMode mode, std::string_view key_text) {
  return fmt::format("{}_v1_{}.mp4", row_of(mode).file_kind, key_text);
}

std::vector<std::string> preview_ffmpeg_args(const std::string& video_path, PreviewMode mode, const fs::path& output) {
  // The first video stream that is not an attached picture; no audio, subtitles or data.
  std::vector<std::string> args = {"-i", video_path, "-map", "0:V:0", "-an", "-sn", "-dn"};
  if (mode == PreviewMode::Remux) {
    args.insert(args.end(), {"-c:v", "copy"});
  } else {
    // yuv420p with H.264 needs even sides: trunc(ih/2)*2 evens the height and -2 picks an even
    // width that keeps the shape. 1920x1080 becomes 854x480, and a height of 361 becomes 360. The
    // inner quotes stop FFmpeg's filter parser from splitting at the comma. "-g 48" puts key
    // frames at most 48 frames apart, which shortens seeks.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "fastdecode", "-crf", "28", "-vf",
                             "scale=-2:'min(480,trunc(ih/2)*2)'", "-pix_fmt", "yuv420p", "-g", "48"});
  }
  // faststart moves the MP4 index to the front, so a player can begin without reading to the end.
  // "-y" overwrites without asking.
  args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", "-y", output.string()});
  return args;
}

Outcome<std::string> prepare_video_preview(Host& host, AppState& state, const std::string& video_path,
                                           PreviewMode mode, double duration) {
  // The claim comes before the cache is looked at: while FFmpeg is being updated even a
  // finished copy is refused here (cached_video_preview still finds it).
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  // The handle's notifier is passed to the FFmpeg run below, which is how a cancellation of this
  // job reaches it.
  JobHandle job = register_job(state.preview_jobs, video_path);

  std::string key;
  auto target = preview_target(state.folders, video_path, mode, &key);
  if (!target) return fail(target.error());
  // Checked before any work, since the path is handed back as text.
  if (!is_valid_utf8(target->native())) return fail("Preview path contains invalid UTF-8");
  // A finished copy returns before the FFmpeg lookup, so it needs no FFmpeg on disk, only the
  // claim.
  if (file_exists(*target)) return target->string();

  auto ffmpeg = require_ffmpeg(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  // Deleted however the command ends: a cancelled or failed run leaves nothing behind.
  auto scratch = temp_path(state.folders, fmt::format("preview_{}_{}.mp4", key, next_scratch_number()));
  if (!scratch) return fail(scratch.error());

  OutcomeStatus run = run_ffmpeg_with_progress(*ffmpeg, preview_ffmpeg_args(video_path, mode, scratch->path()),
                                               job.notifier(), preview_progress_task(host, video_path, duration));
  if (!run) {
    // Kept apart from failures so that a cancelled run does not show the user an error sentence.
    if (run.error().cancelled()) return cancelled();
    return fail(failure_sentence(mode, run.error().sentence));
  }
  if (auto moved = move_into_cache(scratch->path(), *target); !moved) return fail(moved.error());
  return target->string();
}

Result<std::optional<std::string>> cached_video_preview(const AppFolders& folders, const std::string& video_path,
                                                        PreviewMode mode) {
  auto target = preview_target(folders, video_path, mode);
  if (!target) return fail(target.error());
  // No copy yet is a successful answer holding none; only preview_target can make this fail.
  if (!file_exists(*target)) return std::optional<std::string>();
  return std::optional<std::string>(lossy_utf8(target->native()));
}

}  // namespace quillora
