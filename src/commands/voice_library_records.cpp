// Records of the voice library's commands: every field in the order of its array form.
#include "commands/records.h"

namespace quillora {

namespace {
Shape make(RecordShape shape) { return std::make_shared<const RecordShape>(std::move(shape)); }
FieldType voice_origin() { return enum_type({"own", "consented", "from-video"}); }
}  // namespace

Shape add_sample_request_shape() {
  static const Shape shape = make({"AddSampleRequest",
                                   {{"voiceId", text_type(), Presence::Optional},
                                    {"name", text_type(), Presence::Optional},
                                    {"origin", voice_origin(), Presence::Optional},
                                    {"label", text_type(), Presence::Defaulted, ""},
                                    {"castIds", list_type(text_type()), Presence::Defaulted, Json::array()},
                                    {"makeSpeaking", bool_type(), Presence::Defaulted, false}}});
  return shape;
}

Shape voice_edit_shape() {
  static const Shape shape = make({"VoiceEdit",
                                   {{"voiceId", text_type()},
                                    {"name", text_type(), Presence::Optional},
                                    {"notes", text_type(), Presence::Optional},
                                    {"origin", voice_origin(), Presence::Optional},
                                    {"speakingSample", text_type(), Presence::Optional},
                                    {"castIds", list_type(text_type()), Presence::Optional}}});
  return shape;
}

Shape export_selection_shape() {
  static const Shape shape = make({"ExportSelection",
                                   {{"everything", bool_type(), Presence::Defaulted, false},
                                    {"voiceIds", list_type(text_type()), Presence::Defaulted, Json::array()},
                                    {"castIds", list_type(text_type()), Presence::Defaulted, Json::array()}}});
  return shape;
}

void add_voice_library_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::AddSampleRequest, add_sample_request_shape());
  add_shape_reader(readers, RecordKind::VoiceEdit, voice_edit_shape());
  add_shape_reader(readers, RecordKind::ExportSelection, export_selection_shape());
}

}  // namespace quillora
