// Format detection and the parse commands: subtitle files and text into SubtitleBlock lists.
#include <fmt/format.h>

#include <chrono>
#include <string>

#include "core/text.h"
#include "subtitle_formats.h"
#include "subtitle_formats/detection.h"
#include "subtitle_formats/encoding.h"
#include "subtitle_formats/microdvd.h"
#include "subtitle_formats/reader.h"

namespace quillora {
namespace {

// One row of the extension table. The suffix is compared with a lower-cased path, so it has to be
// lower-case and include the dot.
struct ExtensionRule {
  std::string_view suffix;
  SubtitleFormatDetected format;
  DetectionConfidence confidence;
};

// Searched from the top, with the first match winning. ".webvtt" needs its own row since it does
// not end in ".vtt".
constexpr ExtensionRule kExtensionRules[] = {
    {".srt", SubtitleFormatDetected::Srt, DetectionConfidence::High},
    {".vtt", SubtitleFormatDetected::Vtt, DetectionConfidence::High},
    {".webvtt", SubtitleFormatDetected::Vtt, DetectionConfidence::High},
    {".ass", SubtitleFormatDetected::Ass, DetectionConfidence::High},
    {".ssa", SubtitleFormatDetected::Ssa, DetectionConfidence::High},
    {".sub", SubtitleFormatDetected::Sub, DetectionConfidence::Medium},
};

std::string_view without_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

FormatDetection supported(SubtitleFormatDetected format, DetectionConfidence confidence) {
  return {format, confidence, true};
}

// The extension that a detected format is written with; "srt" for unknown.
std::string_view format_extension(SubtitleFormatDetected format) {
  return format == SubtitleFormatDetected::Unknown ? "srt" : format_word(format);
}

std::int64_t now_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : ms;
}

ParseResult failed(SubtitleFormatDetected format, std::string error) {
  ParseResult result;
  result.format = format;
  result.error = std::move(error);
  return result;
}

// text: the decoded text of the document (MicroDVD gives its frame rate there). The
// events' texts are moved into the blocks.
std::vector<SubtitleBlock> to_blocks(subtitle::SubtitleDocument&& document, std::string_view text) {
  const bool frames = document.kind == subtitle::DocumentKind::MicroDvd;
  // Turns event times into seconds: 1500 ms / 1000 is 1.5, and frame 48 at 24 frames per second is
  // 2.0.
  const double divisor = frames ? subtitle::microdvd_frame_rate(text) : 1000.0;
  // Ids are "sub_{index}_{parse time in ms}".
  const std::string id_suffix = fmt::format("_{}", now_ms());
  std::vector<SubtitleBlock> blocks;
  blocks.reserve(document.events.size());
  for (subtitle::SubtitleEvent& event : document.events) {
    // Counted from 1. The suffix is taken once before the loop, so ids within one list differ only
    // by this number.
    auto index = static_cast<std::int32_t>(blocks.size() + 1);
    blocks.push_back({"sub_" + std::to_string(index) + id_suffix, index, static_cast<double>(event.start) / divisor,
                      static_cast<double>(event.end) / divisor, std::move(event.text)});
  }
  return blocks;
}

// What parsing a file at path with these bytes answers; source names it in the log.
ParseResult parse_subtitle_data(std::string_view path, std::string_view bytes, std::string_view source) {
  // UTF-8 is required here, ahead of decoding: a file in a legacy encoding is refused, whereas
  // read_subtitle_file decodes it.
  if (!is_valid_utf8(bytes))
    return failed(SubtitleFormatDetected::Unknown, "Failed to read file: stream did not contain valid UTF-8");
  FormatDetection detection = detect_subtitle_format(path, bytes);
  if (!detection.native_support)
    return failed(detection.format, "Format not natively supported. Use FFmpeg conversion.");
  // Still needed for valid UTF-8: it drops a byte-order mark and converts unmarked UTF-16. The
  // result has to outlive the parse, because to_blocks looks up the MicroDVD frame rate in it.
  subtitle::DecodedText decoded = subtitle::decode_subtitle_bytes(bytes);
  auto document = subtitle::parse_subtitle_text(decoded.text, subtitle::path_extension(path));
  if (!document) return failed(detection.format, "Parse error: " + document.error());
  subtitle::log_skipped(source, *document);

  ParseResult result;
  result.subtitles = to_blocks(std::move(*document), decoded.text);
  result.format = detection.format;
  result.success = true;
  // Reached when there were neither events nor malformed cues, as with an empty ".sub" file; if
  // cues were found but none was readable, parse_subtitle_text has already failed above.
  if (result.subtitles.empty()) result.warnings.push_back("No subtitles found in file");
  return result;
}

}  // namespace

