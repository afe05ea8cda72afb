/*
 * Pins down the JSON form of the subtitle records. Results are written and compared as text, so
 * key order and number format count, while blocks are read back from an object or from an array of
 * values. Bad blocks must be refused with an exact cause.
 */
#include <gtest/gtest.h>

#include "subtitle_formats.h"

namespace quillora {
namespace {

// Comparing text and not parsed JSON is what makes key order part of the check. It also fixes that
// a whole number of seconds is written as 2.0 and an absent error as null.
TEST(SubtitleRecords, WrittenWithKeysInOrder) {
  ParseResult parse;
  parse.subtitles = {{"sub_1_5", 1, 1.5, 2.0, "Hi"}};
  parse.format = SubtitleFormatDetected::Vtt;
  parse.success = true;
  EXPECT_EQ(parse_result_text(parse),
            R"({"subtitles":[{"id":"sub_1_5","index":1,"startTime":1.5,"endTime":2.0,"text":"Hi"}],)"
            R"("format":"vtt","success":true,"error":null,"warnings":[]})");
  // Sets only the error and the warnings, so the expected "unknown" and false come from the
  // defaults of ParseResult. In the raw string, \" and \t are JSON escapes of two characters each.
  ParseResult failed;
  failed.error = "Line 3: \"bad\"";
  failed.warnings = {"one", "two\tthree"};
  EXPECT_EQ(parse_result_text(failed),
            R"({"subtitles":[],"format":"unknown","success":false,"error":"Line 3: \"bad\"",)"
            R"("warnings":["one","two\tthree"]})");
  EXPECT_EQ(json_text(format_detection_json({SubtitleFormatDetected::Sub, DetectionConfidence::Medium, true})),
            R"({"format":"sub","confidence":"medium","nativeSupport":true})");
  EXPECT_EQ(json_text(convert_result_json({false, "/o.srt", "Oops", 0})),
            R"({"success":false,"output_path":"/o.srt","error":"Oops","subtitle_count":0})");
}

// A negative index must survive, as must the line break in the text, which JSON has to escape.
TEST(SubtitleRecords, BlockRoundTrips) {
  SubtitleBlock block{"x", -3, 0.25, 1e6, "a\nb"};
  auto read = read_subtitle_block(subtitle_block_json(block));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->id, "x");
  EXPECT_EQ(read->index, -3);
  EXPECT_DOUBLE_EQ(read->start_time, 0.25);
  EXPECT_DOUBLE_EQ(read->end_time, 1e6);
  EXPECT_EQ(read->text, "a\nb");
}

// Array values are matched by position: id, index, start, end, text. The integer 1 is accepted as
// a time.
TEST(SubtitleRecords, BlockReadsFromArrayOfItsValues) {
  auto read = read_subtitle_block(*parse_json(R"(["x", 2, 1, 2.5, "t"])"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->id, "x");
  EXPECT_EQ(read->index, 2);
  EXPECT_DOUBLE_EQ(read->end_time, 2.5);
  EXPECT_EQ(read->text, "t");
}

struct BadBlockCase {
  const char* name;
  const char* json;
  const char* cause;
};

class BadBlock : public ::testing::TestWithParam<BadBlockCase> {};

// The result of parse_json is dereferenced unchecked, so each row has to be valid JSON and wrong
// only as a block.
TEST_P(BadBlock, RefusedWithCause) {
  auto read = read_subtitle_block(*parse_json(GetParam().json));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), GetParam().cause);
}

// 3000000000 is a whole number above the 32-bit limit of 2147483647, so it is an invalid value,
// whereas 1.5 is an invalid type.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, BadBlock,
    ::testing::Values(
        BadBlockCase{"MissingText", R"({"id":"a","index":1,"startTime":0,"endTime":1})", "missing field `text`"},
        BadBlockCase{"MissingId", R"({"index":1,"startTime":0,"endTime":1,"text":""})", "missing field `id`"},
        BadBlockCase{"FractionalIndex", R"({"id":"a","index":1.5,"startTime":0,"endTime":1,"text":""})",
                     "invalid type: floating point `1.5`, expected i32"},
        BadBlockCase{"IndexOutOfRange", R"({"id":"a","index":3000000000,"startTime":0,"endTime":1,"text":""})",
                     "invalid value: integer `3000000000`, expected i32"},
        BadBlockCase{"StringTime", R"({"id":"a","index":1,"startTime":"0","endTime":1,"text":""})",
                     "invalid type: string \"0\", expected f64"},
        BadBlockCase{"NotARecord", R"("block")", "invalid type: string \"block\", expected struct SubtitleBlock"},
        BadBlockCase{"ShortArray", R"(["a",1])", "invalid length 2, expected struct SubtitleBlock with 5 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
