/*
 * Ties record kinds to the shapes that describe them. add_shape_reader turns one shape into a
 * reader that runs read_record on incoming JSON, while record_shapes lists kinds and shapes as
 * plain data. Listing a kind here does not register its reader: ProcessingOptions and
 * SubtitleBlock, for instance, get hand-written readers in add_subtitle_record_readers.
 */
#include "commands/records.h"

#include "subtitle_formats.h"
#include "subtitle_processor.h"

namespace quillora {

void add_shape_reader(RecordReaders& readers, RecordKind kind, Shape shape) {
  // The closure holds its own share of the shape, so the shape lives as long as the reader.
  readers.add_reader(kind, [shape = std::move(shape)](const Json& value) { return read_record(*shape, value); });
}

// The kept pointers have an empty owner and count no references, so they must only point at shapes
// that are never destroyed during the run; a local or temporary shape would leave them dangling.
std::vector<std::pair<RecordKind, Shape>> record_shapes() {
  // Shapes their modules keep for the whole run, shared without being owned.
  auto kept = [](const RecordShape& shape) { return Shape(Shape(), &shape); };
  return {
      {RecordKind::ProcessingOptions, kept(processing_options_shape())},
      {RecordKind::SubtitleBlock, kept(subtitle_block_shape())},
      {RecordKind::SyncOptions, sync_options_shape()},
      {RecordKind::EmbedOptions, embed_options_shape()},
      {RecordKind::EmbedSubtitle, embed_subtitle_shape()},
      {RecordKind::EmbedAudio, embed_audio_shape()},
      {RecordKind::MixPlan, mix_plan_shape()},
      {RecordKind::SeparateRequest, separate_request_shape()},
      {RecordKind::GenerateLineRequest, generate_line_request_shape()},
      {RecordKind::ClipRequest, clip_request_shape()},
      {RecordKind::WindowRequest, window_request_shape()},
      {RecordKind::AddSampleRequest, add_sample_request_shape()},
      {RecordKind::VoiceEdit, voice_edit_shape()},
      {RecordKind::ExportSelection, export_selection_shape()},
  };
}

}  // namespace quillora
