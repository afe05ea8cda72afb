#pragma once
// The length of a media file, read with ffprobe.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"

namespace quillora {

// Runs ffprobe on `media` and answers the container's duration in seconds. Failures:
// "Failed to run ffprobe: {error}" (cannot start, or no answer within the time limit),
// "ffprobe failed to get duration" (it failed), "Failed to parse duration" (no finite number).
// Waking `cancel` kills ffprobe at once; the probe then answers "ffprobe was cancelled".
Result<double> probe_media_duration(const std::filesystem::path& ffprobe, const std::filesystem::path& media,
                                    CancelToken cancel = {});

// The number ffprobe printed: trimmed decimal text; none for "N/A", empty text, "nan" or "inf".
std::optional<double> parse_duration_text(std::string_view output);

}  // namespace quillora
