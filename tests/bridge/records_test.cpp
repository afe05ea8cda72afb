// The record readers of the commands' JSON records: object and array forms, defaults,
// and the JSON reader's wording for every refusal.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "commands/bindings.h"
#include "commands/records.h"

namespace quillora::testing {
namespace {

// Reads JSON text through a record shape and compares the result with either the complete record,
// defaults included, or the exact sentence of the refusal. The table covers the shapes one by one;
// the tests after it start from the same read_record call, then convert the record to the engine's
// typed structs, or run the reader inside a Bridge where its cause is wrapped in the argument
// frame. Reading comes before converting, since the converters are handed a record that has
// already been checked and filled in.
struct RecordCase {
  const char* name;
  // A function, not a finished Shape, so that the shape is built when the case runs rather than
  // when the parameter table is.
  Shape (*shape)();
  // Either form of a record: an object with named fields, or an array holding the values in field
  // order. For instance ["w",1,2] reads as id, start_s and end_s.
  const char* input;     // JSON text
  // Spells out the whole record, not just the fields given: an absent optional field appears as
  // null and an absent field with a default appears with that default. This pointer also selects
  // the branch of the test, so a refusal must leave it nullptr.
  const char* expected;  // the record read, as JSON text, or nullptr when refused
  // The reader's bare cause, without the frame that names the argument and the command. It is
  // nullptr, and not looked at, when the record is expected to be read.
  const char* cause;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes, mostly pointer values that differ between runs.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Used by the table alone. Its cases run under the suite name Shapes/Records, so the plain
// TEST(Records, ...) tests below do not clash with it and do not use this class.
class Records : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records, ReadOrRefuse) {
  const RecordCase& c = GetParam();
  // shape() returns a temporary that lives until the end of this statement, so what is read must
  // not refer back into it.
  auto read = read_record(*c.shape(), Json::parse(c.input));
  if (c.expected != nullptr) {
    // The streamed text is evaluated only if the assertion fails, so error() is not asked of a
    // successful read; the same holds for *read in the other branch.
    ASSERT_TRUE(read.has_value()) << read.error();
    // Both sides are parsed JSON, so the line breaks and indentation inside the longer raw strings
    // do not matter.
    EXPECT_EQ(*read, Json::parse(c.expected));
  } else {
    ASSERT_FALSE(read.has_value()) << json_text(*read);
    // Compared word for word, since the sentence reaches the caller: the backquotes, the kind of
    // value found and the type expected are all part of it.
    EXPECT_EQ(read.error(), c.cause);
  }
}

// Optional and defaulted fields differ on null: window_end takes it, while tempo, levels, settings
// and label may be left out but not be null. Arrays may drop trailing defaulted fields, so seven
// values do for GenerateLineRequest's eight and ["p",0,1] gets tempo 1.0, but SyncOptions needs
// its four. Unknown keys are ignored by the subtitle record and refused by TtsSettings. The limits
// lie one past the range: 2147483648 for i32, 4294967296 for u32. A fraction is a wrong type; an
// integer out of range is a wrong value. The last argument names the cases, so names must be
// unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Records,
    ::testing::Values(
        // SyncOptions: four optional fields, or an array of exactly four.
        RecordCase{"sync_empty_object", sync_options_shape, R"({})",
                   R"({"no_fix_framerate":null,"use_gss":null,"use_auditok":null,"max_offset_seconds":null})",
                   nullptr},
        RecordCase{"sync_array_of_four", sync_options_shape, R"([true,null,false,-30])",
                   R"({"no_fix_framerate":true,"use_gss":null,"use_auditok":false,"max_offset_seconds":-30})",
                   nullptr},
        RecordCase{"sync_array_of_three", sync_options_shape, R"([true,null,false])", nullptr,
                   "invalid length 3, expected struct SyncOptions with 4 elements"},
        RecordCase{"sync_array_of_five", sync_options_shape, R"([true,null,false,1,2])", nullptr,
                   "invalid length 5, expected fewer elements in array"},
        RecordCase{"sync_offset_fraction", sync_options_shape, R"({"max_offset_seconds":1.5})", nullptr,
                   "invalid type: floating point `1.5`, expected i32"},
        RecordCase{"sync_offset_out_of_range", sync_options_shape, R"({"max_offset_seconds":2147483648})", nullptr,
                   "invalid value: integer `2147483648`, expected i32"},
        RecordCase{"sync_string", sync_options_shape, R"("fast")", nullptr,
                   R"(invalid type: string "fast", expected struct SyncOptions)"},
        // Embedding records.
        RecordCase{"embed_subtitle_without_language", embed_subtitle_shape,
                   R"({"content":"1","format":"srt","title":"T"})", nullptr, "missing field `language`"},
        RecordCase{"embed_subtitle_title_null", embed_subtitle_shape,
                   R"({"content":"1","format":"srt","language":"eng","title":null,"extra":5})",
                   R"({"content":"1","format":"srt","language":"eng","title":null})", nullptr},
        RecordCase{"embed_audio_array_in_field_order", embed_audio_shape, R"(["/a.wav","eng",null,true])",
                   R"({"path":"/a.wav","language":"eng","title":null,"make_default":true})", nullptr},
        RecordCase{"embed_options_replace", embed_options_shape,
                   R"({"output":"replace","make_default":true,"remove_existing":false})",
                   R"({"output":"replace","make_default":true,"remove_existing":false})", nullptr},
        RecordCase{"embed_options_variant_as_object", embed_options_shape,
                   R"({"output":{"new_file":null},"make_default":false,"remove_existing":false})",
                   R"({"output":"new_file","make_default":false,"remove_existing":false})", nullptr},
        RecordCase{"embed_options_unknown_variant", embed_options_shape,
                   R"({"output":"Replace","make_default":true,"remove_existing":false})", nullptr,
                   "unknown variant `Replace`, expected `new_file` or `replace`"},
        RecordCase{"embed_options_missing_in_field_order", embed_options_shape, R"({"output":"replace"})", nullptr,
                   "missing field `make_default`"},
        // Type failures come in the object's key order, before missing fields.
        RecordCase{"embed_options_bad_value_before_missing", embed_options_shape, R"({"remove_existing":1})",
                   nullptr, "invalid type: integer `1`, expected a boolean"},
        // Dubbing engine requests.
        RecordCase{"generate_without_settings", generate_line_request_shape,
                   R"({"projectDir":"/p","engine":"e","text":"hi","language":"en","referenceWav":"/p/r.wav","outWav":"/p/o.wav"})",
                   R"({"requestId":null,"projectDir":"/p","engine":"e","text":"hi","language":"en","referenceWav":"/p/r.wav","outWav":"/p/o.wav",
                       "settings":{"exaggeration":null,"cfg_weight":null,"temperature":null,"seed":null}})",
                   nullptr},
        RecordCase{"generate_settings_null", generate_line_request_shape,
                   R"({"projectDir":"/p","engine":"e","text":"hi","language":"en","referenceWav":"r","outWav":"o","settings":null})",
                   nullptr, "invalid type: null, expected struct TtsSettings"},
        RecordCase{"generate_missing_reports_first_in_field_order", generate_line_request_shape,
                   R"({"engine":"e","language":"en","referenceWav":"r","outWav":"o"})", nullptr,
                   "missing field `projectDir`"},
        RecordCase{"generate_text_number", generate_line_request_shape, R"({"text":5})", nullptr,
                   "invalid type: integer `5`, expected a string"},
        RecordCase{"generate_array_without_settings", generate_line_request_shape,
                   R"([null,"/p","e","t","en","r","o"])",
                   R"({"requestId":null,"projectDir":"/p","engine":"e","text":"t","language":"en","referenceWav":"r","outWav":"o",
                       "settings":{"exaggeration":null,"cfg_weight":null,"temperature":null,"seed":null}})",
                   nullptr},
        RecordCase{"generate_array_too_short", generate_line_request_shape, R"(["/p","e","t","en","r","o"])",
                   nullptr, "invalid length 6, expected struct GenerateLineRequest with 8 elements"},
        RecordCase{"tts_unknown_field", tts_settings_shape, R"({"seed":7,"speed":1})", nullptr,
                   "unknown field `speed`, expected one of `exaggeration`, `cfg_weight`, `temperature`, `seed`"},
        RecordCase{"tts_negative_seed", tts_settings_shape, R"({"seed":-1})", nullptr,
                   "invalid value: integer `-1`, expected u64"},
        RecordCase{"tts_integer_temperature", tts_settings_shape, R"({"temperature":1,"seed":null})",
                   R"({"exaggeration":null,"cfg_weight":null,"temperature":1.0,"seed":null})", nullptr},
        RecordCase{"separate_shifts_too_large", separate_request_shape,
                   R"({"projectDir":"p","inputWav":"i","outDialogue":"d","outBackground":"b","shifts":4294967296})",
                   nullptr, "invalid value: integer `4294967296`, expected u32"},
        RecordCase{"separate_shifts_fraction", separate_request_shape,
                   R"({"projectDir":"p","inputWav":"i","outDialogue":"d","outBackground":"b","shifts":2.5})", nullptr,
                   "invalid type: floating point `2.5`, expected u32"},
        RecordCase{"clip_parts_as_arrays", clip_request_shape, R"({"id":"c","parts":[[0,1.5]],"out_path":"/p/c.wav"})",
                   R"({"id":"c","parts":[{"start_s":0.0,"end_s":1.5}],"out_path":"/p/c.wav"})", nullptr},
        RecordCase{"clip_part_missing_end", clip_request_shape, R"({"id":"c","parts":[{"start_s":0}],"out_path":"o"})",
                   nullptr, "missing field `end_s`"},
        RecordCase{"window_as_array", window_request_shape, R"(["w",1,2])",
                   R"({"id":"w","start_s":1.0,"end_s":2.0})", nullptr},
        // The mix plan: defaults for tempo, window_end, stems and levels.
        RecordCase{"mix_plan_defaults", mix_plan_shape,
                   R"({"source":"/v.mp4","audio_stream":0,"layout":"stereo","duration":10,"clips":[{"path":"/l.wav","start":1,"duration":2}],"duck_db":-12,"keep_original":true})",
                   R"({"source":"/v.mp4","audio_stream":0,"layout":"stereo","duration":10.0,
                       "clips":[{"path":"/l.wav","start":1.0,"duration":2.0,"tempo":1.0,"window_end":null}],
                       "duck_db":-12.0,"keep_original":true,"stems":null,
                       "levels":{"dub_db":0.0,"background_db":0.0,"dialogue_db":-60.0}})",
                   nullptr},
        RecordCase{"mix_plan_levels_null", mix_plan_shape,
                   R"({"source":"s","audio_stream":0,"layout":"mono","duration":1,"clips":[],"duck_db":0,"keep_original":false,"levels":null})",
                   nullptr, "invalid type: null, expected struct MixLevels"},
        RecordCase{"mix_plan_unknown_layout", mix_plan_shape, R"({"layout":"7.1"})", nullptr,
                   "unknown variant `7.1`, expected one of `mono`, `stereo`, `surround51`, `surround51_side`"},
        RecordCase{"mix_plan_negative_stream", mix_plan_shape, R"({"audio_stream":-1})", nullptr,
                   "invalid value: integer `-1`, expected u32"},
        RecordCase{"mix_plan_short_array", mix_plan_shape, R"(["s",0,"mono"])", nullptr,
                   "invalid length 3, expected struct MixPlan with 9 elements"},
        RecordCase{"mix_clip_tempo_null", mix_plan_shape,
                   R"({"clips":[{"path":"p","start":0,"duration":1,"tempo":null}]})", nullptr,
                   "invalid type: null, expected f64"},
        RecordCase{"mix_plan_layout_as_unit_variant", mix_plan_shape,
                   R"({"source":"s","audio_stream":1,"layout":{"stereo":null},"duration":1,"clips":[["p",0,1]],"duck_db":0,"keep_original":true,"stems":null})",
                   R"({"source":"s","audio_stream":1,"layout":"stereo","duration":1.0,
                       "clips":[{"path":"p","start":0.0,"duration":1.0,"tempo":1.0,"window_end":null}],
                       "duck_db":0.0,"keep_original":true,"stems":null,
                       "levels":{"dub_db":0.0,"background_db":0.0,"dialogue_db":-60.0}})",
                   nullptr},
        RecordCase{"mix_clip_window_end_null", mix_plan_shape,
                   R"({"source":"s","audio_stream":0,"layout":"mono","duration":1,"clips":[{"path":"p","start":0,"duration":1,"window_end":null}],"duck_db":0,"keep_original":true})",
                   R"({"source":"s","audio_stream":0,"layout":"mono","duration":1.0,
                       "clips":[{"path":"p","start":0.0,"duration":1.0,"tempo":1.0,"window_end":null}],
                       "duck_db":0.0,"keep_original":true,"stems":null,
                       "levels":{"dub_db":0.0,"background_db":0.0,"dialogue_db":-60.0}})",
                   nullptr},
        RecordCase{"mix_clip_short_array", mix_plan_shape, R"({"clips":[["p",0]]})", nullptr,
                   "invalid length 2, expected struct MixClip with 5 elements"},
        RecordCase{"stem_source_short_array", mix_plan_shape,
                   R"({"source":"s","audio_stream":0,"layout":"mono","duration":1,"clips":[],"duck_db":0,"keep_original":true,"stems":["d"]})",
                   nullptr, "invalid length 1, expected struct StemSource with 2 elements"},
        RecordCase{"mix_plan_stream_past_u32", mix_plan_shape, R"({"audio_stream":4294967296})", nullptr,
                   "invalid value: integer `4294967296`, expected u32"},
        // Voice library requests.
        RecordCase{"add_sample_defaults", add_sample_request_shape, R"({"origin":{"own":null}})",
                   R"({"voiceId":null,"name":null,"origin":"own","label":"","castIds":[],"makeSpeaking":false})",
                   nullptr},
        RecordCase{"add_sample_label_null", add_sample_request_shape, R"({"label":null})", nullptr,
                   "invalid type: null, expected a string"},
        RecordCase{"add_sample_bad_origin", add_sample_request_shape, R"({"origin":"stolen"})", nullptr,
                   "unknown variant `stolen`, expected one of `own`, `consented`, `from-video`"},
        RecordCase{"voice_edit_requires_voice_id", voice_edit_shape, R"({"name":"A"})", nullptr,
                   "missing field `voiceId`"},
        RecordCase{"voice_edit_cast_ids_of_numbers", voice_edit_shape, R"({"voiceId":"v","castIds":[1]})", nullptr,
                   "invalid type: integer `1`, expected a string"},
        RecordCase{"export_selection_array_with_trailing_defaults", export_selection_shape, R"([true])",
                   R"({"everything":true,"voiceIds":[],"castIds":[]})", nullptr},
        RecordCase{"export_selection_everything_string", export_selection_shape, R"({"everything":"yes"})", nullptr,
                   R"(invalid type: string "yes", expected a boolean)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Regression: a 64-bit field must take a positive integer made in code, not only one parsed from text.
TEST(Records, U64FieldTakesAPositiveIntegerBuiltInCode) {
  // The literal 7 is a signed int. The reader has to judge the number by its value and not by how
  // it is stored: 7 fits u64 although signed, while the table's -1 is refused.
  auto read = read_record(*tts_settings_shape(), Json{{"seed", 7}});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ((*read)["seed"], 7);
}

// The engine requests as the bridge reads them, converted to the engine's typed records;
// the settings go to the engine as only the ones given.
TEST(Records, EngineRequestsConvertToTypedRecords) {
  // Pairs one input with the two results drawn from it: the typed request, and the settings
  // written back as JSON text.
  struct Case {
    const char* input;
    // Filled by position: request id, project folder, engine, text, language, reference file,
    // output file, then the settings in the order exaggeration, cfg_weight, temperature, seed.
    GenerateLineRequest request;
    // Held as text and compared as text, so the order of the keys and the form of the numbers
    // count too, not just the values.
    const char* settings_for_the_engine;
  };
  // The first input has no settings, so the four members stay empty and are written as {}, with no
  // nulls. The second gives seed before temperature and temperature as the integer 1; it comes out
  // as {"temperature":1.0,"seed":7}, in field order and as a floating point number. The third uses
  // arrays for both the request and its settings, where the nulls become empty members and only
  // exaggeration is written.
  const Case cases[] = {
      {R"({"projectDir":"/p","engine":"chatterbox","text":"Hi","language":"en","referenceWav":"/p/r.wav","outWav":"/p/o.wav"})",
       {std::nullopt, "/p", "chatterbox", "Hi", "en", "/p/r.wav", "/p/o.wav", {}},
       "{}"},
      {R"({"requestId":"ui-1","projectDir":"/p","engine":"e","text":"t","language":"nl","referenceWav":"r","outWav":"o",)"
       R"("settings":{"seed":7,"temperature":1}})",
       {"ui-1", "/p", "e", "t", "nl", "r", "o", {std::nullopt, std::nullopt, 1.0, 7}},
       R"({"temperature":1.0,"seed":7})"},
      {R"([null,"/p","e","t","en","r","o",[0.5,null,null,null]])",
       {std::nullopt, "/p", "e", "t", "en", "r", "o", {0.5, std::nullopt, std::nullopt, std::nullopt}},
       R"({"exaggeration":0.5})"},
  };
  for (const Case& c : cases) {
    // Adds the input to any failure message of this round, as the loop would otherwise not show
    // which case failed.
    SCOPED_TRACE(c.input);
    auto read = read_record(*generate_line_request_shape(), Json::parse(c.input));
    // Leaves the whole test on a refused read, because the lines below dereference the result.
    ASSERT_TRUE(read.has_value()) << read.error();
    // Takes the record that was read, not the parsed input: only there are absent settings already
    // an object of nulls and array values already under their field names.
    const GenerateLineRequest request = generate_line_request_of(*read);
    EXPECT_EQ(request, c.request);
    // This is where nulls are dropped. The record that was read names all four settings, while the
    // engine's text keeps just those with a value.
    EXPECT_EQ(json_text(record_json(request.settings)), c.settings_for_the_engine);
  }

  // No requestId is given, so the typed record holds nullopt there, while shifts arrives as the
  // number 2.
  auto separate = read_record(*separate_request_shape(),
                              Json::parse(R"({"projectDir":"/p","inputWav":"i","outDialogue":"d","outBackground":"b","shifts":2})"));
  ASSERT_TRUE(separate.has_value()) << separate.error();
  // The outer parentheses are needed: the preprocessor would otherwise take the commas between the
  // braces as separators of macro arguments.
  EXPECT_EQ(separate_request_of(*separate), (SeparateRequest{std::nullopt, "/p", "i", "d", "b", 2}));
  // The array form puts the optional values at both ends the other way round: the id is present
  // and shifts is an explicit null, which converts to nullopt just as an absent field does.
  separate = read_record(*separate_request_shape(), Json::parse(R"(["r1","/p","i","d","b",null])"));
  ASSERT_TRUE(separate.has_value()) << separate.error();
  EXPECT_EQ(separate_request_of(*separate), (SeparateRequest{"r1", "/p", "i", "d", "b", std::nullopt}));
}

// Through the dispatcher: the record reader's cause sits in the argument frame, and the
// body receives the record with its defaults filled in.
TEST(Records, CommandReceivesTheReadRecordOrTheFramedRefusal) {
  CommandBindings bindings;
  // Hands back one part of the plan it was given, so the answer shows what the body saw and not
  // what the caller sent.
  bindings.bind("mix_dubbed_audio", [](const CommandInput& in) -> Result<Json> { return in.args["plan"]["levels"]; });
  // The record readers are given to the bridge beside the bindings; they are what turns the plan
  // argument into a complete record before the body runs.
  Bridge bridge(std::move(bindings), make_record_readers());
  // levels is present but names only dub_db. Defaults are filled in field by field inside it, so 3
  // becomes 3.0 and the other two come out as 0.0 and -60.0; a default applied only when levels is
  // absent would leave them out.
  Json plan = Json::parse(
      R"({"source":"s","audio_stream":0,"layout":"mono","duration":1,"clips":[],"duck_db":0,"keep_original":false,"levels":{"dub_db":3}})");
  EXPECT_EQ(bridge.call("mix_dubbed_audio", {{"plan", plan}}),
            Result<Json>(Json::parse(R"({"dub_db":3.0,"background_db":0.0,"dialogue_db":-60.0})")));

  // embed_subtitles has no body bound here, and the refusal is still about its arguments because
  // they are read first. The one subtitle has content alone, so format is the first missing field
  // in field order. The empty options object lacks required fields as well, but subtitles is the
  // argument reported.
  auto refused = bridge.call("embed_subtitles", {{"video_path", "v"},
                                                 {"subtitles", Json::array({{{"content", "x"}}})},
                                                 {"options", Json::object()}});
  ASSERT_FALSE(refused.has_value());
  // The frame names the argument and the command, and the reader's cause follows the colon
  // unchanged. The position of the faulty item within the array is not part of the sentence.
  EXPECT_EQ(refused.error(), "invalid args `subtitles` for command `embed_subtitles`: missing field `format`");
}

}  // namespace
}  // namespace quillora::testing
