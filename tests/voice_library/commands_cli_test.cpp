// The library commands through quillora-cli in a temporary application folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <string>

#include "core/json.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "voice_library.h"
#include "wav_fixtures.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempAppFolder;
using testing::WavForm;
using testing::cli_answers;
using testing::cli_call;
using testing::read_file;
using testing::run_cli_lines;
using testing::wav_bytes;
using testing::write_file;

// Sends library commands to quillora-cli as JSON lines and checks the answers together with the
// index and sample files they leave in a temporary application folder. The helpers ok and err each
// run a single call in a process of its own, so anything a later call finds has come from disk;
// run sends several calls to one process. load() reads the index directly, past the CLI. Samples
// are small WAV files whose fill byte makes their content, and so their hash, differ.
class LibraryCommands : public ::testing::Test {
 protected:
  TempAppFolder app;
  fs::path library = app.data_path("voice_library");

  std::string wav_file(const std::string& name, std::uint8_t fill) {
    fs::path path = app.root() / name;
    // Two files with different fill values count as different samples; the label of a sample is
    // its content, not its file name.
    write_file(path, wav_bytes(2, WavForm{.fill = fill}));
    return path.string();
  }
  // Every call at once; the answers by id.
  std::map<Json, Json> run(const std::vector<std::string>& calls) {
    // The calls are joined into one input, so a test can have several of them pending in the same
    // process.
    std::string input;
    for (const auto& call : calls) input += call;
    return cli_answers(run_cli_lines(input, app.cli_options()));
  }
  Json ok(const std::string& call) {
    auto answers = run({call});
    // With one call there is one answer, so the first entry of the map is the right one whatever
    // its id.
    const Json& answer = answers.begin()->second;
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    // A wrong answer is recorded as a failure and the test goes on with null, since EXPECT does
    // not return.
    return answer.value("ok", Json());
  }
  std::string err(const std::string& call) {
    auto answers = run({call});
    const Json& answer = answers.begin()->second;
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
    return answer.value("err", std::string());
  }
  // An index that cannot be loaded looks like an empty library here, so tests check a size or use
  // at(0), which throws on an empty list.
  LibraryFile load() { return load_library(library).value_or(LibraryFile{}); }
};

TEST_F(LibraryCommands, TwoNewVoicesAddedAtOnceBothLand) {
  // Both calls change the same index. If each read it before the other had saved, one voice would
  // be lost, which the size check below would show.
  auto answers = run({cli_call(1, "voice_library_add_sample",
                               {{"source_path", wav_file("a.wav", 1)}, {"request", {{"name", "Anna"}}}}),
                      cli_call(2, "voice_library_add_sample",
                               {{"source_path", wav_file("b.wav", 2)}, {"request", {{"name", "Bob"}}}})});
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  ASSERT_TRUE(answers[2].contains("ok")) << answers[2].dump();
  EXPECT_NE(answers[1]["ok"]["voice"]["id"], answers[2]["ok"]["voice"]["id"]);
  LibraryFile file = load();
  ASSERT_EQ(file.voices.size(), 2u);
  EXPECT_NE(file.voices[0].id, file.voices[1].id);
  Json listed = ok(cli_call(3, "voice_library_list"));
  EXPECT_EQ(listed["voices"].size(), 2u);
  // The list also tells where the library lives, which must be this application folder.
  EXPECT_EQ(listed["folder"], library.string());
}

TEST_F(LibraryCommands, UserPathsAreCheckedInTheLibrarysWords) {
  // One path is relative; the other is absolute but its ".." goes above the root.
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {"voices/a.wav",
       "The path \"voices/a.wav\" cannot be used: it must be a full path starting at a drive or the root folder."},
      {"/../a.wav", "The path \"/../a.wav\" cannot be used: it climbs above the top folder."},
  };
  for (const Case& c : cases) {
    // The request is empty, yet the answer is about the path, so the path is what gets reported.
    EXPECT_EQ(err(cli_call(1, "voice_library_add_sample", {{"source_path", c.source}, {"request", Json::object()}})),
              c.expected);
  }
  // A refused path leaves no trace: not even the library folder has been created.
  EXPECT_FALSE(fs::exists(library));
}

