// The engine's answer records: read with the shared reader rules, written back in field order.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dubbing_worker.h"

namespace quillora::testing {
namespace {

// Reads the value as the record and shows what was read: the written record where the
// record has a writer, its fields otherwise; a refusal as the reader's text.
using ReadShown = Result<std::string> (*)(const Json& value);

// The reader is a template argument, so each record and reader pair becomes a plain function that
// fits ReadShown and needs no captured state. Both arguments are spelled out where it is
// instantiated, because the record type cannot be deduced from the Json parameter.
template <class Record, Result<Record> (*Read)(const Json&)>
Result<std::string> read_and_write(const Json& value) {
  auto record = Read(value);
  // Returning here keeps the reader's error text unchanged for comparison and avoids dereferencing
  // a result that holds no record.
  if (!record) return fail(record.error());
  // The output is built from the record alone, so input order, unknown keys and number spelling do
  // not survive: a duration_s of 12 comes back as 12.0 and "extra" disappears.
  return json_text(record_json(*record));
}

// Has the same signature as the read_and_write instantiations, so failures share their table and
// test body. fmt prints the bool as true or false, the spelling the expected rows use.
Result<std::string> failure_fields(const Json& value) {
  auto failure = read_worker_failure(value);
  if (!failure) return fail(failure.error());
  return fmt::format("code={} message={} retryable={}", failure->code, failure->message, failure->retryable);
}

constexpr ReadShown kSeparateOutput = read_and_write<SeparateOutput, read_separate_output>;
constexpr ReadShown kGenerateLineOutput = read_and_write<GenerateLineOutput, read_generate_line_output>;
constexpr ReadShown kWorkerInfo = read_and_write<WorkerInfo, read_worker_info>;
constexpr ReadShown kWorkerFailure = failure_fields;

// One row of the table. The expected result is a Result too: a plain string stands for a
// successful read, fail(...) for a refusal with that exact text.
struct RecordCase {
  const char* name;
  ReadShown read;
  const char* input;  // JSON text
  Result<std::string> shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RecordCase. It makes a failing row show its name instead of a dump of the object.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// The prefix makes the outcome part of the compared text, so a record read successfully can never
// equal a refusal that happens to carry the same words.
std::string shown(const Result<std::string>& result) { return result ? "read " + *result : "refused: " + result.error(); }

class AnswerRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(AnswerRecords, ReadAndWrittenBack) {
  const RecordCase& c = GetParam();
  // JSON parsing happens before the reader is called, so each input must be valid JSON and the
  // refusals tested here come from the record rules, not from syntax.
  EXPECT_EQ(shown(c.read(Json::parse(c.input))), shown(c.shown));
}

// Numbers go one way only: an integer is accepted for a real field, but 44100.0 is refused for the
// integer sample_rate. 4294967296 is one more than the largest u32. A record may also come as an
// array in field order: WorkerInfo takes five elements when the optional GPU memory is left out,
// while four or seven are refused with different messages. Row names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Engine, AnswerRecords,
    ::testing::Values(
        RecordCase{"separate_output_in_field_order", kSeparateOutput,
                   R"({"sha256_background":"b","sha256_dialogue":"d","sample_rate":44100,"duration_s":12,)"
                   R"("out_background":"/p/bg.wav","out_dialogue":"/p/dl.wav","extra":true})",
                   R"({"out_dialogue":"/p/dl.wav","out_background":"/p/bg.wav","duration_s":12.0,"sample_rate":44100,)"
                   R"("sha256_dialogue":"d","sha256_background":"b"})"},
        RecordCase{"separate_output_sample_rate_as_a_real", kSeparateOutput,
                   R"({"out_dialogue":"a","out_background":"b","duration_s":1.5,"sample_rate":44100.0,)"
                   R"("sha256_dialogue":"d","sha256_background":"b"})",
                   fail("invalid type: floating point `44100.0`, expected u32")},
        RecordCase{"separate_output_without_a_digest", kSeparateOutput,
                   R"({"out_dialogue":"a","out_background":"b","duration_s":1.5,"sample_rate":44100,"sha256_dialogue":"d"})",
                   fail("missing field `sha256_background`")},
        RecordCase{"generate_line_output_in_field_order", kGenerateLineOutput,
                   R"({"sha256":"s","out_wav":"/p/l.wav","sample_rate":24000,"duration_s":2.25})",
                   R"({"out_wav":"/p/l.wav","duration_s":2.25,"sample_rate":24000,"sha256":"s"})"},
        RecordCase{"generate_line_output_sample_rate_too_large", kGenerateLineOutput,
                   R"({"out_wav":"a","duration_s":1,"sample_rate":4294967296,"sha256":"s"})",
                   fail("invalid value: integer `4294967296`, expected u32")},
        RecordCase{"worker_info_without_gpu_memory_leaves_the_key_out", kWorkerInfo,
                   R"({"worker":"w 1","torch":"2.4","device":"cpu","engines":["chatterbox"],"ops":["health"]})",
                   R"({"worker":"w 1","torch":"2.4","device":"cpu","engines":["chatterbox"],"ops":["health"]})"},
        RecordCase{"worker_info_gpu_memory_null_is_absent", kWorkerInfo,
                   R"({"worker":"w","torch":"t","device":"cpu","engines":[],"ops":[],"cuda_memory_mb":null})",
                   R"({"worker":"w","torch":"t","device":"cpu","engines":[],"ops":[]})"},
        RecordCase{"worker_info_integer_gpu_memory_written_as_a_real", kWorkerInfo,
                   R"({"worker":"w","torch":"t","device":"GPU 0","engines":["a","b"],"ops":["separate"],"cuda_memory_mb":8192})",
                   R"({"worker":"w","torch":"t","device":"GPU 0","engines":["a","b"],"ops":["separate"],"cuda_memory_mb":8192.0})"},
        RecordCase{"worker_info_array_without_gpu_memory", kWorkerInfo, R"(["w","t","cpu",["e"],["o"]])",
                   R"({"worker":"w","torch":"t","device":"cpu","engines":["e"],"ops":["o"]})"},
        RecordCase{"worker_info_array_one_short", kWorkerInfo, R"(["w","t","cpu",["e"]])",
                   fail("invalid length 4, expected struct WorkerInfo with 6 elements")},
        RecordCase{"worker_info_array_one_long", kWorkerInfo, R"(["w","t","cpu",["e"],["o"],1024,"x"])",
                   fail("invalid length 7, expected fewer elements in array")},
        RecordCase{"worker_info_engine_not_a_string", kWorkerInfo,
                   R"({"worker":"w","torch":"t","device":"cpu","engines":["a",1],"ops":[]})",
                   fail("invalid type: integer `1`, expected a string")},
        RecordCase{"worker_info_not_a_record", kWorkerInfo, R"("ready")",
                   fail(R"(invalid type: string "ready", expected struct WorkerInfo)")},
        RecordCase{"worker_failure_not_retryable_by_default", kWorkerFailure, R"({"code":"x","message":"y"})",
                   "code=x message=y retryable=false"},
        RecordCase{"worker_failure_retryable", kWorkerFailure, R"(["out_of_memory","Out of memory",true])",
                   "code=out_of_memory message=Out of memory retryable=true"},
        RecordCase{"worker_failure_without_message", kWorkerFailure, R"({"code":"x"})",
                   fail("missing field `message`")},
        RecordCase{"worker_failure_retryable_not_a_boolean", kWorkerFailure,
                   R"({"code":"x","message":"y","retryable":"yes"})",
                   fail(R"(invalid type: string "yes", expected a boolean)")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TtsSettingsWriter, WritesOnlyTheSettingsGivenInFieldOrder) {
  struct Case {
    TtsSettings settings;
    const char* written;
  };
  // The initializers are positional: exaggeration, cfg_weight, temperature, seed. Members not
  // given stay empty and their keys must not be written, not even as null. The last seed is the
  // largest 64-bit unsigned value; a detour through a signed integer or a double would change its
  // digits.
  const Case cases[] = {
      {{}, "{}"},
      {{std::nullopt, std::nullopt, 1.0, 7}, R"({"temperature":1.0,"seed":7})"},
      {{0.5, 0.3, 0.8, 18446744073709551615ull},
       R"({"exaggeration":0.5,"cfg_weight":0.3,"temperature":0.8,"seed":18446744073709551615})"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong case.
  for (const Case& c : cases) EXPECT_EQ(json_text(record_json(c.settings)), c.written);
}

}  // namespace
}  // namespace quillora::testing
