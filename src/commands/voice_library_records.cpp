// Records of the voice library's commands: every field in the order of its array form.
#include "commands/records.h"

namespace quillora {

// The list order fixes which array position belongs to which field, so reordering it changes how
// array input is read. The static shape is built once, on the first call.
Shape add_sample_request_shape() {
  using namespace fields::add_sample_request;
  static const Shape shape =
      make_shape("AddSampleRequest", {voice_id, name, origin, label, cast_ids, make_speaking});
  return shape;
}

Shape voice_edit_shape() {
  using namespace fields::voice_edit;
  static const Shape shape =
      make_shape("VoiceEdit", {voice_id, name, notes, origin, speaking_sample, cast_ids});
  return shape;
}

Shape export_selection_shape() {
  using namespace fields::export_selection;
  static const Shape shape = make_shape("ExportSelection", {everything, voice_ids, cast_ids});
  return shape;
}

// Must run before calls are read: without a reader, RecordReaders::read passes any object
// unchanged, and the command helpers would index fields that may be absent.
void add_voice_library_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::AddSampleRequest, add_sample_request_shape());
  add_shape_reader(readers, RecordKind::VoiceEdit, voice_edit_shape());
  add_shape_reader(readers, RecordKind::ExportSelection, export_selection_shape());
}

}  // namespace quillora