TEST_F(LibraryCommands, CopyingIntoADubbingProject) {
  Json added = ok(cli_call(1, "voice_library_add_sample",
                           {{"source_path", wav_file("a.wav", 1)}, {"request", {{"name", "Anna"}}}}));
  const std::string id = added["voice"]["id"], hash = added["hash"];
  const fs::path projects = app.data_path("dubbing_projects");
  // Voice and hash stay the same, so only the destination decides between success and refusal.
  auto copy_to = [&](const fs::path& destination) {
    return cli_call(2, "voice_library_copy_sample",
                    {{"voice_id", id}, {"hash", hash}, {"destination", destination.string()}});
  };
  // Neither "p1" nor "refs" has been created by the test, and the extension is in capitals; the
  // copy has to cope with both.
  const fs::path target = projects / "p1" / "refs" / "anna.WAV";
  ok(copy_to(target));
  EXPECT_EQ(read_file(target), wav_bytes(2, WavForm{.fill = 1}));
  EXPECT_EQ(err(copy_to(projects / "p1" / "anna.mp3")), "A voice sample is copied to a WAV file.");
  // Has the right extension, so the folder is the only reason left to refuse it.
  const fs::path outside = app.root() / "anna.wav";
  EXPECT_EQ(err(copy_to(outside)),
            "The path \"" + outside.string() +
                "\" is outside the folders dubbing may use (the project folder and the app's own).");
}

TEST_F(LibraryCommands, EditingCastsNullLeavesThemAndEmptyClearsThem) {
  Json added = ok(cli_call(1, "voice_library_add_sample",
                           {{"source_path", wav_file("a.wav", 1)}, {"request", {{"name", "Anna"}}}}));
  const std::string id = added["voice"]["id"];
  Json cast = ok(cli_call(2, "voice_library_save_cast", {{"name", "Series"}, {"voice_ids", {id}}}));
  // Null means "no change" to the memberships, just like a field that is not meant to be edited.
  ok(cli_call(3, "voice_library_edit_voice", {{"edit", {{"voiceId", id}, {"castIds", nullptr}}}}));
  EXPECT_EQ(load().casts.at(0).voice_ids, std::vector<std::string>{id});
  // An empty array is a real value: the voice is to be in no cast. The cast itself stays, which
  // at(0) below relies on.
  ok(cli_call(4, "voice_library_edit_voice", {{"edit", {{"voiceId", id}, {"castIds", Json::array()}}}}));
  EXPECT_TRUE(load().casts.at(0).voice_ids.empty());
  EXPECT_EQ(cast["voiceIds"], Json::array({id}));
}

TEST_F(LibraryCommands, MakeSpeakingMayBeLeftOutButNotNull) {
  Json added = ok(cli_call(1, "voice_library_add_sample",
                           {{"source_path", wav_file("a.wav", 1)}, {"request", {{"name", "Anna"}}}}));
  const std::string id = added["voice"]["id"];
  // The field has a default when absent, but null is not a boolean, so the arguments are refused
  // before the command does anything; the voice still has one sample afterwards.
  std::string refused = err(cli_call(2, "voice_library_add_sample",
                                     {{"source_path", wav_file("b.wav", 2)},
                                      {"request", {{"voiceId", id}, {"makeSpeaking", nullptr}}}}));
  EXPECT_EQ(refused,
            "invalid args `request` for command `voice_library_add_sample`: invalid type: null, expected a boolean");
  EXPECT_EQ(load().voices.at(0).samples.size(), 1u);
  Json second = ok(cli_call(3, "voice_library_add_sample",
                            {{"source_path", wav_file("b.wav", 2)}, {"request", {{"voiceId", id}}}}));
  // Left out, the flag counts as false: the new sample is stored, but the first one remains the
  // speaking sample.
  EXPECT_EQ(second["speaking"], false);
  EXPECT_EQ(second["voice"]["speakingSample"], added["hash"]);
}

TEST_F(LibraryCommands, AnIndexNamingAClimbingVoiceIdCopiesNothing) {
  const std::string bytes = wav_bytes(2);
  // The true hash of the bytes, so that the index entry and the sample's file name agree.
  const std::string hash = sample_hash(bytes);
  write_file(library / "x" / (hash + ".wav"), bytes);  // where voices/../../x would lead, from inside the library
  // The index is written by hand so that the voice can be found under this id. What stops the copy
  // is then the form of the id, not an unknown voice.
  write_file(library / "library.json",
             R"({"version":1,"casts":[],"voices":[{"id":"../../x","name":"X","origin":"own","speakingSample":")" +
                 hash + R"(","samples":[{"hash":")" + hash + R"(","durationSec":2,"addedAt":0}],"createdAt":0,"updatedAt":0}]})");
  const fs::path target = app.data_path("dubbing_projects") / "p1" / "x.wav";
  EXPECT_EQ(err(cli_call(1, "voice_library_copy_sample",
                         {{"voice_id", "../../x"}, {"hash", hash}, {"destination", target.string()}})),
            "That voice library entry has an invalid id.");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(LibraryCommands, PackPathsAreCheckedInTheLibrarysWords) {
  const std::string expected =
      "The path \"p.voicepack\" cannot be used: it must be a full path starting at a drive or the root folder.";
  // All three pack commands are given the same relative path and must word the refusal alike,
  // whether they would write the pack or read it.
  EXPECT_EQ(err(cli_call(1, "voice_library_export", {{"selection", {{"everything", true}}}, {"destination", "p.voicepack"}})),
            expected);
  EXPECT_EQ(err(cli_call(2, "voice_library_inspect_pack", {{"path", "p.voicepack"}})), expected);
  EXPECT_EQ(err(cli_call(3, "voice_library_import", {{"path", "p.voicepack"}})), expected);
}

