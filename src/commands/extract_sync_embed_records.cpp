// Records of subtitle extraction, sync and embedding: every field in the order of its
// array form.
#include "commands/records.h"

namespace quillora {

// The shape is built on the first call and then shared by every caller. In array form the list
// below decides the slots: the fourth value is max_offset_seconds, so moving a name changes how
// existing arrays are read.
Shape sync_options_shape() {
  using namespace fields::sync_options;
  static const Shape shape =
      make_shape("SyncOptions", {no_fix_framerate, use_gss, use_auditok, max_offset_seconds});
  return shape;
}

Shape embed_subtitle_shape() {
  using namespace fields::embed_subtitle;
  static const Shape shape = make_shape("EmbedSubtitle", {content, format, language, title});
  return shape;
}

// The using directive stays inside the function because make_default, language and title are also
// declared in the sibling namespaces; side by side at file scope the names would be ambiguous.
Shape embed_audio_shape() {
  using namespace fields::embed_audio;
  static const Shape shape = make_shape("EmbedAudio", {path, language, title, make_default});
  return shape;
}

Shape embed_options_shape() {
  using namespace fields::embed_options;
  static const Shape shape = make_shape("EmbedOptions", {output, make_default, remove_existing});
  return shape;
}

// A kind paired with another kind's shape would still compile, since all shapes have one type.
void add_extract_sync_embed_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::SyncOptions, sync_options_shape());
  add_shape_reader(readers, RecordKind::EmbedSubtitle, embed_subtitle_shape());
  add_shape_reader(readers, RecordKind::EmbedAudio, embed_audio_shape());
  add_shape_reader(readers, RecordKind::EmbedOptions, embed_options_shape());
}

}  // namespace quillora
