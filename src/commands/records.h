#pragma once
// The shapes of the records that commands receive as JSON, per owning subsystem, and
// their registration with the argument readers. A body gets the record as a JSON object
// holding every field in field order (record_reader.h), so owners convert it to their
// own types without reading JSON a second time.
#include <memory>

#include "core/arguments.h"
#include "core/record_reader.h"
#include "core/result.h"
#include "dubbing_mix.h"
#include "dubbing_worker.h"

namespace quillora {

using Shape = std::shared_ptr<const RecordShape>;

// Subtitle extraction, sync and embedding.
Shape sync_options_shape();
Shape embed_subtitle_shape();
Shape embed_audio_shape();
Shape embed_options_shape();
void add_extract_sync_embed_record_readers(RecordReaders& readers);

// Dubbing engine.
Shape tts_settings_shape();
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
Shape add_sample_request_shape();
Shape voice_edit_shape();
Shape export_selection_shape();
void add_voice_library_record_readers(RecordReaders& readers);

// Registers a shape as the reader of a record kind.
void add_shape_reader(RecordReaders& readers, RecordKind kind, Shape shape);

}  // namespace quillora
