#pragma once
// The "download-progress" event: byte progress while a file streams in, and the stage
// events of the installers (connecting, extracting, installing, completed).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillora {

class Host;

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

// The stretch of the overall percentage into which one file's progress is mapped.
struct DownloadProgressRange {
  std::uint32_t start = 0;
  std::uint32_t end = 100;
};

// What a byte-progress report needs to know of its download.
struct DownloadProgressSource {
  std::string_view dependency;
  std::optional<std::string_view> label;  // "Downloading" when none
  std::optional<DownloadProgressRange> range;
};

// Percentage of `downloaded` of `total` (0: unknown, creeping towards 90 over the first
// 50,000,000 bytes), at most 100, mapped into the range when one is given.
std::uint32_t download_percentage(std::uint64_t downloaded, std::uint64_t total,
                                  std::optional<DownloadProgressRange> range);
// "{label}... {d} MB / {t} MB", or without total "{label}... {d} MB" (MB of 1,048,576 bytes, one decimal).
std::string download_progress_message(std::optional<std::string_view> label, std::uint64_t downloaded,
                                      std::uint64_t total);

// Emits the byte-progress event {dependency, status "downloading", message, percentage,
// downloaded, total} to every window.
void report_download_progress(Host& host, const DownloadProgressSource& source, std::uint64_t downloaded,
                              std::uint64_t total);

// Emits a stage event {dependency, status, message, percentage} to every window.
void emit_download_progress(Host& host, std::string_view dependency, std::string_view status,
                            std::string_view message, std::uint32_t percentage);

}  // namespace quillora
