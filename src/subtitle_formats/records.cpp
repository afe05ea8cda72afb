// JSON readers and writers of the subtitle records; member order as the front end reads it.
#include <fmt/format.h>

#include "core/json_writer.h"
#include "core/record_reader.h"
#include "subtitle_formats.h"

namespace quillora {
namespace {

// Indexed by the numeric value of SubtitleFormatDetected with no bounds check, so the words must
// stay in enumerator order: value 0 gives srt, value 5 gives unknown.
constexpr std::string_view kFormatWords[] = {"srt", "vtt", "ass", "ssa", "sub", "unknown"};
constexpr std::string_view kConfidenceWords[] = {"high", "medium", "low"};

// An absent text becomes JSON null, so its key stays in the object.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// {id, index, startTime, endTime, text}, all required; also read from an array of the five
// values in that order, as every record of the command channel is.
const RecordShape& subtitle_block_shape() {
  // Built on the first call and shared afterwards; a local static is initialised thread-safely,
  // and the returned reference stays valid between calls.
  static const RecordShape shape{"SubtitleBlock",
                                 {{"id", text_type()},
                                  {"index", i32_type()},
                                  {"startTime", f64_type()},
                                  {"endTime", f64_type()},
                                  {"text", text_type()}}};
  return shape;
}

std::string_view format_word(SubtitleFormatDetected format) {
  return kFormatWords[static_cast<std::size_t>(format)];
}

Result<SubtitleBlock> read_subtitle_block(const Json& value) {
  // Fields are taken out by name below, so the names and the types given to get must match
  // subtitle_block_shape.
  auto record = read_record(subtitle_block_shape(), value);
  if (!record) return fail(std::move(record.error()));
  return SubtitleBlock{(*record)["id"].get<std::string>(), (*record)["index"].get<std::int32_t>(),
                       (*record)["startTime"].get<double>(), (*record)["endTime"].get<double>(),
                       (*record)["text"].get<std::string>()};
}

// parse_result_text spells out the same five keys by hand, so a change to a member here has to be
// made there and in subtitle_block_shape too.
Json subtitle_block_json(const SubtitleBlock& block) {
  return Json{{"id", block.id},
              {"index", block.index},
              {"startTime", block.start_time},
              {"endTime", block.end_time},
              {"text", block.text}};
}

Json format_detection_json(const FormatDetection& detection) {
  return Json{{"format", format_word(detection.format)},
              {"confidence", kConfidenceWords[static_cast<std::size_t>(detection.confidence)]},
              {"nativeSupport", detection.native_support}};
}

std::string parse_result_text(const ParseResult& result) {
  std::size_t text_bytes = 0;
  for (const SubtitleBlock& block : result.subtitles) text_bytes += block.id.size() + block.text.size();
  JsonWriter out;
  // An estimate: the keys and punctuation of one compact block take 53 bytes, so 80 leaves 27 for
  // its three numbers. Two blocks with 10 bytes of id and text each reserve 20 + 160 + 256 = 436.
  // Escapes, the error and the warnings are not counted.
  out.reserve(text_bytes + result.subtitles.size() * 80 + 256);
  out.begin_object().key("subtitles").begin_array();
  for (const SubtitleBlock& block : result.subtitles) {
    out.begin_object()
        .key("id").string(block.id)
        .key("index").integer(block.index)
        .key("startTime").number(block.start_time)
        .key("endTime").number(block.end_time)
        .key("text").string(block.text)
        .end_object();
  }
  out.end_array();
  out.key("format").string(format_word(result.format));
  out.key("success").boolean(result.success);
  // The key is written before the branch, so each arm must add exactly one value.
  out.key("error");
  if (result.error) out.string(*result.error);
  else out.null();
  out.key("warnings").begin_array();
  for (const std::string& warning : result.warnings) out.string(warning);
  out.end_array().end_object();
  return std::move(out).take();
}

Json convert_result_json(const ConvertResult& result) {
  return Json{{"success", result.success},
              {"output_path", result.output_path},
              {"error", optional_text(result.error)},
              {"subtitle_count", result.subtitle_count}};
}

}  // namespace quillora
