#pragma once
// Text subtitle documents in the back end: format detection, parsing into SubtitleBlock
// records, conversion of ASS/SSA and MicroDVD files to SRT, and the SRT reader and writers used
// by transcription, OCR, the Matroska reader and YouTube captions.
//
// Every command here answers a record; failures travel inside the record, never as errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// One subtitle entry as the front end and the back end exchange it.
struct SubtitleBlock {
  std::string id;
  std::int32_t index = 0;
  double start_time = 0;  // seconds
  double end_time = 0;    // seconds
  std::string text;       // lines separated by "\n"
};

// Reads {id, index, startTime, endTime, text}, all required; the error is the cause text.
Result<SubtitleBlock> read_subtitle_block(const Json& value);
// The block's shape, as read and as written: what the front end's generated types describe.
struct RecordShape;
const RecordShape& subtitle_block_shape();
Json subtitle_block_json(const SubtitleBlock& block);

// Listed in the order used to pick a file extension.
enum class SubtitleFormatDetected { Srt, Vtt, Ass, Ssa, Sub, Unknown };
std::string_view format_word(SubtitleFormatDetected format);

enum class DetectionConfidence { High, Medium, Low };

struct FormatDetection {
  SubtitleFormatDetected format = SubtitleFormatDetected::Unknown;
  DetectionConfidence confidence = DetectionConfidence::Low;
  bool native_support = false;
};
Json format_detection_json(const FormatDetection& detection);

struct ParseResult {
  std::vector<SubtitleBlock> subtitles;
  SubtitleFormatDetected format = SubtitleFormatDetected::Unknown;
  bool success = false;
  std::optional<std::string> error;
  std::vector<std::string> warnings;
};
// The result's JSON text, written straight from the blocks (no tree: a parse answers
// thousands of them).
std::string parse_result_text(const ParseResult& result);

struct ConvertResult {
  bool success = false;
  std::string output_path;
  std::optional<std::string> error;
  std::uint64_t subtitle_count = 0;
};
Json convert_result_json(const ConvertResult& result);

// Detection from the path and, where there is one, the text content.
FormatDetection detect_subtitle_format(std::string_view path, std::optional<std::string_view> content);

// Commands.
FormatDetection detect_subtitle_format_native(const std::string& path);
ParseResult parse_subtitle_native(const std::string& path);
ParseResult parse_subtitle_content_native(const std::string& content,
                                          const std::optional<std::string>& filename);
std::string export_to_srt_native(const std::vector<SubtitleBlock>& subtitles);

// SRT writing. Cues are numbered by position from 1; blocks are joined by a blank line and
// the text has no line break after the last block.
struct SrtEntry {
  double start = 0;  // seconds
  double end = 0;
  std::string text;
};
struct TimedCue {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

// SRT text read into cues the way parse_subtitle_native reads an SRT file: cue numbers
// are optional, a cue's text runs to the next cue (blank lines inside it kept), times are
// exact to the millisecond, and a malformed cue is left out. Fails, with the reader's
// sentence, only when the text holds something but no cue can be read.
Result<std::vector<TimedCue>> read_srt_text(std::string_view text);

std::string blocks_to_srt(const std::vector<SubtitleBlock>& blocks);
std::string entries_to_srt(const std::vector<SrtEntry>& entries);
// One block per cue ("1\n00:00:01,000 --> 00:00:02,000\ntext"), numbered from 1, for callers
// that join or end the blocks their own way; cues_to_srt joins them with a blank line.
std::vector<std::string> cues_to_srt_blocks(const std::vector<TimedCue>& cues);
std::string cues_to_srt(const std::vector<TimedCue>& cues);

// Seconds to whole milliseconds: rounded half away from zero; negative and NaN give 0,
// values past the largest 64-bit integer give that integer.
std::int64_t seconds_to_srt_ms(double seconds);
// "HH:MM:SS,mmm"; hours take as many digits as they need (100:00:00,000).
std::string srt_timestamp(std::int64_t ms);

// Text formats to SRT, for convert_subtitle_file once the image formats are ruled out: ASS/SSA
// (by extension, or "[Script Info]" in the text) and MicroDVD ".sub"; anything else is refused
// with the list of supported formats.
ConvertResult convert_text_subtitle_file(const std::string& input_path, const std::string& output_path);

namespace subtitle {

// Whole-file reads and writes for subtitle files; errors are the system's reason text.

// The whole file (read_regular_file). Only regular files of at most kMaxTextFileBytes are
// read: a device such as /dev/zero never ends and a pipe may never open, so both are refused
// ("not a regular file") without waiting on them.
Result<std::string> read_file_bytes(const std::string& path);
// The bytes when they are valid UTF-8, else the reason ("stream did not contain valid UTF-8").
Result<std::string> read_utf8_file(const std::string& path);
// Creates or replaces the file through a temporary sibling and a rename (write_file_atomically),
// so a failed or killed write leaves the earlier file whole. An existing destination that is
// not a regular file (a pipe, a device, a folder) is refused; a link is written through to the
// file it leads to.
Status write_text_file(const std::string& path, std::string_view text);

}  // namespace subtitle
}  // namespace quillora
