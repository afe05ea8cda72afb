// The playback audio file of a media file: its first audio stream copied into a container
// the web view plays, or re-encoded to a small mono MP3.
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"
#include "paths.h"
#include "playback.h"
#include "types.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::string_view kCacheFolder = "audio_playback";

struct ContainerRow {
  std::string_view codec;      // as ffprobe names it, lower case
  std::string_view extension;  // FFmpeg picks the container from it
  bool faststart;              // an MP4 keeps its index in front, so playback starts at once
};

constexpr ContainerRow kContainers[] = {
    {"aac", "m4a", true},
    {"mp3", "mp3", false},
    {"opus", "webm", false},
    {"vorbis", "webm", false},
};

const ContainerRow* container_row(std::string_view audio_codec, bool reencode) {
  if (reencode) return nullptr;
  std::string codec = to_lower_ascii(audio_codec);
  for (const ContainerRow& row : kContainers) {
    if (row.codec == codec) return &row;
  }
  return nullptr;
}

std::vector<std::string> codec_args(const ContainerRow* row) {
  if (!row) return {"-c:a", "libmp3lame", "-b:a", "96k", "-ar", "44100", "-ac", "1"};
  std::vector<std::string> args = {"-c:a", "copy"};
  if (row->faststart) args.insert(args.end(), {"-movflags", "+faststart"});
  return args;
}

std::vector<std::string> playback_args(const std::string& video_path, const ContainerRow* row, const fs::path& output) {
  std::vector<std::string> args = {"-i", video_path, "-map", "0:a:0", "-vn", "-sn", "-dn"};
  auto codec = codec_args(row);
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-y", output.string()});
  return args;
}

bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

std::optional<std::string_view> playback_container(std::string_view audio_codec, bool reencode) {
  const ContainerRow* row = container_row(audio_codec, reencode);
  if (!row) return std::nullopt;
  return row->extension;
}

Outcome<std::string> extract_audio_for_playback(Host& host, AppState& state, const std::string& video_path,
                                                const std::string& audio_codec, double duration, bool reencode,
                                                std::chrono::milliseconds idle_limit) {
  // Held for the whole command, the cache lookup included: while FFmpeg is being updated
  // even a finished file is refused.
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  const ContainerRow* row = container_row(audio_codec, reencode);

  auto entry = media_cache_entry(state.folders, kCacheFolder, video_path);
  if (!entry) return fail(entry.error());
  std::string key = cache_key_text(entry->key);
  fs::path target = entry->folder / (row ? fmt::format("playback_copy_v1_{}.{}", key, row->extension)
                                         : fmt::format("playback_v2_{}.mp3", key));
  if (!is_valid_utf8(target.native())) return fail("Audio path contains invalid UTF-8");
  if (file_exists(target)) return target.string();

  auto ffmpeg = require_ffmpeg(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  // Deleted however the command ends: a failed run leaves nothing behind.
  std::string_view extension = row ? row->extension : std::string_view("mp3");
  auto scratch = temp_path(state.folders, fmt::format("playback_{}_{}.{}", key, next_scratch_number(), extension));
  if (!scratch) return fail(scratch.error());

  OutcomeStatus run = run_ffmpeg_with_progress(*ffmpeg, playback_args(video_path, row, scratch->path()), nullptr,
                                               playback_progress_task(host, video_path, duration, row == nullptr),
                                               idle_limit);
  if (!run) {
    const Failure& failure = run.error();
    if (failure.ending == Ending::TimedOut) return timed_out("Audio extraction failed: FFmpeg stopped responding.");
    // FFmpeg's words for a "-map 0:a:0" that finds no audio stream.
    if (failure.sentence.find("matches no streams") != std::string::npos) {
      return fail("This video has no audio track to play.");
    }
    return fail(fmt::format("Audio extraction failed: {}", failure.sentence));
  }
  if (auto moved = move_into_cache(scratch->path(), target); !moved) return fail(moved.error());
  return target.string();
}

}  // namespace quillora
