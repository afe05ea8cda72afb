/*
 * Holds the table of external tools and answers lookups on it: a tool's row, its install folder
 * and program path, its version flag and the version pinned for it. The path functions build on
 * one another: the id is looked up, its folder is joined to "binaries" under the application's
 * data folder, and the platform's program name is added last. They form paths without checking
 * that anything exists. The tables are compile-time constants, so pointers and views into them
 * stay valid for the whole run.
 */
#include "dependencies.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Linux builds: see docs/tool-table.md for where each comes from.
constexpr std::array<ToolEntry, 10> kTools{{
    {"ffmpeg", "ffmpeg", "ffmpeg.exe", "ffmpeg", "FFmpeg",
     "ffmpeg-master-latest-linux64-gpl.tar.xz of the FFmpeg build project's \"latest\" release", true},
    {"ffprobe", "ffmpeg", "ffprobe.exe", "ffprobe", "FFprobe",
     "ffmpeg-master-latest-linux64-gpl.tar.xz of the FFmpeg build project's \"latest\" release", true},
    {"whisper", "whisper", "main.exe", "main", "whisper.cpp",
     "whisper-cli, built with the program from pinned whisper.cpp source and shipped beside it"},
    {"ffsubsync", "ffsubsync", "ffsubsync.exe", "ffsubsync", "ffsubsync", "", true},
    {"mkvextract", "mkvtoolnix", "mkvextract.exe", "mkvextract", "MKVToolNix",
     "the x86_64 AppImage of the same MKVToolNix version, mkvextract taken from the unpacked image", true},
    {"qwen3asr", "qwen3-asr", "sherpa-onnx-vad-with-offline-asr.exe", "sherpa-onnx-vad-with-offline-asr",
     "Qwen3-ASR", "sherpa-onnx-v{version}-linux-x64-shared.tar.bz2 of the same sherpa-onnx release"},
    {"parakeet", "parakeet", "sherpa-onnx-vad-with-offline-asr.exe", "sherpa-onnx-vad-with-offline-asr",
     "Parakeet", "sherpa-onnx-v{version}-linux-x64-shared.tar.bz2 of the same sherpa-onnx release"},
    {"diarization", "diarization", "sherpa-onnx-offline-speaker-diarization.exe",
     "sherpa-onnx-offline-speaker-diarization", "Speaker detection",
     "sherpa-onnx-v{version}-linux-x64-shared.tar.bz2 of the same sherpa-onnx release"},
    // The Linux "install_only" build keeps its interpreter at python/bin/python3.11 ("python3" beside
    // it is a symbolic link, which the unpacker does not create).
    {"dubbing-runtime", "dubbing-runtime", "python/python.exe", "python/bin/python3.11", "The dubbing runtime",
     "the x86_64-unknown-linux-gnu builds of the same Python and uv releases, with the Linux wheels of the "
     "same pinned packages"},
    {"ytdlp", "ytdlp", "yt-dlp.exe", "yt-dlp", "yt-dlp", "yt-dlp_linux of the same yt-dlp release", true},
}};

struct VersionFlag {
  std::string_view id;
  std::string_view flag;
};

// A tool without a row here has no version flag, so it cannot be asked for its version. FFmpeg's
// two programs take the flag with a single dash.
constexpr std::array<VersionFlag, 5> kVersionFlags{{
    {"ytdlp", "--version"},
    {"ffsubsync", "--version"},
    {"mkvextract", "--version"},
    {"ffmpeg", "-version"},
    {"ffprobe", "-version"},
}};

struct PinnedVersion {
  std::string_view key;
  std::string_view version;
};

// Keys are update keys: the tool id, or for whisper the id joined with its variant. So
// "whisper-vulkan" is pinned here while "whisper-cuda" has no row.
constexpr std::array<PinnedVersion, 6> kPinnedVersions{{
    {"qwen3asr", "2026.10.24"},
    {"parakeet", "2026.10.24"},
    {"diarization", "2026.10.30"},
    {"dubbing-runtime", "2026.10.30"},
    {"ffsubsync", "0.5.1"},
    {"whisper-vulkan", "v1.8.4"},
}};

