// The argument readers: what each type accepts, and the cause it gives otherwise.
#include <gtest/gtest.h>

#include "core/arguments.h"

namespace quillora::testing {
namespace {

// Checks how arguments of a command call are read from JSON and what cause is given when one is
// refused. Each table case pairs a type with the call's arguments and the value or cause expected.
// The parameterized test registers a record reader, builds the argument's spec from the case,
// passes both to read_argument and compares the outcome. Two further tests cover the full text of
// a refusal and which argument is reported when a whole command is read. These constants keep the
// table rows short.
constexpr ArgType kString{ArgKind::String};
constexpr ArgType kBool{ArgKind::Bool};
constexpr ArgType kU32{ArgKind::U32};
constexpr ArgType kI32{ArgKind::I32};
constexpr ArgType kF64{ArgKind::F64};
constexpr ArgType kF32{ArgKind::F32};
constexpr ArgType kMode{ArgKind::PreviewMode};
// The test registers no reader for this record kind, so an object passes through as given and just
// its JSON type is checked.
constexpr ArgType kSync{ArgKind::Record, RecordKind::SyncOptions};
// The third value is the element type. The elements are strings, so the record kind merely fills
// its place in the braces.
constexpr ArgType kStrings{ArgKind::List, RecordKind::ProcessingOptions, ArgKind::String};
// Here the record kind counts: it picks the reader that is run on the elements, and its name
// appears in the cause when an element is not an object.
constexpr ArgType kWindows{ArgKind::List, RecordKind::WindowRequest, ArgKind::Record};

// expected decides which outcome a case wants: with nullptr the call must be refused and cause is
// compared, otherwise cause is not looked at.
struct ReaderCase {
  const char* name;
  ArgType type;
  bool optional;
  const char* args;      // the call's arguments as JSON text; the key is "k"
  const char* expected;  // the value read, as JSON text, or nullptr when refused
  const char* cause;     // the refusal's cause, when refused
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ReaderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, ReadsOrRefusesWithTheCause) {
  const ReaderCase& c = GetParam();
  RecordReaders records;
  // A reader returns the cause of a refusal, or nullopt to accept the object. Asking for an id is
  // enough to pass the first element of [{"id":"1"},{}] and refuse the second.
  records.add(RecordKind::WindowRequest, [](const Json& object) -> std::optional<std::string> {
    if (!object.contains("id")) return "missing field `id`";
    return std::nullopt;
  });
  ArgSpec spec{"k", c.type, c.optional};
  auto read = read_argument("some_command", spec, Json::parse(c.args), records);
  if (c.expected != nullptr) {
    ASSERT_TRUE(read.has_value()) << read.error().text();
    // An absent optional argument is read as JSON null, so such a case expects the text "null",
    // which differs from a null pointer in expected.
    EXPECT_EQ(*read, Json::parse(c.expected));
  } else {
    ASSERT_FALSE(read.has_value()) << json_text(*read);
    EXPECT_EQ(read.error().cause, c.cause);
    EXPECT_EQ(read.error().key, "k");
    EXPECT_EQ(read.error().command, "some_command");
  }
}

// Whole numbers are judged by how they are written and then by size: 2.0 and 1e3 are refused as
// floating point, while 4294967296 and -1 are integers with a value outside u32. The other way
// round, f64 takes 3. An f32 is rounded to single precision, so 0.1 comes back as
// 0.10000000149011612. A null counts as absent for an optional argument but as a wrong type for a
// required one. A list is refused for its first bad element: in ["a",2,true] that is 2.
INSTANTIATE_TEST_SUITE_P(
    Types, Reader,
    ::testing::Values(
        // missing and null
        ReaderCase{"required_missing", kString, false, R"({})", nullptr,
                   "command some_command missing required key k"},
        ReaderCase{"required_null_is_type_failure", kString, false, R"({"k":null})", nullptr,
                   "invalid type: null, expected a string"},
        ReaderCase{"optional_missing_is_absent", kString, true, R"({})", "null", nullptr},
        ReaderCase{"optional_null_is_absent", kU32, true, R"({"k":null})", "null", nullptr},
        ReaderCase{"optional_wrong_type_still_fails", kBool, true, R"({"k":"yes"})", nullptr,
                   R"(invalid type: string "yes", expected a boolean)"},
        ReaderCase{"arguments_not_an_object_miss_every_key", kString, false, R"([1,2])", nullptr,
                   "command some_command missing required key k"},
        ReaderCase{"key_is_matched_exactly", kString, false, R"({"K":"x"})", nullptr,
                   "command some_command missing required key k"},
        // string and bool
        ReaderCase{"string", kString, false, R"({"k":"a\u00e9"})", R"("a\u00e9")", nullptr},
        ReaderCase{"string_from_number", kString, false, R"({"k":5})", nullptr,
                   "invalid type: integer `5`, expected a string"},
        ReaderCase{"bool", kBool, false, R"({"k":false})", "false", nullptr},
        ReaderCase{"bool_from_number", kBool, false, R"({"k":1})", nullptr,
                   "invalid type: integer `1`, expected a boolean"},
        // u32
        ReaderCase{"u32_zero", kU32, false, R"({"k":0})", "0", nullptr},
        ReaderCase{"u32_max", kU32, false, R"({"k":4294967295})", "4294967295", nullptr},
        ReaderCase{"u32_above_max", kU32, false, R"({"k":4294967296})", nullptr,
                   "invalid value: integer `4294967296`, expected u32"},
        ReaderCase{"u32_negative", kU32, false, R"({"k":-1})", nullptr,
                   "invalid value: integer `-1`, expected u32"},
        ReaderCase{"u32_written_as_2_0", kU32, false, R"({"k":2.0})", nullptr,
                   "invalid type: floating point `2.0`, expected u32"},
        ReaderCase{"u32_fraction", kU32, false, R"({"k":1.5})", nullptr,
                   "invalid type: floating point `1.5`, expected u32"},
        ReaderCase{"u32_exponent", kU32, false, R"({"k":1e3})", nullptr,
                   "invalid type: floating point `1000.0`, expected u32"},
        ReaderCase{"u32_from_string", kU32, false, R"({"k":"3"})", nullptr,
                   R"(invalid type: string "3", expected u32)"},
        // i32
        ReaderCase{"i32_min", kI32, false, R"({"k":-2147483648})", "-2147483648", nullptr},
        ReaderCase{"i32_max", kI32, false, R"({"k":2147483647})", "2147483647", nullptr},
        ReaderCase{"i32_minus_one", kI32, false, R"({"k":-1})", "-1", nullptr},
        ReaderCase{"i32_below_min", kI32, false, R"({"k":-2147483649})", nullptr,
                   "invalid value: integer `-2147483649`, expected i32"},
        ReaderCase{"i32_above_max", kI32, false, R"({"k":2147483648})", nullptr,
                   "invalid value: integer `2147483648`, expected i32"},
        ReaderCase{"i32_fraction", kI32, false, R"({"k":-1.0})", nullptr,
                   "invalid type: floating point `-1.0`, expected i32"},
        // f64 and f32
        ReaderCase{"f64_integer_is_converted", kF64, false, R"({"k":3})", "3.0", nullptr},
        ReaderCase{"f64_fraction", kF64, false, R"({"k":0.25})", "0.25", nullptr},
        ReaderCase{"f64_from_string", kF64, false, R"({"k":"1"})", nullptr,
                   R"(invalid type: string "1", expected f64)"},
        ReaderCase{"f32_is_single_precision", kF32, true, R"({"k":0.1})", "0.10000000149011612", nullptr},
        ReaderCase{"f32_from_bool", kF32, true, R"({"k":true})", nullptr,
                   "invalid type: boolean `true`, expected f32"},
        // PreviewMode
        ReaderCase{"mode_remux", kMode, false, R"({"k":"remux"})", R"("remux")", nullptr},
        ReaderCase{"mode_transcode", kMode, false, R"({"k":"transcode"})", R"("transcode")", nullptr},
        ReaderCase{"mode_upper_case", kMode, false, R"({"k":"Remux"})", nullptr,
                   "unknown variant `Remux`, expected `remux` or `transcode`"},
        ReaderCase{"mode_null", kMode, false, R"({"k":null})", nullptr,
                   "invalid type: null, expected `remux` or `transcode`"},
        // records and lists
        ReaderCase{"record_object_without_reader", kSync, true, R"({"k":{"use_gss":true}})",
                   R"({"use_gss":true})", nullptr},
        ReaderCase{"record_not_an_object", kSync, true, R"({"k":[]})", nullptr,
                   "invalid type: sequence, expected struct SyncOptions"},
        ReaderCase{"list_empty", kStrings, false, R"({"k":[]})", "[]", nullptr},
        ReaderCase{"list_of_strings", kStrings, false, R"({"k":["a","b"]})", R"(["a","b"])", nullptr},
        ReaderCase{"list_not_an_array", kStrings, false, R"({"k":"a"})", nullptr,
                   R"(invalid type: string "a", expected a sequence)"},
        ReaderCase{"list_first_bad_element", kStrings, false, R"({"k":["a",2,true]})", nullptr,
                   "invalid type: integer `2`, expected a string"},
        ReaderCase{"list_element_refused_by_record_reader", kWindows, false, R"({"k":[{"id":"1"},{}]})",
                   nullptr, "missing field `id`"},
        ReaderCase{"list_element_not_an_object", kWindows, false, R"({"k":[3]})", nullptr,
                   "invalid type: integer `3`, expected struct WindowRequest"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArgumentError, FramesTheKeyBeforeTheCommand) {
  // The cause for a missing key already names the command and the key, so both appear twice in the
  // full text. Causes such as a wrong type name neither and get them from the frame.
  ArgumentError error{"download_whisper", "variant", "command download_whisper missing required key variant"};
  EXPECT_EQ(error.text(),
            "invalid args `variant` for command `download_whisper`: command download_whisper missing required key variant");
}

TEST(ReadArguments, ReportsOnlyTheFirstBadArgumentInTableOrder) {
  const CommandSpec* spec = find_command("extract_audio_track");
  // Stops the test before the pointer is dereferenced if the command is not found.
  ASSERT_NE(spec, nullptr);
  // task_id is left out, while audio_track and format are given values meant to be refused. The
  // one reported is task_id, so the order of the command's table decides, not the order of the
  // keys in the call.
  auto read = read_arguments(*spec, Json{{"audio_track", -1}, {"format", 3}}, {});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().key, "task_id");
}

}  // namespace
}  // namespace quillora::testing
