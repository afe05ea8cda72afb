// Records of subtitle extraction, sync and embedding: every field in the order of its
// array form.
#include "commands/records.h"

namespace quillora {

namespace {
Shape make(RecordShape shape) { return std::make_shared<const RecordShape>(std::move(shape)); }
}  // namespace

Shape sync_options_shape() {
  static const Shape shape = make({"SyncOptions",
                                   {{"no_fix_framerate", bool_type(), Presence::Optional},
                                    {"use_gss", bool_type(), Presence::Optional},
                                    {"use_auditok", bool_type(), Presence::Optional},
                                    {"max_offset_seconds", i32_type(), Presence::Optional}}});
  return shape;
}

Shape embed_subtitle_shape() {
  static const Shape shape = make({"EmbedSubtitle",
                                   {{"content", text_type()},
                                    {"format", text_type()},
                                    {"language", text_type()},
                                    {"title", text_type(), Presence::Optional}}});
  return shape;
}

Shape embed_audio_shape() {
  static const Shape shape = make({"EmbedAudio",
                                   {{"path", path_type()},
                                    {"language", text_type()},
                                    {"title", text_type(), Presence::Optional},
                                    {"make_default", bool_type()}}});
  return shape;
}

Shape embed_options_shape() {
  static const Shape shape = make({"EmbedOptions",
                                   {{"output", enum_type({"new_file", "replace"})},
                                    {"make_default", bool_type()},
                                    {"remove_existing", bool_type()}}});
  return shape;
}

void add_extract_sync_embed_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::SyncOptions, sync_options_shape());
  add_shape_reader(readers, RecordKind::EmbedSubtitle, embed_subtitle_shape());
  add_shape_reader(readers, RecordKind::EmbedAudio, embed_audio_shape());
  add_shape_reader(readers, RecordKind::EmbedOptions, embed_options_shape());
}

}  // namespace quillora