// Linear search on the column that `field` names, so one function serves tables of different row
// types. Matching is exact; the first hit wins and a miss gives null.
template <class Row>
const Row* find_row(std::span<const Row> rows, std::string_view key, std::string_view Row::*field) {
  auto it = std::ranges::find(rows, key, field);
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

std::span<const ToolEntry> tool_table() { return kTools; }

const ToolEntry* lookup_tool(std::string_view id) {
  return find_row(std::span<const ToolEntry>(kTools), id, &ToolEntry::id);
}

// The choice is made at compile time; a row with no program name for the platform passes its empty
// optional on.
std::optional<std::string_view> platform_program(const ToolEntry& entry) {
#ifdef _WIN32
  return entry.windows_program;
#else
  return entry.linux_program;
#endif
}

// Of the rows above, `ffsubsync` is the one with an empty `linux_build`; its message names
// binaries/ffsubsync/ffsubsync as the place for the program.
std::optional<std::string> linux_build_missing_message(const ToolEntry& entry) {
  if (!entry.linux_build.empty()) return std::nullopt;
  return fmt::format(
      "{} publishes no ready-made Linux build, so it cannot be installed here: build it from source and put "
      "its program at binaries/{}/{} in the application-data folder.",
      entry.title, entry.folder, entry.linux_program.value_or(entry.id));
}

Result<fs::path> dependency_dir(const AppFolders& folders, std::string_view id) {
  const ToolEntry* entry = lookup_tool(id);
  if (!entry) return fail(fmt::format("Unknown dependency: {}", id));
  auto binaries = folders.data_subpath("binaries");
  if (!binaries) return binaries;
  return *binaries / entry->folder;
}

Result<fs::path> dependency_binary_path(const AppFolders& folders, std::string_view id) {
  auto dir = dependency_dir(folders, id);
  if (!dir) return dir;
  // The lookup cannot give null here, because `dependency_dir` has already failed for an unknown
  // id.
  auto program = platform_program(*lookup_tool(id));
  if (!program) return fail(fmt::format("{} has no build available for this platform", id));
  // Some program names hold "/" between levels, such as "python/python.exe"; `fs::path` accepts it
  // as a separator on Windows too.
  return *dir / fs::path(*program);
}

Result<fs::path> whisper_model_path(const AppFolders& folders, std::string_view model_name) {
  auto models = folders.data_subpath("models");
  if (!models) return models;
  // The model name "base" gives "ggml-base.bin".
  return *models / fmt::format("ggml-{}.bin", model_name);
}

// Tools can share a folder: "ffmpeg" gives `ffmpeg` and `ffprobe`, while a folder in no row gives
// an empty list.
std::vector<std::string> ids_sharing_folder(std::string_view folder) {
  std::vector<std::string> ids;
  for (const ToolEntry& entry : kTools) {
    if (entry.folder == folder) ids.emplace_back(entry.id);
  }
  return ids;
}

std::optional<std::string_view> version_flag(std::string_view id) {
  const VersionFlag* row = find_row(std::span<const VersionFlag>(kVersionFlags), id, &VersionFlag::id);
  if (!row) return std::nullopt;
  return row->flag;
}

// Off Windows the shipped CPU build is consulted before the table. The table has no "whisper-cpu"
// row, so on Windows that key gives none.
std::optional<std::string_view> pinned_version(std::string_view update_key) {
#ifndef _WIN32
  // The CPU build is the one shipped with the program: it is updated with the program.
  static const std::string kShippedRelease = shipped_whisper_release(shipped_whisper_build());
  // The result is a view, so the string behind it is static and outlives the call. An empty
  // version would make the release text a bare "v"; the key then falls through to the table
  // instead and gives none.
  if (update_key == "whisper-cpu" && !shipped_whisper_build().version.empty()) return kShippedRelease;
#endif
  const PinnedVersion* row =
      find_row(std::span<const PinnedVersion>(kPinnedVersions), update_key, &PinnedVersion::key);
  if (!row) return std::nullopt;
  return row->version;
}

// Adds the "v" that the pinned whisper tag also carries: "1.8.4" gives "v1.8.4".
std::string shipped_whisper_release(const ShippedWhisperBuild& build) {
  return fmt::format("v{}", build.version);
}

}  // namespace quillora
