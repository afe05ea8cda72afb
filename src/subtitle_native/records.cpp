// JSON readers and writers of the subtitle records; member order as the front end reads it.
#include <fmt/format.h>

#include "core/arguments.h"
#include "subtitle_native.h"

namespace quillora {
namespace {

// Looked up by enumerator value without a bounds check, so a new SubtitleFormatDetected value
// needs its word at the matching position.
constexpr std::string_view kFormatWords[] = {"srt", "vtt", "ass", "ssa", "sub", "unknown"};
// The same rule holds for the confidence enumerators: 0 is high, 1 medium, 2 low.
constexpr std::string_view kConfidenceWords[] = {"high", "medium", "low"};

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// One required field, read by the shell's reader of its type (same causes as arguments).
Result<Json> field(const Json& object, std::string_view key, ArgKind kind) {
  auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
  // An empty RecordReaders is enough for the plain kinds asked for here: string, 32-bit integer
  // and double.
  auto value = read_value(ArgType{kind}, *it, RecordReaders{});
  if (!value) return fail(std::move(value.error()));
  return value;
}

}  // namespace

std::string_view format_word(SubtitleFormatDetected format) {
  return kFormatWords[static_cast<std::size_t>(format)];
}

// Accepts only an object and stops at the first field that fails, in the order id, index,
// startTime, endTime, text. An object holding just a valid id and index is therefore refused for
// its missing startTime, and endTime and text are not looked at. Keys beyond the five are ignored.
Result<SubtitleBlock> read_subtitle_block(const Json& value) {
  if (!value.is_object())
    return fail(fmt::format("invalid type: {}, expected struct SubtitleBlock", describe_json(value)));
  auto id = field(value, "id", ArgKind::String);
  if (!id) return fail(id.error());
  auto index = field(value, "index", ArgKind::I32);
  if (!index) return fail(index.error());
  auto start = field(value, "startTime", ArgKind::F64);
  if (!start) return fail(start.error());
  auto end = field(value, "endTime", ArgKind::F64);
  if (!end) return fail(end.error());
  auto text = field(value, "text", ArgKind::String);
  if (!text) return fail(text.error());
  // Each get relies on the kind its field was read with above; change the two together.
  return SubtitleBlock{id->get<std::string>(), index->get<std::int32_t>(), start->get<double>(),
                       end->get<double>(), text->get<std::string>()};
}

// Writes the same five keys that read_subtitle_block requires, so a renamed key must change in
// both.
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

// Blocks keep their order from the result, and an empty list gives an empty array rather than
// null.
Json parse_result_json(const ParseResult& result) {
  Json subtitles = Json::array();
  for (const SubtitleBlock& block : result.subtitles) subtitles.push_back(subtitle_block_json(block));
  return Json{{"subtitles", std::move(subtitles)},
              {"format", format_word(result.format)},
              {"success", result.success},
              {"error", optional_text(result.error)},
              {"warnings", result.warnings}};
}

// Here the keys use underscores, unlike startTime or nativeSupport above; they are part of the
// output, so a reader depends on that spelling.
Json convert_result_json(const ConvertResult& result) {
  return Json{{"success", result.success},
              {"output_path", result.output_path},
              {"error", optional_text(result.error)},
              {"subtitle_count", result.subtitle_count}};
}

}  // namespace quillora
