#pragma once
// The records that commands receive as JSON, per owning subsystem: each field once, as a
// typed constant (core/record_fields.h), the shapes that list them, and their registration
// with the argument readers. A body gets the record as a JSON object holding every field in
// field order (record_reader.h) and reads it through the constants:
//
//   options.make_default = field_value(record, embed_options::make_default);
//
// so owners convert it to their own types without reading JSON a second time, and no key
// is written twice.
#include <memory>
#include <utility>
#include <vector>

#include "core/arguments.h"
#include "core/record_fields.h"
#include "core/record_reader.h"
#include "core/result.h"
#include "dubbing_mix.h"
#include "dubbing_worker.h"

namespace quillora {

using Shape = std::shared_ptr<const RecordShape>;

// Subtitle extraction, sync and embedding.
namespace fields::sync_options {
inline const auto no_fix_framerate = optional_field("no_fix_framerate", wire::boolean());
inline const auto use_gss = optional_field("use_gss", wire::boolean());
inline const auto use_auditok = optional_field("use_auditok", wire::boolean());
inline const auto max_offset_seconds = optional_field("max_offset_seconds", wire::i32());
}  // namespace fields::sync_options
namespace fields::embed_subtitle {
inline const auto content = field("content", wire::text());
inline const auto format = field("format", wire::text());
inline const auto language = field("language", wire::text());
inline const auto title = optional_field("title", wire::text());
}  // namespace fields::embed_subtitle
namespace fields::embed_audio {
inline const auto path = field("path", wire::path());
inline const auto language = field("language", wire::text());
inline const auto title = optional_field("title", wire::text());
inline const auto make_default = field("make_default", wire::boolean());
}  // namespace fields::embed_audio
namespace fields::embed_options {
inline const auto output = field("output", wire::one_of({"new_file", "replace"}));
inline const auto make_default = field("make_default", wire::boolean());
inline const auto remove_existing = field("remove_existing", wire::boolean());
}  // namespace fields::embed_options
Shape sync_options_shape();
Shape embed_subtitle_shape();
Shape embed_audio_shape();
Shape embed_options_shape();
void add_extract_sync_embed_record_readers(RecordReaders& readers);

// Dubbing engine.
Shape tts_settings_shape();
Shape clip_part_shape();
Shape stem_source_shape();
Shape mix_levels_shape();
Shape mix_clip_shape();
namespace fields::tts_settings {
inline const auto exaggeration = optional_field("exaggeration", wire::f64());
inline const auto cfg_weight = optional_field("cfg_weight", wire::f64());
inline const auto temperature = optional_field("temperature", wire::f64());
inline const auto seed = optional_field("seed", wire::u64());
}  // namespace fields::tts_settings
namespace fields::generate_line_request {
inline const auto request_id = optional_field("requestId", wire::text());
inline const auto project_dir = field("projectDir", wire::path());
inline const auto engine = field("engine", wire::text());
inline const auto text = field("text", wire::text());
inline const auto language = field("language", wire::text());
inline const auto reference_wav = field("referenceWav", wire::path());
inline const auto out_wav = field("outWav", wire::path());
inline const auto settings = defaulted_field("settings", wire::record(tts_settings_shape()));
}  // namespace fields::generate_line_request
namespace fields::separate_request {
inline const auto request_id = optional_field("requestId", wire::text());
inline const auto project_dir = field("projectDir", wire::path());
inline const auto input_wav = field("inputWav", wire::path());
inline const auto out_dialogue = field("outDialogue", wire::path());
inline const auto out_background = field("outBackground", wire::path());
inline const auto shifts = optional_field("shifts", wire::u32());
}  // namespace fields::separate_request
namespace fields::clip_part {
inline const auto start_s = field("start_s", wire::f64());
inline const auto end_s = field("end_s", wire::f64());
}  // namespace fields::clip_part
namespace fields::clip_request {
inline const auto id = field("id", wire::text());
inline const auto parts = field("parts", wire::list(wire::record(clip_part_shape())));
inline const auto out_path = field("out_path", wire::path());
}  // namespace fields::clip_request
namespace fields::window_request {
inline const auto id = field("id", wire::text());
inline const auto start_s = field("start_s", wire::f64());
inline const auto end_s = field("end_s", wire::f64());
}  // namespace fields::window_request
namespace fields::stem_source {
inline const auto dialogue = field("dialogue", wire::path());
inline const auto background = field("background", wire::path());
}  // namespace fields::stem_source
namespace fields::mix_levels {
inline const auto dub_db = defaulted_field("dub_db", wire::f64(), 0.0);
inline const auto background_db = defaulted_field("background_db", wire::f64(), 0.0);
inline const auto dialogue_db = defaulted_field("dialogue_db", wire::f64(), -60.0);
}  // namespace fields::mix_levels
namespace fields::mix_clip {
inline const auto path = field("path", wire::path());
inline const auto start = field("start", wire::f64());
inline const auto duration = field("duration", wire::f64());
inline const auto tempo = defaulted_field("tempo", wire::f64(), 1.0);
inline const auto window_end = omittable_field("window_end", wire::f64());
}  // namespace fields::mix_clip
namespace fields::mix_plan {
inline const auto source = field("source", wire::path());
inline const auto audio_stream = field("audio_stream", wire::u32());
inline const auto layout = field("layout", wire::one_of({"mono", "stereo", "surround51", "surround51_side"}));
inline const auto duration = field("duration", wire::f64());
inline const auto clips = field("clips", wire::list(wire::record(mix_clip_shape())));
inline const auto duck_db = field("duck_db", wire::f64());
inline const auto keep_original = field("keep_original", wire::boolean());
inline const auto stems = omittable_field("stems", wire::record(stem_source_shape()));
inline const auto levels = defaulted_field("levels", wire::record(mix_levels_shape()));
}  // namespace fields::mix_plan
Shape generate_line_request_shape();
Shape separate_request_shape();
Shape clip_request_shape();
Shape window_request_shape();
Shape mix_plan_shape();
void add_dubbing_record_readers(RecordReaders& readers);
// A read MixPlan record as the mix's own type; and the reading and conversion together.
MixPlan mix_plan_of(const Json& record);
Result<MixPlan> read_mix_plan(const Json& value);
// The engine requests as their readers left them, converted to the engine's typed records.
TtsSettings tts_settings_of(const Json& record);
GenerateLineRequest generate_line_request_of(const Json& record);
SeparateRequest separate_request_of(const Json& record);

// Voice library.
namespace fields::voice_origin {
inline WireType<std::string> type() { return wire::one_of({"own", "consented", "from-video"}); }
}  // namespace fields::voice_origin
namespace fields::add_sample_request {
inline const auto voice_id = optional_field("voiceId", wire::text());
inline const auto name = optional_field("name", wire::text());
inline const auto origin = optional_field("origin", voice_origin::type());
inline const auto label = defaulted_field("label", wire::text(), "");
inline const auto cast_ids = defaulted_field("castIds", wire::list(wire::text()), Json::array());
inline const auto make_speaking = defaulted_field("makeSpeaking", wire::boolean(), false);
}  // namespace fields::add_sample_request
// A voice's changes: a field left out stays as it is; `castIds: []` leaves every cast.
namespace fields::voice_edit {
inline const auto voice_id = field("voiceId", wire::text());
inline const auto name = optional_field("name", wire::text());
inline const auto notes = optional_field("notes", wire::text());
inline const auto origin = optional_field("origin", voice_origin::type());
inline const auto speaking_sample = optional_field("speakingSample", wire::text());
inline const auto cast_ids = optional_field("castIds", wire::list(wire::text()));
}  // namespace fields::voice_edit
namespace fields::export_selection {
inline const auto everything = defaulted_field("everything", wire::boolean(), false);
inline const auto voice_ids = defaulted_field("voiceIds", wire::list(wire::text()), Json::array());
inline const auto cast_ids = defaulted_field("castIds", wire::list(wire::text()), Json::array());
}  // namespace fields::export_selection
Shape add_sample_request_shape();
Shape voice_edit_shape();
Shape export_selection_shape();
void add_voice_library_record_readers(RecordReaders& readers);

// Registers a shape as the reader of a record kind.
void add_shape_reader(RecordReaders& readers, RecordKind kind, Shape shape);

// Every record kind with the shape its reader checks: what the front end's generated types
// are written from.
std::vector<std::pair<RecordKind, Shape>> record_shapes();

}  // namespace quillora
