// ASS/SSA and MicroDVD files to SRT files: the text branches of convert_subtitle_file.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "subtitle_formats.h"
#include "subtitle_formats/ass_text.h"
#include "subtitle_formats/convert.h"
#include "subtitle_formats/microdvd.h"
#include "subtitle_formats/reader.h"

namespace quillora {
namespace {

// Every failure reports the requested output path and a count of zero.
ConvertResult convert_failed(const std::string& output_path, std::string error) {
  return {false, output_path, std::move(error), 0};
}


// The SRT cue of one ASS/SSA event, or nothing when the event is a drawing, an effect or
// holds no text once its overrides are removed.
std::optional<TimedCue> cue_from_ass_event(const subtitle::SubtitleEvent& event) {
  // This looks at the untouched event, because the \p commands it searches for are gone once the
  // overrides are stripped.
  if (subtitle::is_ass_drawing(event)) return std::nullopt;
  std::string srt = subtitle::ass_text_to_srt(event.text);
  // Trimming comes before closing, so an added closing tag sits right after the last visible
  // character and not after trailing line breaks.
  std::string text = subtitle::close_unclosed_tags(trim(subtitle::strip_ass_overrides(srt)));
  // Tags alone do not make a cue: "<i></i>" is not empty as a string but shows nothing.
  if (trim(subtitle::remove_formatting_tags(text)).empty()) return std::nullopt;
  return TimedCue{event.start, event.end, std::move(text)};
}

}  // namespace

namespace subtitle {

ConvertResult parse_ass_file(const std::string& input_path, const std::string& output_path) {
  auto document = read_subtitle_file(input_path);
  if (!document) return convert_failed(output_path, "Failed to read subtitles: " + document.error());
  if (document->kind != DocumentKind::Ass && document->kind != DocumentKind::Ssa)
    return convert_failed(output_path, "File is not ASS or SSA subtitles");
  // Lines the reader had to leave out are only logged; the conversion goes on with the events it
  // could read.
  log_skipped(input_path, *document);

  std::vector<TimedCue> cues;
  for (const SubtitleEvent& event : document->events)
    if (auto cue = cue_from_ass_event(event)) cues.push_back(std::move(*cue));
  // Events may stand in any order in the script. The stable sort keeps file order for cues that
  // start together.
  std::stable_sort(cues.begin(), cues.end(),
                   [](const TimedCue& a, const TimedCue& b) { return a.start_ms < b.start_ms; });
  // Checked before writing, so an existing output file is not replaced by one without cues.
  if (cues.empty()) return convert_failed(output_path, "No subtitle entries found in file");

  // The file ends with a single line break after the last block.
  std::string srt = cues_to_srt(cues);
  srt.push_back('\n');
  if (auto written = write_text_file(output_path, srt); !written)
    return convert_failed(output_path, "Failed to write output file: " + written.error());
  // Counts the cues written, which can be fewer than the events read.
  return {true, output_path, std::nullopt, cues.size()};
}

}  // namespace subtitle

ConvertResult convert_text_subtitle_file(const std::string& input_path, const std::string& output_path) {
  const std::string lower = to_lower_ascii(input_path);
  // An ASS or SSA extension, in any case, decides at once, before the UTF-8 check below.
  if (lower.ends_with(".ass") || lower.ends_with(".ssa")) return subtitle::parse_ass_file(input_path, output_path);

  auto text = subtitle::read_utf8_file(input_path);
  if (!text) return convert_failed(output_path, "Failed to read file: " + text.error());
  // Comes before the ".sub" test, so an ASS script under that extension is not read as MicroDVD.
  // The search is exact in case, and parse_ass_file reads the file again from its path.
  if (text->find("[Script Info]") != std::string::npos) return subtitle::parse_ass_file(input_path, output_path);
  if (lower.ends_with(".sub")) return subtitle::parse_microdvd_file(*text, output_path);
  return convert_failed(output_path,
                        "Unsupported format. Supported: ASS, SSA, SUP (PGS), IDX/SUB (VobSub), MicroDVD SUB.");
}

std::string export_to_srt_native(const std::vector<SubtitleBlock>& subtitles) {
  return blocks_to_srt(subtitles);
}

}  // namespace quillora
