// Records of the dubbing engine's commands: every field in the order of its array form, and
// the engine requests converted to the typed records of dubbing_worker.
#include "commands/records.h"

namespace quillora {

namespace {
Shape make(RecordShape shape) { return std::make_shared<const RecordShape>(std::move(shape)); }

// The records as their readers left them: every field present, absent optional ones null.
template <class T>
std::optional<T> optional_of(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<T>();
}
}  // namespace

Shape tts_settings_shape() {
  static const Shape shape = make({"TtsSettings",
                                   {{"exaggeration", f64_type(), Presence::Optional},
                                    {"cfg_weight", f64_type(), Presence::Optional},
                                    {"temperature", f64_type(), Presence::Optional},
                                    {"seed", u64_type(), Presence::Optional}},
                                   /*refuse_unknown_fields=*/true});
  return shape;
}

Shape generate_line_request_shape() {
  static const Shape shape = make({"GenerateLineRequest",
                                   {{"requestId", text_type(), Presence::Optional},
                                    {"projectDir", path_type()},
                                    {"engine", text_type()},
                                    {"text", text_type()},
                                    {"language", text_type()},
                                    {"referenceWav", path_type()},
                                    {"outWav", path_type()},
                                    {"settings", record_type(tts_settings_shape()), Presence::Defaulted}}});
  return shape;
}

Shape separate_request_shape() {
  static const Shape shape = make({"SeparateRequest",
                                   {{"requestId", text_type(), Presence::Optional},
                                    {"projectDir", path_type()},
                                    {"inputWav", path_type()},
                                    {"outDialogue", path_type()},
                                    {"outBackground", path_type()},
                                    {"shifts", u32_type(), Presence::Optional}}});
  return shape;
}

Shape clip_request_shape() {
  static const Shape part = make({"ClipPart", {{"start_s", f64_type()}, {"end_s", f64_type()}}});
  static const Shape shape = make(
      {"ClipRequest", {{"id", text_type()}, {"parts", list_type(record_type(part))}, {"out_path", path_type()}}});
  return shape;
}

Shape window_request_shape() {
  static const Shape shape =
      make({"WindowRequest", {{"id", text_type()}, {"start_s", f64_type()}, {"end_s", f64_type()}}});
  return shape;
}

Shape mix_plan_shape() {
  static const Shape stems = make({"StemSource", {{"dialogue", path_type()}, {"background", path_type()}}});
  static const Shape levels = make({"MixLevels",
                                    {{"dub_db", f64_type(), Presence::Defaulted, 0.0},
                                     {"background_db", f64_type(), Presence::Defaulted, 0.0},
                                     {"dialogue_db", f64_type(), Presence::Defaulted, -60.0}}});
  static const Shape clip = make({"MixClip",
                                  {{"path", path_type()},
                                   {"start", f64_type()},
                                   {"duration", f64_type()},
                                   {"tempo", f64_type(), Presence::Defaulted, 1.0},
                                   {"window_end", f64_type(), Presence::OptionalDefaulted}}});
  static const Shape shape = make({"MixPlan",
                                   {{"source", path_type()},
                                    {"audio_stream", u32_type()},
                                    {"layout", enum_type({"mono", "stereo", "surround51", "surround51_side"})},
                                    {"duration", f64_type()},
                                    {"clips", list_type(record_type(clip))},
                                    {"duck_db", f64_type()},
                                    {"keep_original", bool_type()},
                                    {"stems", record_type(stems), Presence::OptionalDefaulted},
                                    {"levels", record_type(levels), Presence::Defaulted}}});
  return shape;
}

namespace {

std::optional<double> optional_real(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

MixClip mix_clip_of(const Json& record) {
  return MixClip{record["path"].get<std::string>(), record["start"].get<double>(), record["duration"].get<double>(),
                 record["tempo"].get<double>(), optional_real(record["window_end"])};
}

}  // namespace

MixPlan mix_plan_of(const Json& record) {
  MixPlan plan;
  plan.source = record["source"].get<std::string>();
  plan.audio_stream = record["audio_stream"].get<std::uint32_t>();
  // The reader accepts only the four keys.
  plan.layout = mix_layout_from_key(record["layout"].get<std::string>()).value_or(MixLayout::Stereo);
  plan.duration = record["duration"].get<double>();
  for (const Json& clip : record["clips"]) plan.clips.push_back(mix_clip_of(clip));
  plan.duck_db = record["duck_db"].get<double>();
  plan.keep_original = record["keep_original"].get<bool>();
  if (const Json& stems = record["stems"]; !stems.is_null()) {
    plan.stems = StemSource{stems["dialogue"].get<std::string>(), stems["background"].get<std::string>()};
  }
  const Json& levels = record["levels"];
  plan.levels = MixLevels{levels["dub_db"].get<double>(), levels["background_db"].get<double>(),
                          levels["dialogue_db"].get<double>()};
  return plan;
}

Result<MixPlan> read_mix_plan(const Json& value) {
  auto record = read_record(*mix_plan_shape(), value);
  if (!record) return fail(record.error());
  return mix_plan_of(*record);
}

void add_dubbing_record_readers(RecordReaders& readers) {
  add_shape_reader(readers, RecordKind::GenerateLineRequest, generate_line_request_shape());
  add_shape_reader(readers, RecordKind::SeparateRequest, separate_request_shape());
  add_shape_reader(readers, RecordKind::ClipRequest, clip_request_shape());
  add_shape_reader(readers, RecordKind::WindowRequest, window_request_shape());
  add_shape_reader(readers, RecordKind::MixPlan, mix_plan_shape());
}

TtsSettings tts_settings_of(const Json& record) {
  return TtsSettings{optional_of<double>(record["exaggeration"]), optional_of<double>(record["cfg_weight"]),
                     optional_of<double>(record["temperature"]), optional_of<std::uint64_t>(record["seed"])};
}

GenerateLineRequest generate_line_request_of(const Json& record) {
  return GenerateLineRequest{optional_of<std::string>(record["requestId"]),
                             record["projectDir"].get<std::string>(),
                             record["engine"].get<std::string>(),
                             record["text"].get<std::string>(),
                             record["language"].get<std::string>(),
                             record["referenceWav"].get<std::string>(),
                             record["outWav"].get<std::string>(),
                             tts_settings_of(record["settings"])};
}

SeparateRequest separate_request_of(const Json& record) {
  return SeparateRequest{optional_of<std::string>(record["requestId"]),   record["projectDir"].get<std::string>(),
                         record["inputWav"].get<std::string>(),           record["outDialogue"].get<std::string>(),
                         record["outBackground"].get<std::string>(),      optional_of<std::uint32_t>(record["shifts"])};
}

}  // namespace quillora
