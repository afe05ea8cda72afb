// Finding FFmpeg, naming scratch files, and moving a finished scratch file into the cache.
#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "playback.h"
#include "tool_lookup.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

std::string cache_failure(const std::error_code& error) {
  return fmt::format("Failed to cache the audio: {}", error.message());
}

}  // namespace

Result<fs::path> require_ffmpeg(const AppFolders& folders) {
  auto program = find_tool_program(folders, "ffmpeg");
  if (!program) return fail(program.error());
  if (!*program) return fail("FFmpeg not found. Please download FFmpeg from Settings first.");
  return (*program)->path;
}

std::uint64_t next_scratch_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

Status move_into_cache(const fs::path& scratch, const fs::path& target) {
  std::error_code error;
  fs::rename(scratch, target, error);
  if (!error) return ok();
  // Another run of the same file may have put it there meanwhile.
  std::error_code ignored;
  if (fs::exists(target, ignored)) return ok();
  fs::path part = target;
  part += ".part";
  fs::copy_file(scratch, part, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(part, target, error);
  if (error) {
    fs::remove(part, ignored);
    return fail(cache_failure(error));
  }
  return ok();
}

}  // namespace quillora
