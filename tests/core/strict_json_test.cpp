/*
 * Checks the strict JSON reader in two ways: how it reports a refused text, and where
 * json_value_place finds a value inside a text. Both halves are tables of cases run by one
 * parameterised test body each, and both give places as line and column counted from 1. A fault
 * carries a cause and a place, plus a pointer to the object when a key is repeated.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillora {
namespace {

struct FaultCase {
  const char* name;
  std::string text;
  std::string cause_start;  // the cause begins with this
  JsonPlace place;
  // Empty text and nullopt differ here: "" is the JSON pointer of the whole document, so it names
  // the top-level object, while nullopt means that the fault is no repeated key.
  std::optional<std::string> object;  // the object that repeats a key, as a JSON pointer
};

class StrictFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StrictFault, NamesTheCauseAndItsLineAndColumn) {
  const FaultCase& c = GetParam();
  auto parsed = parse_json_strict_placed(c.text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_TRUE(parsed.error().cause.starts_with(c.cause_start)) << parsed.error().cause;
  EXPECT_EQ(parsed.error().place, c.place);
  if (c.object) {
    // ASSERT stops the test here, because the next line would read an optional that holds nothing.
    ASSERT_TRUE(parsed.error().object.has_value());
    EXPECT_EQ(parsed.error().object->to_string(), *c.object);
  } else {
    EXPECT_FALSE(parsed.error().object.has_value());
  }
  // The plain reader refuses the same texts.
  EXPECT_FALSE(parse_json_strict(c.text).has_value());
}

// A repeated key is placed at the closing quote of its second appearance: in {"a":1,"a":2} the
// second "a" fills columns 8 to 10, hence {1, 10}. A syntax error is placed at the character that
// does not fit, such as the brace in column 6 of {"a":}.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictFault,
    ::testing::Values(
        FaultCase{"RepeatedTopLevelKey", R"({"a":1,"a":2})", "duplicate field `a`", {1, 10}, ""},
        FaultCase{"RepeatedKeyInNestedObjectOnLaterLine", "{\n \"b\": [\n  {\"x\":1, \"x\":2}\n ]\n}",
                  "duplicate field `x`", {3, 13}, "/b/0"},
        FaultCase{"RepeatedKeyInSecondArrayElement", R"([{"x":1},{"y":1,"y":2}])", "duplicate field `y`", {1, 19},
                  "/1"},
        FaultCase{"MissingValue", R"({"a":})", "syntax error while parsing value", {1, 6}, std::nullopt},
        FaultCase{"TextAfterTheValue", "{}\n x", "syntax error while parsing value", {2, 2}, std::nullopt},
        // The parser's own fault wins over a repeated key before it, as in parse_json_strict.
        FaultCase{"SyntaxErrorAfterRepeatedKey", "{\"a\":1,\"a\":2,\n\"b\":}", "syntax error while parsing value",
                  {2, 5}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrictFault, TextNamesThePlace) {
  auto parsed = parse_json_strict_placed(R"({"a":1,"a":2})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text(), "duplicate field `a` at line 1 column 10");
}

// The key a appears three times, but in three different objects, so nothing is repeated.
TEST(StrictFault, AcceptedTextIsTheValue) {
  auto parsed = parse_json_strict_placed(R"({"a":[1,{"a":2}],"b":{"a":3}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["b"]["a"], 3);
}

struct PlaceCase {
  const char* name;
  std::string text;
  std::string pointer;
  std::optional<JsonPlace> place;  // of the value's last character
};

class ValuePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ValuePlace, IsTheLastCharacterOfTheValue) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(json_value_place(c.text, Json::json_pointer(c.pointer)), c.place);
}

// The place is the value's own last character, not the one that ends the scan: in {"a": 15, the
// digits fill columns 7 and 8, so the comma in column 9 does not count. In /a~1b, ~1 is the JSON
// pointer escape for a slash inside a key. WholeText ends at the brace, before the line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePlace,
    ::testing::Values(PlaceCase{"NumberBeforeComma", "{\"a\": 15,\n \"b\": 2}", "/a", JsonPlace{1, 8}},
                      PlaceCase{"NumberBeforeClosingBrace", "{\"a\": 15,\n \"b\": 2}", "/b", JsonPlace{2, 7}},
                      PlaceCase{"NumberAtTheEndOfTheText", "15", "", JsonPlace{1, 2}},
                      PlaceCase{"NumberBeforeLineBreak", "[1,\n22\n]", "/1", JsonPlace{2, 2}},
                      PlaceCase{"NegativeFraction", "[-1.5e3]", "/0", JsonPlace{1, 7}},
                      PlaceCase{"String", R"({"a":"xy"})", "/a", JsonPlace{1, 9}},
                      PlaceCase{"Literal", R"({"a":true})", "/a", JsonPlace{1, 9}},
                      PlaceCase{"ObjectEndsAtItsBrace", R"({"a":{"b":1}})", "/a", JsonPlace{1, 12}},
                      PlaceCase{"DeepArrayElement", R"({"b":[{"c":[0,1]},{"c":[2,33]}]})", "/b/1/c/1", JsonPlace{1, 28}},
                      PlaceCase{"KeyWithSlash", R"({"a/b":7})", "/a~1b", JsonPlace{1, 8}},
                      PlaceCase{"WholeText", "{\"a\":1}\n", "", JsonPlace{1, 7}},
                      PlaceCase{"NoSuchIndex", "[1]", "/1", std::nullopt},
                      PlaceCase{"NoSuchKey", R"({"a":1})", "/b", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
