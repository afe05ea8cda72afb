// Inspecting and importing voice packs: round trips through export, and packs Python's
// zipfile writes with one fault each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "pack_fixtures.h"
#include "test_library.h"
#include "testsupport/temp_dir.h"
#include "voice_library.h"
#include "wav_fixtures.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestLibrary;
using testing::WavForm;
using testing::ZipEntry;
using testing::manifest_json;
using testing::pack_voice_json;
using testing::read_file;
using testing::wav_bytes;
using testing::write_file;
using testing::write_python_zip;

// Lengths of 2, 3 and 4 seconds, so a measured duration also tells which recording it came from.
const std::string kWavA = wav_bytes(2, WavForm{.fill = 1});
const std::string kWavB = wav_bytes(3, WavForm{.fill = 2});
const std::string kWavC = wav_bytes(4, WavForm{.fill = 3});
// Initialised after the recordings above, as globals of one source file are set up in the order
// they are declared.
const std::string kHashA = sample_hash(kWavA);
const std::string kHashB = sample_hash(kWavB);
const std::string kHashC = sample_hash(kWavC);

// Every file below the folder with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  // Keys are paths relative to the folder, so two libraries in different places compare equal when
  // names and bytes agree. The map sorts them, whatever order the directory gives.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = read_file(entry.path());
  }
  return files;
}

// `here` is the library that receives the import, and `pack` is the one path the tests write their
// pack to.
class PackImportTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestLibrary here{dir / "here"};
  const fs::path pack = dir / "p.voicepack";

  // A pack holding the manifest and the given sample entries.
  void python_pack(const Json& manifest, const std::map<std::string, std::string>& samples) {
    std::vector<ZipEntry> entries{{"manifest.json", manifest.dump(), true}};
    // The key names the entry and need not be the hash of the bytes, which is how a damaged sample
    // is made. These entries are stored, while the manifest is deflated.
    for (const auto& [hash, bytes] : samples) entries.push_back({pack_sample_entry_name(hash), bytes});
    write_python_zip(pack, entries);
  }
};

TEST_F(PackImportTest, AnExportedLibraryComesBackWholeAndOnlyOnce) {
  TestLibrary there{dir / "there"};
  const std::string anna = there.add("Anna", kWavA);
  there.add("", kWavB, anna);
  const std::string bob = there.add("Bob", kWavC);
  there.add("", kWavA, bob);
  ASSERT_TRUE(save_cast(there.library, std::nullopt, "Series", {bob, anna}));
  ASSERT_TRUE(export_pack(there.library, ExportSelection{.everything = true}, pack));

  auto imported = import_pack(here.library, pack);
  ASSERT_TRUE(imported) << imported.error();
  // In order: new voices, known voices that gained samples, samples added, new casts. Four samples
  // come from three recordings because the shared one is added to both voices, whereas an export
  // counts it once.
  EXPECT_EQ(*imported, (ImportResult{2, 0, 4, 1}));
  LibraryFile source = there.load(), copy = here.load();
  ASSERT_EQ(copy.voices.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.voices[i].id, source.voices[i].id);
    EXPECT_EQ(copy.voices[i].name, source.voices[i].name);
    EXPECT_EQ(copy.voices[i].speaking_sample, source.voices[i].speaking_sample);
    ASSERT_EQ(copy.voices[i].samples.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(copy.voices[i].samples[s].hash, source.voices[i].samples[s].hash);
      EXPECT_EQ(copy.voices[i].samples[s].duration_sec, source.voices[i].samples[s].duration_sec);
      EXPECT_EQ(copy.voices[i].samples[s].added_at, copy.voices[i].created_at) << "one time for the whole import";
    }
  }
  EXPECT_EQ(copy.casts, source.casts);
  // The folders match file by file, so each voice has its own copy of the shared recording here as
  // well.
  EXPECT_EQ(files_below(here.library.folder / "voices"), files_below(there.library.folder / "voices"));

  const auto files_before = files_below(here.library.folder / "voices");
  const auto changed_before = *copy.changed_at;
  auto again = import_pack(here.library, pack);
  ASSERT_TRUE(again) << again.error();
  // Voices, samples and casts are all known by now, so nothing is added and no file changes.
  EXPECT_EQ(*again, (ImportResult{0, 0, 0, 0}));
  EXPECT_EQ(files_below(here.library.folder / "voices"), files_before);
  LibraryFile after = here.load();
  // The second import still saves the index with a later time. That field is then set back so that
  // the rest can be compared as a whole.
  EXPECT_GT(*after.changed_at, changed_before);
  after.changed_at = copy.changed_at;
  EXPECT_EQ(after, copy);
}

