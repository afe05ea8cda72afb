#pragma once
// MicroDVD: "{start frame}{end frame}text" lines, "|" between text lines, an optional
// first line "{1}{1}fps" that sets the frame rate.
#include <optional>
#include <string>
#include <string_view>

#include "subtitle_formats.h"

namespace quillora::subtitle {

constexpr double kDefaultMicroDvdFrameRate = 23.976;

struct MicroDvdLine {
  std::string_view start;  // digits
  std::string_view end;    // digits
  std::string_view rest;   // may be empty
};
// "{digits}{digits}rest" over the whole (already trimmed) line.
std::optional<MicroDvdLine> match_microdvd_line(std::string_view line);

// The frame rate given among the first three lines, else the default.
double microdvd_frame_rate(std::string_view text);

// Converts MicroDVD text into an SRT file at output_path.
ConvertResult parse_microdvd_file(std::string_view text, const std::string& output_path);

}  // namespace quillora::subtitle
