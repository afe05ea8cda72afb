// Exporting voice packs, checked with Debian's zipinfo and unzip.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "download.h"
#include "testsupport/system_programs.h"
#include "test_library.h"
#include "testsupport/temp_dir.h"
#include "voice_library.h"
#include "wav_fixtures.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WavForm;
using testing::read_file;
using testing::system_program_output;
using testing::wav_bytes;

// The three recordings differ in their fill, which gives each its own hash and so its own pack
// entry.
const std::string kWavA = wav_bytes(2, WavForm{.fill = 1});
const std::string kWavB = wav_bytes(2, WavForm{.fill = 2});
const std::string kWavC = wav_bytes(2, WavForm{.fill = 3});

// Three voices hold four sample records but three different recordings, since Anna's is also Bob's
// second. The numbers expected in the tests below rest on this. dir comes first because the
// library is made inside it.
class PackExportTest : public ::testing::Test {
 protected:
  TempDir dir;
  testing::TestLibrary test{dir / "voice_library"};
  Library& library = test.library;
  std::string anna, bob, carl, cast, empty_cast;

  void SetUp() override {
    anna = test.add("Anna", kWavA);
    bob = test.add("Bob", kWavB);
    carl = test.add("Carl", kWavC);
    test.add("", kWavA, bob);  // Bob also holds Anna's recording
    // Members listed out of library order.
    cast = save_cast(library, std::nullopt, "Series", {bob, anna}).value().id;
    empty_cast = save_cast(library, std::nullopt, "Nobody", {}).value().id;
  }
  LibraryFile load() { return test.load(); }
};

TEST_F(PackExportTest, EntriesCarryTheFixedHeaderFields) {
  const fs::path pack = dir / "Voices.voicepack";
  auto exported = export_pack(library, ExportSelection{.everything = true}, pack);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, (ExportResult{3, 3})) << "the shared recording is written and counted once";
  // unzip -t reads each entry through and compares its checksum, so this covers the data as well
  // as the headers.
  ASSERT_TRUE(system_program_output("unzip", {"-t", pack.string()}));
  auto names = system_program_output("zipinfo", {"-1", pack.string()});
  ASSERT_TRUE(names) << names.error();
  // Samples are named by hash and follow library order at their first use: Anna's, then Bob's own,
  // then Carl's. Bob's copy of Anna's recording adds no entry.
  EXPECT_EQ(*names, "manifest.json\nsamples/" + sample_hash(kWavA) + ".wav\nsamples/" + sample_hash(kWavB) +
                        ".wav\nsamples/" + sample_hash(kWavC) + ".wav\n");
  auto details = system_program_output("zipinfo", {"-v", pack.string()});
  ASSERT_TRUE(details) << details.error();
  // Counts how often a line occurs in the zipinfo report. Four stands for the manifest and three
  // samples.
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = details->find(text); at != std::string::npos; at = details->find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
  EXPECT_EQ(count("version of encoding software:                   4.6"), 4u);
  // The earliest date the zip format can hold. The headers thus do not show when the pack was
  // made.
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u);
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 4u);
  EXPECT_EQ(count("length of file comment:                         0 characters"), 4u);
  EXPECT_EQ(count("compression method:                             deflated"), 1u);
  EXPECT_EQ(count("compression method:                             none (stored)"), 3u);
  EXPECT_LT(details->find("deflated"), details->find("none (stored)")) << "the manifest comes first, deflated";

  auto manifest = read_pack_manifest(pack);
  ASSERT_TRUE(manifest) << manifest.error();
  // The manifest carries the full records, so Bob still lists the shared hash although its file is
  // in the pack once.
  EXPECT_EQ(manifest->voices, load().voices);
  EXPECT_EQ(manifest->casts, load().casts);
}

