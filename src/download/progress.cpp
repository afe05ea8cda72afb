/*
 * Turns byte counts into a percentage and a line of text, and sends them as events through the
 * host. report_download_progress derives both from the same two counts, while
 * emit_download_progress passes on the caller's own text and percentage. Nothing is kept between
 * calls, so each event stands by itself.
 */
#include "download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/host.h"

namespace quillora {
namespace {

constexpr double kUnknownTotalSpan = 50'000'000.0;
constexpr std::uint32_t kUnknownTotalCeiling = 90;
constexpr double kMegabyte = 1'048'576.0;

std::uint32_t clamp_to_u32(double value) {
  // The negated test also catches NaN. Casting NaN, or a value beyond the range, to an integer
  // would be undefined behaviour.
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(std::trunc(value));
}

}  // namespace

std::uint32_t download_percentage(std::uint64_t downloaded, std::uint64_t total,
                                  std::optional<DownloadProgressRange> range) {
  // Fractions are cut off, so 1 byte of 3 gives 33. Without a total, 25,000,000 bytes give 45.
  std::uint32_t percent =
      total > 0 ? std::min<std::uint32_t>(clamp_to_u32(static_cast<double>(downloaded) / total * 100.0), 100)
                : std::min(clamp_to_u32(downloaded / kUnknownTotalSpan * 90.0), kUnknownTotalCeiling);
  if (!range) return percent;
  // A reversed range counts as zero wide and stays at its start. For 10 to 50 at 50 percent the
  // span is 40 and the answer 10 + 40 * 50 / 100 = 30. The product is taken in 64 bits so that a
  // wide span cannot overflow.
  std::uint32_t span = range->end >= range->start ? range->end - range->start : 0;
  return range->start +
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(span) * std::min<std::uint32_t>(percent, 100) / 100);
}

std::string download_progress_message(std::optional<std::string_view> label, std::uint64_t downloaded,
                                      std::uint64_t total) {
  std::string_view opening = label.value_or("Downloading");
  if (total > 0) {
    return fmt::format("{}... {:.1f} MB / {:.1f} MB", opening, downloaded / kMegabyte, total / kMegabyte);
  }
  return fmt::format("{}... {:.1f} MB", opening, downloaded / kMegabyte);
}

void report_download_progress(Host& host, const DownloadProgressSource& source, std::uint64_t downloaded,
                              std::uint64_t total) {
  Json payload;
  payload["dependency"] = source.dependency;
  payload["status"] = "downloading";
  payload["message"] = download_progress_message(source.label, downloaded, total);
  payload["percentage"] = download_percentage(downloaded, total, source.range);
  payload["downloaded"] = downloaded;
  payload["total"] = total;
  host.emit(kDownloadProgressEvent, payload);
}

void emit_download_progress(Host& host, std::string_view dependency, std::string_view status,
                            std::string_view message, std::uint32_t percentage) {
  Json payload;
  payload["dependency"] = dependency;
  payload["status"] = status;
  payload["message"] = message;
  payload["percentage"] = percentage;
  host.emit(kDownloadProgressEvent, payload);
}

}  // namespace quillora
