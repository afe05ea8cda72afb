// Tests generated from the command table: every command is reached by its exact name
// and refuses bad arguments naming the right key.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <set>

#include "bridge_fixture.h"
#include "core/command_table.h"

namespace quillora::testing {
namespace {

// Checks the names and keys in command_table(), then sends every command through the dispatcher
// with empty, mistyped, surplus, non-object and null arguments. Inputs and expected errors are
// built from the same rows the dispatcher reads, so a new row is covered without new test code.
// The bodies echo their arguments, which makes a successful answer show what a body received. This
// set and the KnownRows cases are written by hand and must be changed together with the table.
const std::set<std::string> kInlineCommands = {
    "acknowledge_quit", "confirm_quit",           "take_open_requests",      "get_app_data_dir",
    "get_models_dir",   "get_binaries_dir",       "bible_list_translations", "get_ocr_ep_status",
    "process_subtitle_detailed", "dubbing_worker_cancel"};

// A value each type accepts, and one it refuses as the wrong JSON type.
Json valid_value(const ArgType& type) {
  // There is no default label, so a compiler can warn when a new ArgKind has no sample here.
  switch (type.kind) {
    case ArgKind::String:
    case ArgKind::Path: return "text";
    case ArgKind::Bool: return true;
    case ArgKind::U32: return 7;
    case ArgKind::I32: return -7;
    case ArgKind::F64:
    case ArgKind::F32: return 1.5;
    case ArgKind::PreviewMode: return "remux";
    case ArgKind::Record: return Json::object();
    case ArgKind::List: return Json::array();
  }
  return nullptr;
}

Json wrong_type_value(const ArgType& type) {
  // Each sample has a JSON type its kind cannot take: a number where a string is due, an object
  // for a list, and text for numbers, booleans and records.
  switch (type.kind) {
    case ArgKind::String:
    case ArgKind::Path:
    case ArgKind::PreviewMode: return 5;
    case ArgKind::List: return Json::object();
    default: return "text";
  }
}

// Optional keys are left out on purpose, so tests can see what the dispatcher makes of their
// absence.
Json all_required_valid(const CommandSpec& spec) {
  Json args = Json::object();
  for (const ArgSpec& arg : spec.args) {
    if (!arg.optional) args[std::string(arg.key)] = valid_value(arg.type);
  }
  return args;
}

// The opening shared by argument errors: frame("path", "path_info") gives "invalid args `path` for
// command `path_info`: ".
std::string frame(std::string_view key, std::string_view name) {
  return fmt::format("invalid args `{}` for command `{}`: ", key, name);
}

TEST(CommandTable, HoldsNinetyUniqueSnakeCaseNamesOfWhichTenRunInline) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 90u);
  std::set<std::string> names, inline_names;
  for (const CommandSpec& spec : table) {
    names.insert(std::string(spec.name));
    if (spec.run == Run::Inline) inline_names.insert(std::string(spec.name));
    // path_info, with 9 characters, sits right on the lower bound.
    EXPECT_GE(spec.name.size(), 9u) << spec.name;
    EXPECT_LE(spec.name.size(), 31u) << spec.name;
    for (char c : spec.name) EXPECT_TRUE(std::islower(c) || std::isdigit(c) || c == '_') << spec.name;
  }
  // The set drops duplicates, so a repeated name would leave 90 rows but fewer than 90 names.
  EXPECT_EQ(names.size(), 90u);
  EXPECT_EQ(inline_names, kInlineCommands);
}

TEST(CommandTable, OnlyFourKeysAreCamelCase) {
  std::set<std::string> camel;
  for (const CommandSpec& spec : command_table()) {
    for (const ArgSpec& arg : spec.args) {
      bool upper = false;
      // The cast matters because isupper is undefined for negative char values.
      for (char c : arg.key) upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
      if (upper) camel.insert(std::string(arg.key));
    }
  }
  // A key used by several commands counts once here, and a fifth camelCase key fails the
  // comparison as surely as a lost one.
  EXPECT_EQ(camel, (std::set<std::string>{"modelName", "inputPath", "outputPath", "subtitleContent"}));
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  EXPECT_NE(find_command("path_info"), nullptr);
  // The near misses differ by case, an outer space, or one letter too few or too many; the empty
  // name must miss too.
  for (const char* near_miss : {"Path_info", "path_info ", " path_info", "path_inf", "path_infos", "PATH_INFO", ""}) {
    EXPECT_EQ(find_command(near_miss), nullptr) << '"' << near_miss << '"';
  }
}

class EveryCommand : public ::testing::TestWithParam<const CommandSpec*> {};

TEST_P(EveryCommand, EmptyArgumentsFailOnTheFirstRequiredKeyOrSucceed) {
  const CommandSpec& spec = *GetParam();
  Bridge bridge(echo_bindings());
  auto answer = bridge.call(std::string(spec.name), Json::object());
  // Missing keys are reported in row order, past optional ones: voice_library_save_cast starts
  // with the optional cast_id, so the error names `name`.
  const ArgSpec* first_required = nullptr;
  for (const ArgSpec& arg : spec.args) {
    if (!arg.optional) {
      first_required = &arg;
      break;
    }
  }
  if (first_required == nullptr) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // With nothing required the body still runs, and its optional keys read as null.
    for (const ArgSpec& arg : spec.args) EXPECT_TRUE((*answer)[std::string(arg.key)].is_null()) << arg.key;
  } else {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), frame(first_required->key, spec.name) +
                                  fmt::format("command {} missing required key {}", spec.name, first_required->key));
  }
}