// Choosing a voice does not bring along the casts it is in, while choosing a cast brings its
// members. The cast lists Bob before Anna, yet the pack has them in library order. An unknown id
// beside known ones is passed over.
TEST_F(PackExportTest, SelectionsChooseVoicesAndCasts) {
  struct Case {
    const char* what;
    ExportSelection selection;
    std::vector<std::string> voices;
    std::vector<std::string> casts;
  } cases[] = {
      {"a voice that is in a cast", {.voice_ids = {bob}}, {bob}, {}},
      {"a cast, members in library order", {.cast_ids = {cast}}, {anna, bob}, {cast}},
      {"a voice and a cast", {.voice_ids = {carl, "unknown"}, .cast_ids = {cast}}, {anna, bob, carl}, {cast}},
  };
  for (const Case& c : cases) {
    // The same path is used in each round, so later rounds also replace an existing pack.
    const fs::path pack = dir / "part.voicepack";
    ASSERT_TRUE(export_pack(library, c.selection, pack)) << c.what;
    auto manifest = read_pack_manifest(pack);
    ASSERT_TRUE(manifest) << c.what;
    std::vector<std::string> voices, casts;
    for (const Voice& voice : manifest->voices) voices.push_back(voice.id);
    for (const Cast& each : manifest->casts) casts.push_back(each.id);
    EXPECT_EQ(voices, c.voices) << c.what;
    EXPECT_EQ(casts, c.casts) << c.what;
  }
  // Three ways to end up with no voice: a cast without members, an id the library does not know,
  // and a selection left empty.
  ExportSelection nothing_cases[] = {{.cast_ids = {empty_cast}}, {.voice_ids = {"unknown"}}, {}};
  for (const ExportSelection& selection : nothing_cases) {
    EXPECT_EQ(export_pack(library, selection, dir / "none.voicepack").error(), "There are no voices to export.");
  }
  EXPECT_FALSE(fs::exists(dir / "none.voicepack"));
}

TEST_F(PackExportTest, ThePartFileBesideTheDestinationIsUsedThenGone) {
  const fs::path pack = dir / "Voices.voicepack";
  // The part file takes the pack's name with a dot before it and .part after it, in the same
  // folder.
  const fs::path part = dir / ".Voices.voicepack.part";
  testing::write_file(pack, "an older pack");
  // A folder where the part file goes stops the export when it creates that file.
  fs::create_directory(part);
  auto blocked = export_pack(library, ExportSelection{.everything = true}, pack);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Could not create the voice pack: Is a directory");
  // A failed export must leave the earlier pack as it was, since that may be the user's only
  // backup.
  EXPECT_EQ(read_file(pack), "an older pack");
  // A leftover part file of an earlier run is emptied and used; the destination is replaced.
  fs::remove(part);
  // If the leftover were merely overwritten from the start, some of its 100,000 bytes could remain
  // behind the end of the new archive.
  testing::write_file(part, std::string(100'000, 'x'));
  ASSERT_TRUE(export_pack(library, ExportSelection{.everything = true}, pack));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(read_pack_manifest(pack));
}

TEST_F(PackExportTest, AMissingSampleFileLeavesNoPackBehind) {
  // Only Carl holds this recording, and it is the last in library order, so the failure may come
  // when other entries are already written. Neither the pack nor its part file may stay.
  fs::remove(sample_file_path(library.folder, carl, sample_hash(kWavC)));
  const fs::path pack = dir / "Voices.voicepack";
  auto exported = export_pack(library, ExportSelection{.everything = true}, pack);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "A sample of \"Carl\" is missing from the voice library folder.");
  EXPECT_FALSE(fs::exists(pack));
  EXPECT_FALSE(fs::exists(dir / ".Voices.voicepack.part"));
}

TEST_F(PackExportTest, OnlyAnEverythingExportMarksTheBackup) {
  const LibraryFile before = load();
  ASSERT_TRUE(export_pack(library, ExportSelection{.voice_ids = {anna}}, dir / "a.voicepack"));
  // A pack of chosen voices is no full backup, so the library file must be unchanged, its backup
  // time included.
  EXPECT_EQ(load(), before);
  ASSERT_TRUE(export_pack(library, ExportSelection{.everything = true}, dir / "all.voicepack"));
  LibraryFile after = load();
  ASSERT_TRUE(after.last_backup_at);
  // A backup time at or after changed_at means that nothing has changed since the backup.
  EXPECT_GE(*after.last_backup_at, *after.changed_at);
  // Recording the backup is not a change to the library. If it moved changed_at too, the two times
  // would no longer tell whether a new backup is due.
  EXPECT_EQ(after.changed_at, before.changed_at);
}

TEST_F(PackExportTest, ADestinationWithoutAFolderIsRefused) {
  // The path "/" has no file name, so there is nothing to call the pack.
  EXPECT_EQ(export_pack(library, ExportSelection{.everything = true}, "/").error(),
            "Choose a folder to save the voice pack in.");
}

}  // namespace
}  // namespace quillora
