// Records of the dubbing engine's commands: every field in the order of its array form, and
// the engine requests converted to the typed records of dubbing_worker.
#include "commands/records.h"

namespace quillora {

// Built on the first call and shared by later ones; C++ runs that initialisation once even when
// threads race to it. The other shape functions here work the same way. This is the one shape in
// the group that passes the flag to refuse unknown fields.
Shape tts_settings_shape() {
  using namespace fields::tts_settings;
  static const Shape shape =
      make_shape("TtsSettings", {exaggeration, cfg_weight, temperature, seed}, /*refuse_unknown_fields=*/true);
  return shape;
}

Shape generate_line_request_shape() {
  using namespace fields::generate_line_request;
  static const Shape shape = make_shape(
      "GenerateLineRequest", {request_id, project_dir, engine, text, language, reference_wav, out_wav, settings});
  return shape;
}

Shape separate_request_shape() {
  using namespace fields::separate_request;
  static const Shape shape =
      make_shape("SeparateRequest", {request_id, project_dir, input_wav, out_dialogue, out_background, shifts});
  return shape;
}

Shape clip_part_shape() {
  // The order of the list is the positional order: in array form, [1.5, 4.0] means start_s 1.5 and
  // end_s 4.0. Swapping the two constants would silently turn every such pair around.
  static const Shape shape = make_shape("ClipPart", {fields::clip_part::start_s, fields::clip_part::end_s});
  return shape;
}

Shape clip_request_shape() {
  using namespace fields::clip_request;
  static const Shape shape = make_shape("ClipRequest", {id, parts, out_path});
  return shape;
}

Shape window_request_shape() {
  using namespace fields::window_request;
  static const Shape shape = make_shape("WindowRequest", {id, start_s, end_s});
  return shape;
}

Shape stem_source_shape() {
  static const Shape shape = make_shape("StemSource", {fields::stem_source::dialogue, fields::stem_source::background});
  return shape;
}

Shape mix_levels_shape() {
  using namespace fields::mix_levels;
  static const Shape shape = make_shape("MixLevels", {dub_db, background_db, dialogue_db});
  return shape;
}

Shape mix_clip_shape() {
  using namespace fields::mix_clip;
  static const Shape shape = make_shape("MixClip", {path, start, duration, tempo, window_end});
  return shape;
}

Shape mix_plan_shape() {
  using namespace fields::mix_plan;
  static const Shape shape = make_shape(
      "MixPlan", {source, audio_stream, layout, duration, clips, duck_db, keep_original, stems, levels});
  return shape;
}

namespace {

// Expects a record already read against mix_clip_shape. The values fill MixClip by position, so
// their order must follow the struct's members, not the JSON keys.
MixClip mix_clip_of(const Json& record) {
  using namespace fields::mix_clip;
  return MixClip{field_value(record, path), field_value(record, start), field_value(record, duration),
                 field_value(record, tempo), field_value(record, window_end)};
}

}  // namespace

// Turns a record that has passed mix_plan_shape into the typed plan. It checks nothing itself; a
// raw value has to go through read_mix_plan, while the mix command passes its argument straight
// in.
MixPlan mix_plan_of(const Json& record) {
  using namespace fields::mix_plan;
  MixPlan plan;
  plan.source = field_value(record, source);
  plan.audio_stream = field_value(record, audio_stream);
  // The reader accepts only the four keys.
  plan.layout = mix_layout_from_key(field_value(record, layout)).value_or(MixLayout::Stereo);
  plan.duration = field_value(record, duration);
  // Clips keep the order of the list, and an empty list leaves plan.clips empty.
  for (const Json& clip : field_value(record, clips)) plan.clips.push_back(mix_clip_of(clip));
  plan.duck_db = field_value(record, duck_db);
  plan.keep_original = field_value(record, keep_original);
  // Stems may be null. Then this block is skipped and plan.stems keeps the value MixPlan starts
  // with, so no StemSource with empty paths is ever made up.
  if (std::optional<Json> given = field_value(record, stems)) {
    plan.stems = StemSource{field_value(*given, fields::stem_source::dialogue), field_value(*given, fields::stem_source::background)};
  }
  // Unlike stems, levels is read without a null check, so the record must carry it.
  const Json& given = field_value(record, levels);
  plan.levels = MixLevels{field_value(given, fields::mix_levels::dub_db), field_value(given, fields::mix_levels::background_db),
                          field_value(given, fields::mix_levels::dialogue_db)};
  return plan;
}

// For callers that hold unread JSON: the shape is checked first, and a failure is returned before
// any field is converted.
Result<MixPlan> read_mix_plan(const Json& value) {
  auto record = read_record(*mix_plan_shape(), value);
  if (!record) return fail(record.error());
  return mix_plan_of(*record);
}

// Registers the records that commands take as arguments or as list items. TtsSettings, ClipPart,
// StemSource, MixLevels and MixClip get no reader here, as they occur inside one of these five.
void add_dubbing_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::GenerateLineRequest, generate_line_request_shape());
  add_shape_reader(readers, RecordKind::SeparateRequest, separate_request_shape());
  add_shape_reader(readers, RecordKind::ClipRequest, clip_request_shape());
  add_shape_reader(readers, RecordKind::WindowRequest, window_request_shape());
  add_shape_reader(readers, RecordKind::MixPlan, mix_plan_shape());
}

TtsSettings tts_settings_of(const Json& record) {
  using namespace fields::tts_settings;
  return TtsSettings{field_value(record, exaggeration), field_value(record, cfg_weight),
                     field_value(record, temperature), field_value(record, seed)};
}

// Filled by position, like the other aggregates here. Several neighbours are plain text or paths,
// so two swapped lines could still compile and send, say, the reference file where the output
// belongs. A new struct member needs its value at the same place in this list.
GenerateLineRequest generate_line_request_of(const Json& record) {
  using namespace fields::generate_line_request;
  return GenerateLineRequest{field_value(record, request_id),
                             field_value(record, project_dir),
                             field_value(record, engine),
                             field_value(record, text),
                             field_value(record, language),
                             field_value(record, reference_wav),
                             field_value(record, out_wav),
                             tts_settings_of(field_value(record, settings))};
}

// Same positional rule: out_dialogue must stay ahead of out_background, or the two stems would be
// written to each other's files.
SeparateRequest separate_request_of(const Json& record) {
  using namespace fields::separate_request;
  return SeparateRequest{field_value(record, request_id),   field_value(record, project_dir),
                         field_value(record, input_wav),    field_value(record, out_dialogue),
                         field_value(record, out_background), field_value(record, shifts)};
}

}  // namespace quillora
