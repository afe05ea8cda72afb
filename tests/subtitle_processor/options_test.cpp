// The options record as the front end sends it, and the counters as it reads them.
#include <gtest/gtest.h>

#include "subtitle_processor.h"

namespace quillora {
namespace {

// Turns front-end JSON into the options record and the counters back into JSON, and pins both
// sides of that exchange. The refusal table parses each row's text and compares the reader's error
// word for word, so a changed wording fails here. The later tests read accepted input, an object
// with keys left out and an array filled by position, and then fix the key order of the serialized
// counters.
struct RefusalCase {
  // Becomes the last part of the gtest test name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  std::string json;
  std::string cause;
};

class OptionsRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OptionsRefused, WithTheReadersCause) {
  auto read = read_processing_options(Json::parse(GetParam().json));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), GetParam().cause);
}

// Numbers are not coerced: 1.5 is refused, not rounded, and "500" in quotes is text. In [true, 1]
// the first element fills the first switch, and the 1 lands on the second, which wants a boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefused,
    ::testing::Values(
        RefusalCase{"negative_count", R"({"max_repetitions": -1})", "invalid value: integer `-1`, expected u64"},
        RefusalCase{"fraction", R"({"min_gap_ms": 1.5})", "invalid type: floating point `1.5`, expected u64"},
        RefusalCase{"text_for_number", R"({"min_duration_ms": "500"})", "invalid type: string \"500\", expected u64"},
        RefusalCase{"text_for_switch", R"({"remove_sdh": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        RefusalCase{"null_for_switch", R"({"remove_sdh": null})", "invalid type: null, expected a boolean"},
        RefusalCase{"negative_line_width", R"({"max_chars_per_line": -42})",
                    "invalid value: integer `-42`, expected u64"},
        RefusalCase{"text_for_threshold", R"({"similarity_threshold": "high"})",
                    "invalid type: string \"high\", expected f64"},
        RefusalCase{"array_form_checks_types_in_key_order", R"([true, 1])",
                    "invalid type: integer `1`, expected a boolean"},
        RefusalCase{"neither_object_nor_array", R"("all")",
                    "invalid type: string \"all\", expected struct ProcessingOptions"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, MissingKeysTakeDefaultsAndUnknownKeysAreIgnored) {
  // The whole number 1 is accepted for the floating-point threshold, and null leaves the optional
  // line width empty, although null is refused for a switch.
  auto read = read_processing_options(Json::parse(
      R"({"remove_sdh": false, "max_repetitions": 7, "similarity_threshold": 1, "max_chars_per_line": null,
          "max_lines_per_subtitle": 3, "split_long_subtitles": true, "colour": "red"})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->remove_sdh);
  EXPECT_EQ(read->max_repetitions, 7u);
  EXPECT_DOUBLE_EQ(read->similarity_threshold, 1.0);
  EXPECT_EQ(read->max_chars_per_line, std::nullopt);
  EXPECT_EQ(read->max_lines_per_subtitle, 3u);
  EXPECT_TRUE(read->split_long_subtitles);
  EXPECT_TRUE(read->remove_metadata);
  EXPECT_EQ(read->min_duration_ms, 500u);
  EXPECT_EQ(read->min_gap_ms, 40u);

  // Elements go to the fields in key order, so two of them set remove_metadata and remove_sdh, and
  // the fields after the array's end keep their defaults.
  auto array_form = read_processing_options(Json::parse("[false, false]"));
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_FALSE(array_form->remove_metadata);
  EXPECT_FALSE(array_form->remove_sdh);
  EXPECT_TRUE(array_form->remove_credits);

  // An empty object must act like leaving the options out. The 100 ms cue is under the default
  // minimum of 500 ms and carries a [door] note, so a difference in the timing or note defaults
  // can show in the text.
  auto empty = read_processing_options(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(process_subtitles("1\n00:00:01,000 --> 00:00:01,100\n[door] Hi\n", *empty).text,
            process_subtitles("1\n00:00:01,000 --> 00:00:01,100\n[door] Hi\n").text);
}

TEST(Stats, SerializedWithEveryKeyInOrder) {
  ProcessingStats stats;
  stats.original_count = 4;
  stats.final_count = 2;
  stats.lowercased_entries = 1;
  const Json json = processing_stats_json(stats);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // Compares names in iteration order: a container that sorted its keys would put collapsed_loops
  // first and fail.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "original_count", "final_count", "removed_empty", "removed_metadata", "removed_sdh",
                      "removed_speaker_labels", "removed_speaker_markers", "removed_music", "removed_credits",
                      "removed_narrative", "removed_ads", "removed_repetitive", "removed_hallucinations",
                      "collapsed_loops", "merged_fragments", "fixed_encoding", "fixed_timing", "merged_entries",
                      "lowercased_entries"}));
  EXPECT_EQ(json["original_count"], 4);
  EXPECT_EQ(json["final_count"], 2);
  EXPECT_EQ(json["lowercased_entries"], 1);
  EXPECT_EQ(json["removed_sdh"], 0);
}

}  // namespace
}  // namespace quillora
