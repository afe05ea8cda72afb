/*
 * Keeps the tool rows as compile-time constants and derives folders, program paths and messages
 * from them. The id is the key: lookup_tool finds the row, dependency_dir joins its folder to the
 * data folder, and dependency_binary_path adds the program on top of that. Failures from the data
 * folder are passed on unchanged. Since the table is constant, there is no setup step and the
 * lookups share no changing state.
 */
#include "tool_lookup.h"

#include <algorithm>
#include <array>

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

}  // namespace

std::span<const ToolEntry> tool_table() { return kTools; }

// Returns a pointer into the constant table, so it stays valid for the whole run and must not be
// freed. The ids are distinct; a second row with the same id would be unreachable through this
// search, which stops at the first match.
const ToolEntry* lookup_tool(std::string_view id) {
  auto it = std::ranges::find(kTools, id, &ToolEntry::id);
  return it == kTools.end() ? nullptr : &*it;
}

// The platform is chosen at compile time, so a build knows one of the two columns; a row with no
// entry in that column yields none.
std::optional<std::string_view> platform_program(const ToolEntry& entry) {
#ifdef _WIN32
  return entry.windows_program;
#else
  return entry.linux_program;
#endif
}

// An empty linux_build is the signal, not a missing linux_program. The ffsubsync row is the one
// that has it today, and its message points to binaries/ffsubsync/ffsubsync.
std::optional<std::string> linux_build_missing_message(const ToolEntry& entry) {
  if (!entry.linux_build.empty()) return std::nullopt;
  // A row without a Linux program name falls back to its id, so the sentence still names a
  // complete path.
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
  // The lookup cannot be null at this point, because dependency_dir has already failed for an id
  // without a row. Keep that call and its check first.
  auto program = platform_program(*lookup_tool(id));
  if (!program) return fail(fmt::format("{} has no build available for this platform", id));
  // The program may span several levels: on Linux "dubbing-runtime" gives
  // binaries/dubbing-runtime/python/bin/python3.11.
  return *dir / fs::path(*program);
}

Result<fs::path> whisper_model_path(const AppFolders& folders, std::string_view model_name) {
  auto models = folders.data_subpath("models");
  if (!models) return models;
  // The name "base" gives models/ggml-base.bin; whether that file exists is not looked at here.
  return *models / fmt::format("ggml-{}.bin", model_name);
}

// One folder can serve several rows: "ffmpeg" returns "ffmpeg" and "ffprobe", so a change to that
// folder touches both tools. A folder that no row uses gives an empty list.
std::vector<std::string> ids_sharing_folder(std::string_view folder) {
  std::vector<std::string> ids;
  for (const ToolEntry& entry : kTools) {
    if (entry.folder == folder) ids.emplace_back(entry.id);
  }
  return ids;
}

}  // namespace quillora
