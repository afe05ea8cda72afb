// Run folders of the YouTube commands and the finished file of a download.
#include "youtube/run_folders.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace quillora {
namespace {

// An existing folder counts as success, since create_directories reports no error for one. A file
// already standing under that name, or a parent that cannot be made, fails with the system's text.
Result<fs::path> made_folder(const AppFolders& folders, const std::string& name) {
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  fs::path folder = *temp / name;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(error.message());
  return folder;
}

std::uint64_t epoch_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would otherwise turn
  // into a huge number.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

constexpr std::string_view kUnfinishedEndings[] = {".part", ".ytdl", ".temp"};

}  // namespace

Result<fs::path> youtube_audio_dir(const AppFolders& folders, std::string_view video_id) {
  return made_folder(folders, fmt::format("youtube_audio_{}", video_id));
}

Result<fs::path> youtube_temp_dir(const AppFolders& folders, std::string_view kind) {
  // One counter serves every kind, so the number in a folder's name is the count of earlier calls
  // in this process, not of earlier runs of that kind.
  static std::atomic<std::uint64_t> runs{0};
  return made_folder(folders, fmt::format("youtube_{}_{}_{}", kind, epoch_ms(), runs.fetch_add(1)));
}

RemovedWhenDone::~RemovedWhenDone() {
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing; an exception leaving a
  // destructor would end the program. A folder that is already gone is no error.
  fs::remove_all(folder_, ignored);
}

bool is_unfinished_download(std::string_view file_name) {
  for (std::string_view ending : kUnfinishedEndings) {
    if (file_name.ends_with(ending)) return true;
  }
  // Fragment files carry a number after the marker, as in "a.mp4.part-Frag3", so no ending in the
  // table matches them and the marker is looked for anywhere in the name.
  return file_name.find(".part-Frag") != std::string_view::npos;
}

Result<std::optional<fs::path>> newest_finished_file(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(error.message());
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(error.message());
    std::error_code ignored;
    if (!it->is_regular_file(ignored) || is_unfinished_download(it->path().filename().string())) continue;
    fs::file_time_type written = it->last_write_time(ignored);
    // A file that vanished after it was listed, or whose time cannot be read, is passed over and
    // does not fail the search.
    if (ignored) continue;
    // The first file is taken without a comparison, because newest_time means nothing until then:
    // the file clock's epoch differs between libraries and may lie in the future. The strict ">"
    // keeps the earlier listed of two equal times.
    if (!newest || written > newest_time) {
      newest = it->path();
      newest_time = written;
    }
  }
  return newest;
}

}  // namespace quillora
