// The writer's text is the JSON library's own printing of the equal value, so an answer
// written straight to text reads the same as one built as a tree.
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/host.h"

namespace quillora {
namespace {

const std::vector<std::string> kStrings = {
    "",
    "plain",
    "quote \" backslash \\ slash /",
    "\b\f\n\r\t",
    std::string("nul \0 and \x01 \x1f \x7f", 15),  // the NUL is part of the text
    "caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80",  // two-, three- and four-byte characters
    "bad \xC3 end",                                // a lead byte without its continuation
    "\xFF\xFE lone bytes",
    "\xED\xA0\x80 surrogate half",
};

TEST(JsonWriter, StringsPrintAsTheLibraryPrintsThem) {
  for (const std::string& text : kStrings) {
    JsonWriter out;
    out.string(text);
    EXPECT_EQ(std::move(out).take(), json_text(Json(text))) << testing::PrintToString(text);
  }
}

// Eight bytes at a time are passed over when none needs a look: each kind of byte that
// does, at every place in and around such a word.
TEST(JsonWriter, EveryPlaceOfAnEscapeOrACharacterPrintsAsTheLibraryPrintsIt) {
  const std::vector<std::string> inserts = {"\"", "\\", "\x1f", "\n", "\x7f", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                            "\xC3", "\xFF", std::string(1, '\0')};
  for (const std::string& insert : inserts) {
    for (std::size_t at = 0; at <= 20; ++at) {
      std::string text = "abcdefghijklmnopqrst";
      text.insert(at, insert);
      JsonWriter out;
      out.string(text);
      EXPECT_EQ(std::move(out).take(), json_text(Json(text))) << testing::PrintToString(text);
    }
  }
}

// Times in seconds read from milliseconds are printed without the general number printer;
// the text must stay the library's.
TEST(JsonWriter, ThousandthsPrintAsTheLibraryPrintsThem) {
  std::vector<double> numbers;
  for (long long n = -2000; n <= 2000; ++n) numbers.push_back(static_cast<double>(n) / 1000.0);
  for (long long n = 2001; n < 400'000'000; n += 7919) numbers.push_back(static_cast<double>(n) / 1000.0);
  for (long long n : {999'999'999'999LL, 1'000'000'000'000LL, 123'456'789'012LL, -999'999'999'999LL})
    numbers.push_back(static_cast<double>(n) / 1000.0);
  numbers.push_back(0.0005);  // not a whole number of thousandths
  numbers.push_back(1.0 / 3.0);
  for (double number : numbers) {
    JsonWriter out;
    out.number(number);
    ASSERT_EQ(std::move(out).take(), json_text(Json(number))) << number;
  }
}

TEST(JsonWriter, NumbersPrintAsTheLibraryPrintsThem) {
  const std::vector<double> numbers = {0.0, -0.0, 1.0, 0.1, 1.5, 12.345, 3599.999, 86399.001, 1e21, 1e-7,
                                       100000.0, std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::denorm_min()};
  for (double number : numbers) {
    JsonWriter out;
    out.number(number);
    EXPECT_EQ(std::move(out).take(), json_text(Json(number))) << number;
  }
  JsonWriter out;
  out.begin_array().number(std::nan("")).number(INFINITY).integer(-7).integer(2147483647).end_array();
  EXPECT_EQ(std::move(out).take(), json_text(Json::array({nullptr, nullptr, -7, 2147483647})));
}

TEST(JsonWriter, NestingAndCommasMatchTheTreesText) {
  Json tree = Json::parse(R"({"a":[],"b":{},"c":[1,{"d":[true,false,null]},"x"],"e":{"f":{"g":[[],[2]]}}})");
  JsonWriter out;
  out.begin_object();
  out.key("a").begin_array().end_array();
  out.key("b").begin_object().end_object();
  out.key("c").begin_array().integer(1).begin_object().key("d");
  out.begin_array().boolean(true).boolean(false).null().end_array().end_object().string("x").end_array();
  out.key("e").begin_object().key("f").value(Json{{"g", Json::array({Json::array(), Json::array({2})})}});
  out.end_object().end_object();
  EXPECT_EQ(std::move(out).take(), json_text(tree));
}

TEST(Answer, TextAndTreeGiveTheSameTextAndValue) {
  Json tree = {{"subtitles", Json::array({{{"id", "1"}, {"text", "a\nb"}}})}, {"error", nullptr}};
  EXPECT_EQ(Answer(tree).take_text(), json_text(tree));
  EXPECT_EQ(Answer::json_text(json_text(tree)).take_json(), Result<Json>(tree));
  EXPECT_FALSE(Answer::json_text("{\"unfinished\":").take_json().has_value());
}

}  // namespace
}  // namespace quillora