TEST_F(PackImportTest, AKnownVoiceGainsNewSamplesAndKeepsItsName) {
  // The pack below uses Anna's id with another name: voices are matched by id, and the name in
  // this library wins.
  const std::string anna = here.add("Anna here", kWavA);
  const std::string cast = save_cast(here.library, std::nullopt, "Ours", {anna}).value().id;
  Json voice = pack_voice_json(anna, "Anna there", {kHashA, kHashB});
  // The cast has the id of the one here, so the two are joined. voice_new is appended,
  // voice_nowhere is dropped because neither side has such a voice, and Anna is not listed twice.
  Json casts = Json::array({{{"id", cast}, {"name", "Theirs"}, {"voiceIds", {"voice_new", "voice_nowhere", anna}}}});
  // Anna's known sample has no entry: it is never looked up.
  python_pack(manifest_json(Json::array({voice, pack_voice_json("voice_new", "New", {kHashC})}), casts),
              {{kHashB, kWavB}, {kHashC, kWavC}});

  auto imported = import_pack(here.library, pack);
  ASSERT_TRUE(imported) << imported.error();
  // voice_new is the new voice and Anna the one that gained, with one sample each. The joined cast
  // is not counted, as it was here before.
  EXPECT_EQ(*imported, (ImportResult{1, 1, 2, 0}));
  LibraryFile file = here.load();
  const Voice& known = file.voices[0];
  EXPECT_EQ(known.name, "Anna here");
  ASSERT_EQ(known.samples.size(), 2u);
  EXPECT_EQ(known.samples[1].hash, kHashB);
  // The manifest claims 2.0 for this sample, while kWavB lasts three seconds.
  EXPECT_EQ(known.samples[1].duration_sec, 3.0) << "measured, not taken from the pack";
  // The voice's change time and the new sample carry the same stamp.
  EXPECT_EQ(known.updated_at, known.samples[1].added_at);
  ASSERT_EQ(file.casts.size(), 1u);
  EXPECT_EQ(file.casts[0].name, "Ours");
  EXPECT_EQ(file.casts[0].voice_ids, (std::vector<std::string>{anna, "voice_new"}));
}

TEST_F(PackImportTest, FaultySampleEntriesIndexNothing) {
  // One byte over the limit. The start is a real recording and the hash is taken from these same
  // bytes, so the size is the one fault.
  std::string big(kMaxPackSampleBytes + 1, '\0');
  big.replace(0, kWavA.size(), kWavA);
  const std::string long_wav = wav_bytes(75);
  struct Case {
    const char* what;
    std::string hash;
    std::map<std::string, std::string> entries;
    std::string expected;
  } cases[] = {
      {"changed bytes", kHashA, {{kHashA, kWavB}}, "A sample of \"Anna\" in the voice pack is damaged."},
      {"no entry", kHashA, {}, "The voice pack is missing a sample of \"Anna\"."},
      {"26,214,401 bytes", sample_hash(big), {{sample_hash(big), big}},
       "A sample in the voice pack is too large to be a voice sample."},
      {"75 seconds", sample_hash(long_wav), {{sample_hash(long_wav), long_wav}},
       "The voice sample is 75 s long; keep it under 60 s. 5 to 10 seconds of clear speech is what the voice is "
       "copied from."},
  };
  for (const Case& c : cases) {
    // A good voice first: its file may be written, but nothing is indexed.
    python_pack(manifest_json(Json::array({pack_voice_json("voice_ok", "Ok", {kHashC}),
                                           pack_voice_json("voice_anna", "Anna", {c.hash})})),
                [&] {
                  // The row is const, so the good voice's sample is added to a copy of its
                  // entries.
                  auto entries = c.entries;
                  entries[kHashC] = kWavC;
                  return entries;
                }());
    auto imported = import_pack(here.library, pack);
    ASSERT_FALSE(imported) << c.what;
    EXPECT_EQ(imported.error(), c.expected) << c.what;
    // The index may be written only once the samples of all voices have passed. As no row leaves
    // one behind, each starts from an empty library, though sample files of voice_ok may still lie
    // there.
    EXPECT_FALSE(fs::exists(here.library.folder / "library.json")) << c.what;
  }
}

TEST_F(PackImportTest, ALeftoverSampleFileIsKeptAndIndexed) {
  const fs::path leftover = sample_file_path(here.library.folder, "voice_anna", kHashA);
  // The text differs from kWavA, so the check below can tell a file that was kept from one written
  // anew.
  write_file(leftover, "left by an earlier import");
  python_pack(manifest_json(Json::array({pack_voice_json("voice_anna", "Anna", {kHashA})})), {{kHashA, kWavA}});
  auto imported = import_pack(here.library, pack);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(read_file(leftover), "left by an earlier import");
  // The sample is in the index even though its file was already there and not written by this
  // import.
  EXPECT_EQ(here.load().voices.at(0).samples.at(0).hash, kHashA);
}

TEST_F(PackImportTest, InspectingNamesWhatIsAlreadyHere) {
  const std::string anna = here.add("Anna", kWavA);
  // Whether a voice is already here goes by its id. The names shown are the pack's, cleaned of
  // extra spaces, and the count of 2 is the manifest's, although one of those samples is already
  // in this library.
  python_pack(manifest_json(Json::array({pack_voice_json(anna, " Anna  again ", {kHashA, kHashB}),
                                         pack_voice_json("voice_other", "Other", {kHashC})}),
                            Json::array({{{"id", "c"}, {"name", "  A   cast "}, {"voiceIds", {anna}}}})),
              {});  // no sample entries: inspecting never opens one
  const LibraryFile before = here.load();
  auto summary = inspect_pack(here.library.folder, pack);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (PackSummary{{{"Anna again", VoiceOrigin::Own, 2, true}, {"Other", VoiceOrigin::Own, 1, false}},
                                   {"A cast"}}));
  // Inspecting must leave the library unchanged, its change time included.
  EXPECT_EQ(here.load(), before);
  // Compared as text, so the order of the keys and the compact form count as well.
  EXPECT_EQ(json_text(pack_summary_json(*summary)),
            R"({"voices":[{"name":"Anna again","origin":"own","samples":2,"alreadyHere":true},)"
            R"({"name":"Other","origin":"own","samples":1,"alreadyHere":false}],"casts":["A cast"]})");
}

}  // namespace
}  // namespace quillora
