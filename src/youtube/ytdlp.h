#pragma once
// Running yt-dlp: its three command lines, the run itself, and its failures worded for the
// user.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "paths.h"

namespace quillora {

// The argument lists; each ends with the watch-page address. Folders are passed as UTF-8
// text, invalid bytes replaced.
std::vector<std::string> ytdlp_probe_args(const std::string& watch_url);
std::vector<std::string> ytdlp_audio_args(const std::filesystem::path& run_folder, const std::string& watch_url);
std::vector<std::string> ytdlp_transcript_args(const std::string& lang, bool automatic,
                                               const std::filesystem::path& run_folder, const std::string& watch_url);

// Runs yt-dlp ("ytdlp": the program's own copy, else the one on PATH) with `args` to its end,
// both streams read whole, and answers its standard output (invalid UTF-8 replaced).
// Failures: the tool lookup's sentence; "Failed to run yt-dlp: {error}" when it cannot
// start; "yt-dlp task failed: {error}" when its end cannot be awaited; and for any exit but
// 0, describe_ytdlp_error of its standard error.
Result<std::string> run_ytdlp_task(const AppFolders& folders, const std::vector<std::string>& args);

// One sentence for the user from yt-dlp's standard error: a known phrase's sentence (first
// match in a fixed order), else the first "ERROR:" line without its prefix, else
// "yt-dlp could not fetch this video.".
std::string describe_ytdlp_error(std::string_view error_text);

}  // namespace quillora
