// The engine's records: the shapes of the answers it sends, read by the shared record
// reader, and the writers of what goes back to the page or to the engine.
#include "core/record_reader.h"
#include "dubbing_worker.h"

namespace quillora {

// The shape is built once, on the first call, and lives until the program ends, so the reference
// stays valid. The field names here, in read_separate_output and in record_json are separate
// strings and have to be changed together.
const RecordShape& separate_output_shape() {
  static const RecordShape shape{"SeparateOutput",
                                 {{"out_dialogue", text_type()},
                                  {"out_background", text_type()},
                                  {"duration_s", f64_type()},
                                  {"sample_rate", u32_type()},
                                  {"sha256_dialogue", text_type()},
                                  {"sha256_background", text_type()}}};
  return shape;
}

const RecordShape& generate_line_output_shape() {
  static const RecordShape shape{"GenerateLineOutput",
                                 {{"out_wav", text_type()},
                                  {"duration_s", f64_type()},
                                  {"sample_rate", u32_type()},
                                  {"sha256", text_type()}}};
  return shape;
}

// "cuda_memory_mb" is the one field an engine may leave out; without any of the others the record
// is refused.
const RecordShape& worker_info_shape() {
  static const RecordShape shape{"WorkerInfo",
                                 {{"worker", text_type()},
                                  {"torch", text_type()},
                                  {"device", text_type()},
                                  {"engines", list_type(text_type())},
                                  {"ops", list_type(text_type())},
                                  {"cuda_memory_mb", f64_type(), Presence::OptionalDefaulted}}};
  return shape;
}

namespace {

// Local to this file, unlike the other shapes; read_worker_failure is its only user.
const RecordShape& worker_failure_shape() {
  static const RecordShape shape{"WorkerFailure",
                                 {{"code", text_type()},
                                  {"message", text_type()},
                                  {"retryable", bool_type(), Presence::OptionalDefaulted}}};
  return shape;
}

// The record as the reader left it: every field present, absent optional ones null.
std::optional<double> optional_real(const Json& value) {
  // Null has to be caught first, because reading it as a double would throw.
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// Throws on an element that is not text; the list_type(text_type()) shape has ruled that out
// before this runs.
std::vector<std::string> texts(const Json& list) { return list.get<std::vector<std::string>>(); }

// Reads the value with the shape, then converts the reader's record.
template <class Convert>
auto read_as(const RecordShape& shape, const Json& value, Convert convert) -> Result<decltype(convert(value))> {
  auto record = read_record(shape, value);
  if (!record) return fail(std::move(record.error()));
  return convert(*record);
}

}  // namespace

Result<SeparateOutput> read_separate_output(const Json& value) {
  return read_as(separate_output_shape(), value, [](const Json& r) {
    // The values are given by position. Four of them are strings, so swapping two would still
    // compile and would, for example, exchange the dialogue and background files.
    return SeparateOutput{r["out_dialogue"].get<std::string>(),      r["out_background"].get<std::string>(),
                          r["duration_s"].get<double>(),             r["sample_rate"].get<std::uint32_t>(),
                          r["sha256_dialogue"].get<std::string>(),   r["sha256_background"].get<std::string>()};
  });
}

Result<GenerateLineOutput> read_generate_line_output(const Json& value) {
  return read_as(generate_line_output_shape(), value, [](const Json& r) {
    return GenerateLineOutput{r["out_wav"].get<std::string>(), r["duration_s"].get<double>(),
                              r["sample_rate"].get<std::uint32_t>(), r["sha256"].get<std::string>()};
  });
}

// The protocol's read_ready passes the whole message line, so the value also holds keys such as
// "v" and "type" beside the record's own. A refusal there turns the line into an invalid one.
Result<WorkerInfo> read_worker_info(const Json& value) {
  return read_as(worker_info_shape(), value, [](const Json& r) {
    return WorkerInfo{r["worker"].get<std::string>(), r["torch"].get<std::string>(), r["device"].get<std::string>(),
                      texts(r["engines"]),            texts(r["ops"]),              optional_real(r["cuda_memory_mb"])};
  });
}

Result<WorkerFailure> read_worker_failure(const Json& value) {
  return read_as(worker_failure_shape(), value, [](const Json& r) {
    // "retryable" may be null here, and get<bool> would throw on that. The is_boolean test comes
    // first, so a missing answer counts as not retryable.
    return WorkerFailure{r["code"].get<std::string>(), r["message"].get<std::string>(), r["retryable"].is_boolean() && r["retryable"].get<bool>()};
  });
}

// Writes the same keys that separate_output_shape reads.
Json record_json(const SeparateOutput& output) {
  return Json{{"out_dialogue", output.out_dialogue},       {"out_background", output.out_background},
              {"duration_s", output.duration_s},           {"sample_rate", output.sample_rate},
              {"sha256_dialogue", output.sha256_dialogue}, {"sha256_background", output.sha256_background}};
}

Json record_json(const GenerateLineOutput& output) {
  return Json{{"out_wav", output.out_wav},
              {"duration_s", output.duration_s},
              {"sample_rate", output.sample_rate},
              {"sha256", output.sha256}};
}

namespace {
// Adds the key only when the value is there.
template <class T>
void put_present(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}
}  // namespace

// The five fixed fields are written even when empty, so an engine without operations gives "ops":
// []. With no memory figure the object has five keys, otherwise six.
Json record_json(const WorkerInfo& info) {
  Json json{{"worker", info.worker},   {"torch", info.torch}, {"device", info.device},
            {"engines", info.engines}, {"ops", info.ops}};
  put_present(json, "cuda_memory_mb", info.cuda_memory_mb);
  return json;
}

Json record_json(const TtsSettings& settings) {
  // Starting from an explicit object matters when no setting is given: the result is then {} and
  // not null. With only a seed of 7 it is {"seed": 7}, and the receiver can tell an unset value
  // from a chosen one.
  Json json = Json::object();
  put_present(json, "exaggeration", settings.exaggeration);
  put_present(json, "cfg_weight", settings.cfg_weight);
  put_present(json, "temperature", settings.temperature);
  put_present(json, "seed", settings.seed);
  return json;
}

}  // namespace quillora
