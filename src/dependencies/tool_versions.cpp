/*
 * Answers two questions from compile-time tables: which argument makes a tool print its version,
 * and which version is pinned for an update key. Both use one exact-match search and give none for
 * a key without a row. Off Windows, the pin for whisper's CPU build comes from the build shipped
 * with the program instead.
 */
#include "dependencies.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

namespace quillora {
namespace {

struct VersionFlag {
  std::string_view id;
  std::string_view flag;
};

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

constexpr std::array<PinnedVersion, 6> kPinnedVersions{{
    {"qwen3asr", "2026.10.24"},
    {"parakeet", "2026.10.24"},
    {"diarization", "2026.10.30"},
    {"dubbing-runtime", "2026.10.30"},
    {"ffsubsync", "0.5.1"},
    {"whisper-vulkan", "v1.8.4"},
}};

// `field` picks the column to match, so rows of either type can be searched.
template <class Row>
const Row* find_row(std::span<const Row> rows, std::string_view key, std::string_view Row::*field) {
  auto it = std::ranges::find(rows, key, field);
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string_view> version_flag(std::string_view id) {
  const VersionFlag* row = find_row(std::span<const VersionFlag>(kVersionFlags), id, &VersionFlag::id);
  if (!row) return std::nullopt;
  return row->flag;
}

std::optional<std::string_view> pinned_version(std::string_view update_key) {
#ifndef _WIN32
  // The CPU build is the one shipped with the program: it is updated with the program.
  static const std::string kShippedRelease = shipped_whisper_release(shipped_whisper_build());
  // The view points into a static string and so stays valid after the return. An empty shipped
  // version is not passed on as a bare "v".
  if (update_key == "whisper-cpu" && !shipped_whisper_build().version.empty()) return kShippedRelease;
#endif
  const PinnedVersion* row =
      find_row(std::span<const PinnedVersion>(kPinnedVersions), update_key, &PinnedVersion::key);
  if (!row) return std::nullopt;
  return row->version;
}

std::string shipped_whisper_release(const ShippedWhisperBuild& build) {
  return fmt::format("v{}", build.version);
}

}  // namespace quillora
