// Commands of subtitle documents and clean-up.
#include "bible.h"
#include "commands/bindings.h"
#include "core/json_writer.h"
#include "paths.h"
#include "types.h"
#include "subtitle_ocr.h"
#include "subtitle_processor.h"

namespace quillora {

namespace {

// ONNX Runtime's library in the resources folder beside the program.
std::filesystem::path onnx_runtime_library() {
  // When the resource is not found, the bare file name is returned instead, so a missing library
  // is not reported at this point.
  return resolve_resource_path(kOnnxRuntimeLibraryName).value_or(std::filesystem::path(kOnnxRuntimeLibraryName));
}

// Bible passages for Sermon Mode.
void bind_bible_commands(CommandBindings& bindings) {
  // The list of translations needs neither state nor arguments and cannot fail, unlike the books
  // and passages below.
  bindings.bind<"bible_list_translations">([](const auto&) -> Result<Json> {
    return bible_translations_json(bible_list_translations());
  });
  bindings.bind<"bible_list_books">([](const auto& in) -> Result<Json> {
    auto books = bible_list_books(in.state, arg<"translation_id">(in));
    if (!books) return fail(books.error());
    return bible_books_json(*books);
  });
  bindings.bind<"bible_get_passage">([](const auto& in) -> Result<Json> {
    // The verse bounds are handed on as they came; a refusal by bible_get_passage becomes the
    // command's error.
    auto passage = bible_get_passage(in.state, arg<"translation_id">(in), arg<"book_id">(in), arg<"chapter">(in),
                                     arg<"start_verse">(in), arg<"end_verse">(in));
    if (!passage) return fail(passage.error());
    return bible_passage_json(*passage);
  });
}

}  // namespace

void bind_subtitle_commands(CommandBindings& bindings) {
  bindings.bind<"detect_subtitle_format_native">([](const auto& in) -> Result<Json> {
    return format_detection_json(detect_subtitle_format_native(arg<"path">(in)));
  });
  bindings.bind<"parse_subtitle_native">([](const auto& in) -> Result<Answer> {
    // The parse result is already written as JSON text and goes out as it is, without first
    // building a Json tree of the whole document.
    return Answer::json_text(parse_result_text(parse_subtitle_native(arg<"path">(in))));
  });
  bindings.bind<"parse_subtitle_content_native">([](const auto& in) -> Result<Answer> {
    return Answer::json_text(parse_result_text(parse_subtitle_content_native(arg<"content">(in), arg<"filename">(in))));
  });
  bindings.bind<"export_to_srt_native">([](const auto& in) -> Result<Answer> {
    const Json& items = arg<"subtitles">(in);
    std::vector<SubtitleBlock> blocks;
    blocks.reserve(items.size());
    for (const Json& item : items) {
      // Each item is an object by now, even if it was sent as an array, because the SubtitleBlock
      // reader rewrote it.
      auto block = read_subtitle_block(item);
      if (!block) return fail(block.error());  // not reached: the record reader checked it
      blocks.push_back(std::move(*block));
    }
    // The SRT text is escaped once, straight into the answer.
    const std::string srt = export_to_srt_native(blocks);
    JsonWriter out;
    // Room for the text, an eighth more for escapes such as line breaks, and a little for the
    // quotes: 80,000 bytes of SRT reserve 80,000 + 10,000 + 16 = 90,016. It is only an estimate to
    // save reallocations.
    out.reserve(srt.size() + srt.size() / 8 + 16);
    out.string(srt);
    return Answer::json_text(std::move(out).take());
  });
  bindings.bind<"convert_subtitle_file">([](const auto& in) -> Result<Json> {
    // The OCR setup is put together for every conversion, whatever the input format. The models
    // folder is passed on as looked up, while the library path has already been given its
    // fallback.
    const OcrConversion ocr{in.host, in.state.folders, ocr_model_source(), onnx_runtime_library(),
                            resolve_resource_path(kShippedOcrModelsFolder)};
    // No error branch is needed here: the outcome of the conversion is described inside the answer
    // itself.
    return convert_result_json(convert_subtitle_file(ocr, arg<"inputPath">(in), arg<"outputPath">(in)));
  });
  bindings.bind<"get_ocr_ep_status">([](const auto&) -> Result<Json> {
    std::optional<std::string> label = get_ocr_ep_status();
    return label ? Json(*label) : Json(nullptr);
  });
  bindings.bind<"process_subtitle_detailed">([](const auto& in) -> Result<Answer> {
    // Stays empty when the caller sent no options, which leaves the choice of defaults to
    // process_subtitles.
    std::optional<ProcessingOptions> options;
    if (std::optional<Json> given = arg<"options">(in)) {
      auto read = read_processing_options(*given);
      if (!read) return fail(read.error());  // not reached: the record reader checked it
      options = *read;
    }
    CleanupResult cleaned = process_subtitles(arg<"subtitleContent">(in), options);
    // [text, stats]; the text (a whole document) is escaped once, straight into the answer.
    JsonWriter out;
    // The 512 bytes are for the statistics and punctuation, so a text of 10,000 bytes reserves
    // 10,512; many escapes can still make the buffer grow.
    out.reserve(cleaned.text.size() + 512);
    // The front end tells the two parts apart by position only, so their order is part of the
    // answer's format.
    out.begin_array().string(cleaned.text).value(processing_stats_json(cleaned.stats)).end_array();
    return Answer::json_text(std::move(out).take());
  });
  bind_bible_commands(bindings);
}

void add_subtitle_record_readers(RecordReaders& readers) {
  readers.add_reader(RecordKind::ProcessingOptions, [](const Json& value) -> std::expected<Json, std::string> {
    // Reading serves purely as a check here. The value is returned just as it was sent, and
    // process_subtitle_detailed reads it a second time to get the typed options.
    auto options = read_processing_options(value);
    if (!options) return std::unexpected(options.error());
    return value;
  });
  // The body receives each block as its object, also when it was sent in array form.
  readers.add_reader(RecordKind::SubtitleBlock, [](const Json& value) -> std::expected<Json, std::string> {
    // Reading to the typed block and writing it back brings both accepted forms to one, which is
    // what the body of export_to_srt_native then receives.
    auto block = read_subtitle_block(value);
    if (!block) return std::unexpected(block.error());
    return subtitle_block_json(*block);
  });
}

}  // namespace quillora
