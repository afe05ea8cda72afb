/*
 * Checks the pieces around file and message dialogs that need no window: scripted answers, the
 * kind taken from a service name, and file filters. Scripted answers pass through
 * read_scripted_dialogs, which accepts or refuses their shape, and are then added to a
 * DialogScript that hands them out.
 */
#include "platform/dialog_script.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"

namespace quillora {
namespace {

// Answers are matched by kind, not by place in the whole list: "open" is served first although an
// "ask" is listed before it. Within a kind the listed order holds, and each answer is used up, so
// the third "ask" fails.
TEST(DialogScript, EachDialogTakesTheFirstAnswerOfItsKind) {
  DialogScript script;
  auto answers = read_scripted_dialogs(Json::parse(R"([
      {"kind": "ask", "answer": false},
      {"kind": "open", "answer": ["/v/a.mp4", "/v/b.mkv"]},
      {"kind": "ask", "answer": true},
      {"kind": "save", "answer": null}])"));
  ASSERT_TRUE(answers) << answers.error();
  script.add(std::move(*answers));
  EXPECT_EQ(script.answer("open"), Json::parse(R"(["/v/a.mp4", "/v/b.mkv"])"));
  EXPECT_EQ(script.answer("ask"), Json(false));
  EXPECT_EQ(script.answer("ask"), Json(true));
  // A scripted null is a real answer, not a missing one.
  EXPECT_EQ(script.answer("save"), Json());
  EXPECT_EQ(script.answer("message"), Json()) << "a message box needs no script";
  auto unscripted = script.answer("ask");
  ASSERT_FALSE(unscripted);
  EXPECT_EQ(unscripted.error(), "No answer was scripted for a ask dialog.");
}

struct ShapeCase {
  const char* name;
  const char* kind;
  // JSON text, parsed by the test, so "null" here is a JSON null and a text needs its own quotes.
  const char* answer;
  bool accepted;
};

class ScriptedAnswerShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ScriptedAnswerShape, MustSuitItsDialog) {
  Json item{{"kind", GetParam().kind}, {"answer", Json::parse(GetParam().answer)}};
  EXPECT_EQ(read_scripted_dialogs(Json::array({item})).has_value(), GetParam().accepted);
}

// "open" takes a list made up of texts only, "save" a single text and "ask" a boolean. Null passes
// for "open" as a cancelled dialog, but does not rescue an unknown kind.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedAnswerShape,
    ::testing::Values(ShapeCase{"open_paths", "open", R"(["/a"])", true},
                      ShapeCase{"open_cancelled", "open", "null", true},
                      ShapeCase{"open_one_text", "open", R"("/a")", false},
                      ShapeCase{"open_list_with_number", "open", R"(["/a", 1])", false},
                      ShapeCase{"save_path", "save", R"("/a.srt")", true},
                      ShapeCase{"save_list", "save", R"(["/a.srt"])", false},
                      ShapeCase{"ask_bool", "ask", "false", true},
                      ShapeCase{"ask_text", "ask", R"("yes")", false},
                      ShapeCase{"unknown_kind", "colour", "null", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole name has to match: a longer name or another service gives an empty kind.
TEST(DialogKind, FromTheServiceName) {
  EXPECT_EQ(dialog_kind("host:dialog.ask"), "ask");
  EXPECT_EQ(dialog_kind("host:dialog.open"), "open");
  EXPECT_EQ(dialog_kind("host:dialog.askx"), "");
  EXPECT_EQ(dialog_kind("host:fs.readText"), "");
}

struct PatternCase {
  const char* extension;
  const char* pattern;
};

class FilterPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FilterPattern, MatchesTheExtensionInAnyCase) {
  EXPECT_EQ(extension_pattern(GetParam().extension), GetParam().pattern);
}

// Each letter becomes a set of both its cases, digits stay, and a leading dot is dropped. Brackets
// are special in a pattern, so each is wrapped in a set of its own: "a[1]" becomes [aA], [[], 1,
// []], which matches just that text. Both "*" and an empty extension match every file.
INSTANTIATE_TEST_SUITE_P(Extensions, FilterPattern,
                         ::testing::Values(PatternCase{"mp4", "*.[mM][pP]4"}, PatternCase{".SRT", "*.[sS][rR][tT]"},
                                           PatternCase{"*", "*"}, PatternCase{"", "*"},
                                           PatternCase{"a[1]", "*.[aA][[]1[]]"}, PatternCase{"tar.gz", "*.[tT][aA][rR].[gG][zZ]"}));

// A filter without extensions and an entry that is no object are dropped without failing the rest.
TEST(DialogFilters, KeepNamedFiltersWithExtensions) {
  auto filters = read_dialog_filters(Json::parse(R"({"filters": [
      {"name": "Video", "extensions": ["mp4", "mkv"]},
      {"name": "Empty", "extensions": []},
      "junk"]})"));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "Video");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.[mM][pP]4", "*.[mM][kK][vV]"}));
}

}  // namespace
}  // namespace quillora
