#pragma once
// Readers of the progress lines that outside programs print, one line at a time.
// Each answers the number it finds, or nothing when the line is not of its kind.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillora {

// FFmpeg's status line "... time=00:01:02.50 bitrate=...": the time in seconds.
// "N/A", a malformed value and a negative total give nothing.
std::optional<double> parse_ffmpeg_time_seconds(std::string_view line);

// A whisper.cpp segment line "[00:00:01.000 --> 00:00:04.500]  text": the end time in seconds.
std::optional<double> parse_arrow_end_seconds(std::string_view line);

// whisper.cpp's "whisper_print_progress_callback: progress =  45%": a whole percent 0..100.
std::optional<std::int32_t> parse_whisper_progress_percent(std::string_view line);

// FFmpeg's machine-readable "-progress" lines "out_time_us=N" and "out_time_ms=N", both of
// which FFmpeg writes in microseconds: N as microseconds.
std::optional<std::uint64_t> parse_ffmpeg_out_time(std::string_view line);

}  // namespace quillora
