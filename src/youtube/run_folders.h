#pragma once
// The run folders of the YouTube commands under the application-data "temp" folder (which
// the start-up step empties): "youtube_audio_{id}" keeps a downloaded file for the caller;
// a caption fetch's "youtube_subs_{ms}_{n}" goes when the fetch ends.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "paths.h"

namespace quillora {

// "temp/youtube_audio_{id}", created with its parents (an existing one is used as it is).
Result<std::filesystem::path> youtube_audio_dir(const AppFolders& folders, std::string_view video_id);

// "temp/youtube_{kind}_{ms}_{n}", created with its parents: the time in whole milliseconds
// since the epoch (0 before it) and a count kept for the process, so two runs started in
// the same millisecond never share a folder.
Result<std::filesystem::path> youtube_temp_dir(const AppFolders& folders, std::string_view kind);

// Removes its folder with everything in it when dropped; a failed removal is ignored.
class RemovedWhenDone {
 public:
  explicit RemovedWhenDone(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~RemovedWhenDone();
  RemovedWhenDone(const RemovedWhenDone&) = delete;
  RemovedWhenDone& operator=(const RemovedWhenDone&) = delete;

 private:
  std::filesystem::path folder_;
};

// Whether a file name is one that a download in progress, or one that broke off, leaves
// behind (".part", ".ytdl", ".temp", ".part-Frag…").
bool is_unfinished_download(std::string_view file_name);

// The newest finished regular file of a download folder (the first listed among equals);
// none when it holds none. Fails with the system's text when the folder cannot be listed.
Result<std::optional<std::filesystem::path>> newest_finished_file(const std::filesystem::path& folder);

}  // namespace quillora
