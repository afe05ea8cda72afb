#pragma once
// The dubbing engine: the rules every path passes before the engine, FFmpeg or the voice
// library may use it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "paths.h"

namespace quillora {

// ===== path rules ==============================================================
// Pure functions on the text of a path: nothing on disk is looked at (no existence test,
// no link resolution). A success is the path in normal form, which the caller uses from
// then on: separators single, "." parts gone, ".." resolved ("/a/./b/../c.wav" is
// "/a/c.wav"). The rules are the platform's (docs/dubbing-worker.md); every failure is a
// sentence for the user that quotes the caller's text:
//   "A dubbing file path is empty." (empty or only white space)
//   "The path "{text}" cannot be used for dubbing: {reason}." with the reasons
//     "it contains an invalid character" (a NUL),
//     "it must be a full path starting at a drive or the root folder",
//     "network and device paths are not allowed" (Windows),
//     "it climbs above the top folder" (a ".." with no name before it),
//     "a file name has a character Windows does not allow" (Windows: ? * : " < > |)
//   "The path "{text}" is outside the folders dubbing may use (the project folder and the app's own)."
//   ""{text}" is not a WAV file; dubbing reads and writes WAV audio."
// Allowed folders are paths in normal form; a path lies within a folder when the folder's
// parts are its leading parts (whole parts, so ".../p10/a.wav" is not within ".../p1"); a
// path equal to a folder lies within it; an empty list accepts nothing.

// Any full path that follows the rules.
Result<std::filesystem::path> check_dubbing_path(std::string_view text);
// check_dubbing_path, and inside one of the folders.
Result<std::filesystem::path> check_path_within(std::string_view text, const std::vector<std::filesystem::path>& folders);
// check_path_within, and naming a ".wav" file (any ASCII letter case).
Result<std::filesystem::path> require_wav_path(std::string_view text, const std::vector<std::filesystem::path>& folders);
// require_wav_path, as the text that goes into an engine request (bytes that are not
// UTF-8 become U+FFFD).
Result<std::string> checked_worker_file(std::string_view text, const std::vector<std::filesystem::path>& folders);
// For paths the program builds itself (folders under the application-data folder) or that
// a canonicalisation gave: the path as text (bytes that are not UTF-8 become U+FFFD),
// checked with check_dubbing_path.
Result<std::filesystem::path> checked_canonical_path(const std::filesystem::path& path);
// check_dubbing_path, and not a folder without a name ("/", "C:\"):
// "The dubbing project folder cannot be the root of a drive."
Result<std::filesystem::path> reject_drive_root(std::string_view text);
// A project folder: reject_drive_root, then inside the application-data folder's
// "dubbing_projects" (that folder itself included). Fails with "Could not find the app's
// data folder." when the folders name none, and with "The dubbing project folder must be
// inside the app's dubbing projects." in place of the outside text. Creates nothing.
Result<std::filesystem::path> resolve_dubbing_project(const AppFolders& folders, std::string_view text);

}  // namespace quillora
