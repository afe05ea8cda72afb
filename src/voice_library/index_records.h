#pragma once
// The record shapes and conversions of library.json, shared by the index and the voice pack
// manifest (which carries the same records with the same keys).
#include <memory>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"
#include "voice_library.h"

namespace quillora {

std::shared_ptr<const RecordShape> sample_shape();
std::shared_ptr<const RecordShape> voice_shape();
std::shared_ptr<const RecordShape> cast_shape();

// A record as read_record left it (every field present) as the typed record.
Voice voice_from_record(const Json& record);
Cast cast_from_record(const Json& record);

Json voices_json(const std::vector<Voice>& voices);
Json casts_json(const std::vector<Cast>& casts);

// The strict parse these files get: no byte-order mark, no repeated key, at most 128 levels.
Result<Json> parse_library_json(std::string_view bytes);

}  // namespace quillora
