// The embed commands' records as the page sends them, read by the shell through quillora-cli:
// refusals come wrapped in the shell's decoding sentence, and accepted records reach the
// command (whatever it answers then, it is no decoding refusal).
#include <gtest/gtest.h>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"

namespace quillora {
namespace {

using testing::cli_answer;
using testing::cli_call;
using testing::run_cli_lines;
using testing::TempAppFolder;

// Pieces of JSON text, put in for the markers $OPTIONS and $SUBTITLE before anything is parsed.
constexpr const char* kOptions = R"({"output":"new_file","make_default":false,"remove_existing":false})";
constexpr const char* kSubtitle = R"({"content":"","format":"srt","language":"eng"})";

struct RecordCliCase {
  const char* name;
  const char* command;
  const char* args;
  const char* refusal;  // nullptr: accepted
};

// Replaces every occurrence of the marker. The value must not contain the marker itself, because
// the search starts again from the beginning after each replacement and would never end.
std::string with(std::string text, const std::string& marker, const std::string& value) {
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), value);
  return text;
}

// The markers stand without quotes where a JSON value belongs, so the text is valid JSON only
// after both replacements. A mistake in a case's text makes the parser throw.
Json args_of(const char* text) {
  return Json::parse(with(with(text, "$OPTIONS", kOptions), "$SUBTITLE", kSubtitle));
}

bool is_decoding_refusal(const Json& answer) {
  // The key is tested first because reading a missing key from a constant JSON object is not
  // allowed.
  return answer.contains("err") && answer["err"].get<std::string>().starts_with("invalid args");
}

// GoogleTest builds a new fixture for each test, so each one runs the program on its own app
// folder.
class EmbedRecordsThroughCli : public ::testing::Test {
 protected:
  std::vector<Json> answers(const std::vector<std::pair<const char*, Json>>& calls) {
    std::string input;
    // A call's position serves as its id. The answers are fetched by the same number, so answer i
    // belongs to call i, and all the calls go through one run of the program.
    for (std::size_t i = 0; i < calls.size(); ++i) input += cli_call(static_cast<int>(i), calls[i].first, calls[i].second);
    auto lines = run_cli_lines(input, folder_.cli_options());
    std::vector<Json> out;
    for (std::size_t i = 0; i < calls.size(); ++i) out.push_back(cli_answer(lines, static_cast<int>(i)));
    return out;
  }
  TempAppFolder folder_;
};

TEST_F(EmbedRecordsThroughCli, RefusedOrAccepted) {
  // Records may come as objects or as arrays in field order. An array must have all its elements:
  // options with 2 of 3 are refused, and so is an audio track with 3 of 4, while a subtitle
  // written as four elements with null for the title passes. An output variant may be a plain
  // string or an object whose value is null; the value `true` is refused. In the second case the
  // first subtitle is sound, which shows that later list elements are decoded too.
  const std::vector<RecordCliCase> cases = {
      {"language_missing_with_a_title", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[{"content":"x","format":"srt","title":"English"}],"options":$OPTIONS})",
       "invalid args `subtitles` for command `embed_subtitles`: missing field `language`"},
      {"second_subtitle_refused", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[$SUBTITLE,{"content":"x","format":5,"language":""}],"options":$OPTIONS})",
       "invalid args `subtitles` for command `embed_subtitles`: invalid type: integer `5`, expected a string"},
      {"options_array_too_short", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[$SUBTITLE],"options":["new_file",true]})",
       "invalid args `options` for command `embed_subtitles`: invalid length 2, expected struct EmbedOptions with 3 "
       "elements"},
      {"audio_array_without_make_default", "embed_dubbed_audio",
       R"({"video_path":"/v/a.mkv","audio":[["/a.wav","eng",null]],"keep_original_audio":true,"subtitles":[],"options":$OPTIONS})",
       "invalid args `audio` for command `embed_dubbed_audio`: invalid length 3, expected struct EmbedAudio with 4 "
       "elements"},
      {"unknown_output_variant", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[$SUBTITLE],"options":{"output":"overwrite","make_default":false,"remove_existing":false}})",
       "invalid args `options` for command `embed_subtitles`: unknown variant `overwrite`, expected `new_file` or "
       "`replace`"},
      {"variant_object_with_a_value", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[$SUBTITLE],"options":{"output":{"replace":true},"make_default":false,"remove_existing":false}})",
       "invalid args `options` for command `embed_subtitles`: invalid type: boolean `true`, expected unit variant"},
      {"replace_as_object_with_null", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[$SUBTITLE],"options":{"output":{"replace":null},"make_default":true,"remove_existing":true}})",
       nullptr},
      {"subtitle_as_array_of_four", "embed_subtitles",
       R"({"video_path":"/v/a.mkv","subtitles":[["","vtt","",null]],"options":["replace",false,false]})", nullptr},
  };
  std::vector<std::pair<const char*, Json>> calls;
  for (const auto& c : cases) calls.emplace_back(c.command, args_of(c.args));
  const std::vector<Json> got = answers(calls);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Stops here if the program gave no answer for this call, since the checks below need an
    // object.
    ASSERT_FALSE(got[i].is_null());
    if (cases[i].refusal) {
      // With no "err" in the answer this compares an empty text, so a record accepted by mistake
      // shows up as an ordinary mismatch.
      EXPECT_EQ(got[i].value("err", ""), cases[i].refusal) << got[i].dump();
    } else {
      EXPECT_FALSE(is_decoding_refusal(got[i])) << got[i].dump();
    }
  }
}

TEST_F(EmbedRecordsThroughCli, TitleNullIsTheSameAsNoTitle) {
  const auto got = answers({
      {"embed_subtitles",
       args_of(R"({"video_path":"/v/a.mkv","subtitles":[{"content":"","format":"srt","language":"eng","title":null}],"options":$OPTIONS})")},
      {"embed_subtitles",
       args_of(R"({"video_path":"/v/a.mkv","subtitles":[{"content":"","format":"srt","language":"eng"}],"options":$OPTIONS})")},
  });
  // Without this check, two equal decoding refusals would pass the comparison below.
  EXPECT_FALSE(is_decoding_refusal(got[0])) << got[0].dump();
  Json first = got[0];
  Json second = got[1];
  // The ids are 0 and 1, the positions of the two calls, so they would differ even when the
  // answers agree.
  first.erase("id");
  second.erase("id");
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace quillora