TEST_F(LibraryCommands, AnExportedLibraryImportsIntoAnEmptyOne) {
  Json anna = ok(cli_call(1, "voice_library_add_sample",
                          {{"source_path", wav_file("a.wav", 1)}, {"request", {{"name", "Anna"}, {"origin", "own"}}}}));
  const std::string anna_id = anna["voice"]["id"];
  // Naming the voice id adds a second sample to Anna instead of creating another voice.
  ok(cli_call(2, "voice_library_add_sample",
              {{"source_path", wav_file("b.wav", 2)}, {"request", {{"voiceId", anna_id}, {"label", "second"}}}}));
  Json bob = ok(cli_call(3, "voice_library_add_sample",
                         {{"source_path", wav_file("c.wav", 3)}, {"request", {{"name", "Bob"}}}}));
  // Bob comes before Anna here although Anna was added first, so the comparison of casts at the
  // end also covers the order of members.
  ok(cli_call(4, "voice_library_save_cast", {{"name", "Series"}, {"voice_ids", {bob["voice"]["id"], anna_id}}}));
  const fs::path pack = app.root() / "Voices.voicepack";
  // Two voices but three samples: two of Anna's and one of Bob's.
  EXPECT_EQ(ok(cli_call(5, "voice_library_export", {{"selection", {{"everything", true}}}, {"destination", pack.string()}})),
            (Json{{"voices", 2}, {"samples", 3}}));

  // A second, empty application folder, so everything in the pack counts as added and nothing as
  // updated.
  TempAppFolder other;
  auto answers = cli_answers(run_cli_lines(cli_call(6, "voice_library_import", {{"path", pack.string()}}), other.cli_options()));
  EXPECT_EQ(answers[6]["ok"], (Json{{"voicesAdded", 2}, {"voicesUpdated", 0}, {"samplesAdded", 3}, {"castsAdded", 1}}));
  LibraryFile source = load(), copy = load_library(other.data_path("voice_library")).value_or(LibraryFile{});
  // ASSERT, because the loop indexes both lists with the same number.
  ASSERT_EQ(copy.voices.size(), source.voices.size());
  for (std::size_t i = 0; i < source.voices.size(); ++i) {
    const Voice &a = source.voices[i], &b = copy.voices[i];
    // std::tie compares all these fields in one go. The voices keep their ids across the import;
    // creation and update times are not compared.
    EXPECT_EQ(std::tie(a.id, a.name, a.notes, a.origin, a.speaking_sample),
              std::tie(b.id, b.name, b.notes, b.origin, b.speaking_sample));
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t s = 0; s < a.samples.size(); ++s) {
      EXPECT_EQ(std::tie(a.samples[s].hash, a.samples[s].label, a.samples[s].duration_sec),
                std::tie(b.samples[s].hash, b.samples[s].label, b.samples[s].duration_sec));
      // The index alone would not show a missing or altered sample, so the files are compared byte
      // by byte.
      EXPECT_EQ(read_file(sample_file_path(other.data_path("voice_library"), b.id, b.samples[s].hash)),
                read_file(sample_file_path(library, a.id, a.samples[s].hash)));
    }
  }
  EXPECT_EQ(copy.casts, source.casts);
}

TEST_F(LibraryCommands, DeletingAnUnknownCastAnswersSuccess) {
  EXPECT_TRUE(ok(cli_call(1, "voice_library_delete_cast", {{"cast_id", "nothing here"}})).is_null());
  // A set change time proves that the index was saved, even though there was no cast to remove and
  // no library before.
  EXPECT_TRUE(load().changed_at);
}

}  // namespace
}  // namespace quillora