namespace subtitle {

// The order of the tests matters: WebVTT text also contains "-->", so its header has to be looked
// for before the SRT rule at the end. Blank space ahead of the first mark is trimmed away and does
// no harm.
FormatDetection detect_from_content(std::string_view content) {
  std::string_view text = trim(without_bom(content));
  if (text.starts_with("WEBVTT")) return supported(SubtitleFormatDetected::Vtt, DetectionConfidence::High);
  if (text.find("[Script Info]") != std::string_view::npos || text.find("[V4+ Styles]") != std::string_view::npos) {
    // Either section name makes it a script, but only this exact ScriptType text makes it Ass;
    // without it the answer is Ssa.
    bool ass = text.find("ScriptType: v4.00+") != std::string_view::npos;
    return supported(ass ? SubtitleFormatDetected::Ass : SubtitleFormatDetected::Ssa, DetectionConfidence::High);
  }
  std::string_view first_line = text.substr(0, text.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  if (first_line.starts_with('{')) return supported(SubtitleFormatDetected::Sub, DetectionConfidence::Medium);
  // An SRT file normally has its timing on the second line, after the cue number. An arrow that
  // first appears below the fifth line does not count.
  std::size_t begin = 0;
  for (int line = 0; line < 5 && begin <= text.size(); ++line) {
    std::size_t nl = text.find('\n', begin);
    std::string_view current = text.substr(begin, nl == std::string_view::npos ? nl : nl - begin);
    if (current.find("-->") != std::string_view::npos)
      return supported(SubtitleFormatDetected::Srt, DetectionConfidence::Medium);
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }
  return {SubtitleFormatDetected::Unknown, DetectionConfidence::Low, false};
}

}  // namespace subtitle

// The name wins over the content: "a.srt" holding WebVTT text is reported as Srt, with High
// confidence.
FormatDetection detect_subtitle_format(std::string_view path, std::optional<std::string_view> content) {
  std::string lower = to_lower_ascii(path);
  for (const ExtensionRule& rule : kExtensionRules)
    if (lower.ends_with(rule.suffix)) return supported(rule.format, rule.confidence);
  if (!content) return {SubtitleFormatDetected::Unknown, DetectionConfidence::Low, false};
  return subtitle::detect_from_content(*content);
}

FormatDetection detect_subtitle_format_native(const std::string& path) {
  // A known extension decides before the content is looked at: no need to read the file.
  if (FormatDetection by_name = detect_subtitle_format(path, std::nullopt); by_name.native_support) return by_name;
  auto content = subtitle::read_utf8_file(path);
  // An unreadable or non-UTF-8 file is not an error here: the answer is Unknown with Low
  // confidence.
  if (!content) return detect_subtitle_format(path, std::nullopt);
  return detect_subtitle_format(path, std::string_view(*content));
}

ParseResult parse_subtitle_native(const std::string& path) {
  auto bytes = subtitle::read_file_bytes(path);
  if (!bytes) return failed(SubtitleFormatDetected::Unknown, "Failed to read file: " + bytes.error());
  return parse_subtitle_data(path, *bytes, path);
}

// Parsed from memory, as a file named by the detected format's extension would be: no
// temporary file, so concurrent calls cannot see each other's content.
ParseResult parse_subtitle_content_native(const std::string& content,
                                          const std::optional<std::string>& filename) {
  // With no filename, this name's extension decides, so the content is taken as SRT without being
  // examined.
  const std::string name = filename.value_or("unknown.srt");
  FormatDetection detection = detect_subtitle_format(name, std::string_view(content));
  // Only the detected format goes into the made-up path; the caller's name serves the log. Unknown
  // content gets "srt", so "notes.txt" with no recognisable marks is still tried as SRT.
  return parse_subtitle_data(fmt::format("subtitle_parse.{}", format_extension(detection.format)), content, name);
}

// Reads text that is already UTF-8 as SRT, with no detection. Times stay in milliseconds, unlike
// the seconds in SubtitleBlock, and malformed cues are dropped without being logged.
Result<std::vector<TimedCue>> read_srt_text(std::string_view text) {
  auto document = subtitle::parse_subtitle_text(text, "srt");
  if (!document) return fail(std::move(document.error()));
  std::vector<TimedCue> cues;
  cues.reserve(document->events.size());
  for (subtitle::SubtitleEvent& event : document->events)
    cues.push_back({event.start, event.end, std::move(event.text)});
  return cues;
}

}  // namespace quillora