TEST_P(EveryCommand, WrongTypeForEachKeyFailsNamingThatKey) {
  const CommandSpec& spec = *GetParam();
  Bridge bridge(echo_bindings());
  for (const ArgSpec& arg : spec.args) {
    // The arguments are rebuilt for each key so that just one is wrong at a time; otherwise an
    // earlier bad key would be the one reported. Optional keys are added here too, so their types
    // are checked as well.
    Json args = all_required_valid(spec);
    args[std::string(arg.key)] = wrong_type_value(arg.type);
    auto answer = bridge.call(std::string(spec.name), args);
    ASSERT_FALSE(answer.has_value()) << arg.key;
    // Only the start is compared, because the rest of the message depends on the value and the
    // expected type.
    EXPECT_TRUE(answer.error().starts_with(frame(arg.key, spec.name) + "invalid type:")) << answer.error();
  }
}

TEST_P(EveryCommand, UnknownKeysAreIgnoredAndValidArgumentsReachTheBody) {
  const CommandSpec& spec = *GetParam();
  Bridge bridge(echo_bindings());
  Json args = all_required_valid(spec);
  args["not_a_parameter"] = "ignored";
  // Keys match by exact case: if this one were taken for video_path, its number would be refused
  // as a string.
  args["VIDEO_PATH"] = 1;
  auto answer = bridge.call(std::string(spec.name), args);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(answer->contains("not_a_parameter"));
  EXPECT_FALSE(answer->contains("VIDEO_PATH"));
  // Only required keys were sent, yet the body receives one entry for each argument in the row,
  // including the optional ones.
  EXPECT_EQ(answer->size(), spec.args.size());
}

TEST_P(EveryCommand, ArgumentsThatAreNotAnObjectCountAsAnObjectWithoutKeys) {
  const CommandSpec& spec = *GetParam();
  Bridge bridge(echo_bindings());
  const auto with_empty_object = bridge.call(std::string(spec.name), Json::object());
  // The whole result is compared, so a command with required keys must give the same missing-key
  // error for null, an array, text or a number as for an empty object.
  for (const Json& args : {Json(nullptr), Json::array({1, 2}), Json("text"), Json(5)}) {
    EXPECT_EQ(bridge.call(std::string(spec.name), args), with_empty_object) << json_text(args);
  }
}

TEST_P(EveryCommand, OptionalArgumentsSentAsNullAreLeftOut) {
  const CommandSpec& spec = *GetParam();
  Bridge bridge(echo_bindings());
  Json with_nulls = all_required_valid(spec);
  for (const ArgSpec& arg : spec.args) {
    if (arg.optional) with_nulls[std::string(arg.key)] = nullptr;
  }
  EXPECT_EQ(bridge.call(std::string(spec.name), with_nulls), bridge.call(std::string(spec.name), all_required_valid(spec)));
}

// The pointers refer to rows of the table itself, so command_table() must return a reference to
// storage that outlives the test run.
std::vector<const CommandSpec*> all_commands() {
  std::vector<const CommandSpec*> out;
  for (const CommandSpec& spec : command_table()) out.push_back(&spec);
  return out;
}

// The command name becomes the test name, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EveryCommand, ::testing::ValuesIn(all_commands()),
                         [](const auto& info) { return std::string(info.param->name); });

// A few rows checked against the contract by hand, so that a wrong row in the table
// itself is caught and not only the machinery that reads it.
struct Row {
  const char* name;
  std::vector<std::string> keys;  // "key:type" with "?" for optional
  bool inline_run;
};

class KnownRows : public ::testing::TestWithParam<Row> {};

TEST_P(KnownRows, MatchTheContract) {
  const Row& row = GetParam();
  const CommandSpec* spec = find_command(row.name);
  ASSERT_NE(spec, nullptr);
  std::vector<std::string> keys;
  for (const ArgSpec& arg : spec->args) {
    // An optional u32 argument is written as "num_speakers:u32?".
    keys.push_back(fmt::format("{}:{}{}", arg.key, type_name(arg.type), arg.optional ? "?" : ""));
  }
  // The order counts as well, since it decides which missing key is reported first.
  EXPECT_EQ(keys, row.keys);
  EXPECT_EQ(spec->run == Run::Inline, row.inline_run);
}

// The rows cover inline and task commands, records, lists, optional keys and a command without
// arguments. delete_model takes modelName while download_whisper_model takes model_name, so both
// spellings are pinned.
INSTANTIATE_TEST_SUITE_P(
    Table, KnownRows,
    ::testing::Values(
        Row{"process_subtitle_detailed", {"subtitleContent:string", "options:ProcessingOptions?"}, true},
        Row{"dubbing_worker_cancel", {"request_id:string?"}, true},
        Row{"diarize_audio", {"audio_path:string", "num_speakers:u32?", "threshold:f32?"}, false},
        Row{"extract_audio_track",
            {"task_id:string", "video_path:string", "audio_track:u32", "format:string", "sample_rate:u32?",
             "channels:u32?", "bitrate_kbps:u32?", "output_path:string"},
            false},
        Row{"embed_dubbed_audio",
            {"video_path:string", "audio:list<EmbedAudio>", "keep_original_audio:bool",
             "subtitles:list<EmbedSubtitle>", "options:EmbedOptions"},
            false},
        Row{"cancel_extract", {"video_path:string", "track_index:i32"}, false},
        Row{"prepare_video_preview", {"video_path:string", "mode:PreviewMode", "duration:f64"}, false},
        Row{"voice_library_save_cast", {"cast_id:string?", "name:string", "voice_ids:list<string>"}, false},
        Row{"delete_model", {"modelName:string"}, false},
        Row{"download_whisper_model", {"model_name:string"}, false},
        Row{"place_output_file", {"source:string?", "content:string?", "destination:string", "replace:bool"}, false},
        Row{"list_installed_models", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::testing
