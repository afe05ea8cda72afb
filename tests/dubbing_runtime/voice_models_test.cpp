// The voice model files on a small table of their own: which to fetch, placing, recording,
// pruning and removing them; and the labels of the real table's rows.
#include <gtest/gtest.h>

#include "dependencies/dubbing_runtime.h"
#include "download.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// Runs the handling of voice model files on a three-row table whose sizes and digests come from
// short strings, so nothing is downloaded. Tests place files under a temporary models folder, call
// one operation and then look at the disk and at dubbing_models.json, the record that maps a table
// path to a digest. That record is the state the operations share: verifying and installing add
// entries, pruning and removal take them away. The last tests leave the disk alone and check
// labels and the download address.
std::string sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

const std::string kVeBytes = "voice encoder";
const std::string kYamlBytes = "models: [a, b]\n";
const std::string kSafetensorsBytes = "separation weights";
// Within one source file these objects are initialised from top to bottom. The digests need the
// bytes above and the table needs both, so the blocks must keep this order.
const std::string kVeSha = sha256_of(kVeBytes);
const std::string kYamlSha = sha256_of(kYamlBytes);
const std::string kSafetensorsSha = sha256_of(kSafetensorsBytes);

// Two rows share a folder and a source, while the first has its own, so both folders take part in
// pruning and removal.
const std::vector<VoiceModelFile> kTable{
    {"chatterbox-mtl/ve.pt", kVeSha, kVeBytes.size(), "org/chatterbox/resolve/abc"},
    {"demucs/htdemucs_ft.yaml", kYamlSha, kYamlBytes.size(), "org/demucs/resolve/def"},
    {"demucs/f7e0c4bc.safetensors", kSafetensorsSha, kSafetensorsBytes.size(), "org/demucs/resolve/def"},
};

std::vector<std::string> paths_of(const std::vector<VoiceModelFile>& rows) {
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.emplace_back(row.path);
  return paths;
}

class VoiceModels : public ::testing::Test {
 protected:
  fs::path models() const { return dir_ / "models"; }
  void place_all() {
    write_file(models() / "chatterbox-mtl/ve.pt", kVeBytes);
    write_file(models() / "demucs/htdemucs_ft.yaml", kYamlBytes);
    write_file(models() / "demucs/f7e0c4bc.safetensors", kSafetensorsBytes);
  }
  // Asking is not free of effects: the check also writes digests of accepted files into the
  // record, which several tests read afterwards.
  std::vector<std::string> to_fetch() {
    auto rows = verify_existing_voice_models(models(), kTable);
    EXPECT_TRUE(rows) << rows.error();
    // The expectation above does not stop the helper, so a failed check yields an empty list
    // instead of reading a value that is not there.
    return rows ? paths_of(*rows) : std::vector<std::string>{};
  }

  TempDir dir_;
};

TEST_F(VoiceModels, MissingFilesAreFetchedInTableOrder) {
  EXPECT_EQ(to_fetch(), paths_of(kTable));
  // With the middle row in place, the first and third remain and keep their table order.
  write_file(models() / "demucs/htdemucs_ft.yaml", kYamlBytes);
  EXPECT_EQ(to_fetch(), (std::vector<std::string>{"chatterbox-mtl/ve.pt", "demucs/f7e0c4bc.safetensors"}));
}

TEST_F(VoiceModels, UnrecordedFilesOfTheRightSizeAreHashedOnceAndRecorded) {
  place_all();
  // The size equals the table's, so only hashing can tell this file from the real one.
  write_file(models() / "demucs/f7e0c4bc.safetensors", std::string(kSafetensorsBytes.size(), 'x'));  // right size, wrong bytes
  EXPECT_EQ(to_fetch(), std::vector<std::string>{"demucs/f7e0c4bc.safetensors"});
  // The file with the wrong bytes gets no entry; the two that matched do.
  VoiceModelRegistry record = load_voice_model_registry(models());
  EXPECT_EQ(record, (VoiceModelRegistry{{"chatterbox-mtl/ve.pt", kVeSha}, {"demucs/htdemucs_ft.yaml", kYamlSha}}));
  // The record file: two-space indents, no line end after the last brace.
  EXPECT_EQ(read_file(models() / "dubbing_models.json"),
            "{\n  \"chatterbox-mtl/ve.pt\": \"" + kVeSha + "\",\n  \"demucs/htdemucs_ft.yaml\": \"" + kYamlSha + "\"\n}");
  EXPECT_FALSE(fs::exists(models() / ".dubbing_models.json.tmp"));
}

TEST_F(VoiceModels, ARecordedDigestUnlikeTheTablesMakesTheFileStale) {
  place_all();
  // The bytes on disk are right, yet the file is asked for again: an entry that differs from the
  // table decides, and the file is not hashed to overrule it.
  ASSERT_TRUE(record_voice_model_file(models(), "chatterbox-mtl/ve.pt", std::string(64, '0')));
  EXPECT_EQ(to_fetch(), std::vector<std::string>{"chatterbox-mtl/ve.pt"});
  EXPECT_FALSE(voice_models_complete(dir_ / "python", models(), kTable));
}

TEST_F(VoiceModels, AnUnparsableRecordCountsAsEmptyAndIsWrittenAnew) {
  place_all();
  write_file(models() / "dubbing_models.json", "{not json");
  // With no usable entries the three files are hashed afresh. They match the table, so nothing is
  // fetched and all three entries come back.
  EXPECT_TRUE(to_fetch().empty());
  EXPECT_EQ(load_voice_model_registry(models()).size(), 3u);
  // An empty file is enough here: the check wants the Python path to exist. The last line repeats
  // it with a path that does not.
  write_file(dir_ / "python", "");
  EXPECT_TRUE(voice_models_complete(dir_ / "python", models(), kTable));
  EXPECT_FALSE(voice_models_complete(dir_ / "no-python", models(), kTable));
}

TEST_F(VoiceModels, AnUnknownDigestNeverAcceptsAFile) {
  write_file(models() / "chatterbox-mtl/ve.pt", kVeBytes);
  // Path and size fit the file, but the row has no digest to compare with. The row is therefore
  // returned for fetching and nothing is recorded.
  std::vector<VoiceModelFile> unpinned{{"chatterbox-mtl/ve.pt", "", kVeBytes.size(), ""}};
  auto rows = verify_existing_voice_models(models(), unpinned);
  ASSERT_TRUE(rows);
  EXPECT_EQ(paths_of(*rows), std::vector<std::string>{"chatterbox-mtl/ve.pt"});
  EXPECT_TRUE(load_voice_model_registry(models()).empty());
}

TEST_F(VoiceModels, ADownloadedFileIsMovedIntoPlaceAndRecorded) {
  write_file(dir_ / "temp/dubbing_model_0.part", kYamlBytes);
  TempFile downloaded(dir_ / "temp/dubbing_model_0.part");
  ASSERT_TRUE(install_voice_model_file(downloaded, models(), kTable[1]));
  // Once moved, the file no longer belongs to the temporary object, whose destructor must then
  // leave it alone.
  EXPECT_FALSE(downloaded.armed());
  EXPECT_EQ(read_file(models() / "demucs/htdemucs_ft.yaml"), kYamlBytes);
  EXPECT_EQ(load_voice_model_registry(models()), (VoiceModelRegistry{{"demucs/htdemucs_ft.yaml", kYamlSha}}));
}

TEST_F(VoiceModels, AFileThatCannotBeMovedIsRemoved) {
  // A file cannot be renamed onto a folder that has something in it, which makes the move fail.
  write_file(models() / "demucs/htdemucs_ft.yaml/occupied", "a folder holds the place");
  write_file(dir_ / "temp/dubbing_model_0.part", kYamlBytes);
  {
    // The inner scope ends this object before the checks below; its destructor is what deletes a
    // file that was not moved.
    TempFile downloaded(dir_ / "temp/dubbing_model_0.part");
    Status placed = install_voice_model_file(downloaded, models(), kTable[1]);
    ASSERT_FALSE(placed);
    EXPECT_TRUE(placed.error().starts_with("Could not save a model file: ")) << placed.error();
  }
  EXPECT_FALSE(fs::exists(dir_ / "temp/dubbing_model_0.part"));
  EXPECT_TRUE(load_voice_model_registry(models()).empty());
}

TEST_F(VoiceModels, PruningRemovesWhatTheTableDoesNotName) {
  place_all();
  // Three kinds of extra: a loose file in a folder the table uses, one inside a subfolder there,
  // and one in a folder the table does not mention. Only the first is pruned.
  write_file(models() / "chatterbox-mtl/old.pt", "old");
  write_file(models() / "chatterbox-mtl/kept/inside.bin", "a subfolder stays");
  write_file(models() / "other/unrelated.bin", "not ours");
  ASSERT_TRUE(record_voice_model_file(models(), "chatterbox-mtl/old.pt", "abc"));
  ASSERT_TRUE(record_voice_model_file(models(), "demucs/htdemucs_ft.yaml", kYamlSha));
  prune_voice_models(models(), kTable);
  EXPECT_FALSE(fs::exists(models() / "chatterbox-mtl/old.pt"));
  EXPECT_TRUE(fs::exists(models() / "chatterbox-mtl/kept/inside.bin"));
  EXPECT_TRUE(fs::exists(models() / "other/unrelated.bin"));
  EXPECT_TRUE(fs::exists(models() / "chatterbox-mtl/ve.pt"));
  // The entry for old.pt went with its file. The file ve.pt stays on disk but has no entry, since
  // pruning does not add any.
  EXPECT_EQ(load_voice_model_registry(models()), (VoiceModelRegistry{{"demucs/htdemucs_ft.yaml", kYamlSha}}));
}

TEST_F(VoiceModels, RemovalTakesBothFoldersAndTheRecordAndStopsAtTheFirstError) {
  place_all();
  ASSERT_TRUE(record_voice_model_file(models(), "demucs/htdemucs_ft.yaml", kYamlSha));
  write_file(models() / "ggml-base.bin", "a Whisper model stays");
  // The result is an error code, so false means success.
  EXPECT_FALSE(remove_voice_models(models()));
  EXPECT_FALSE(fs::exists(models() / "chatterbox-mtl"));
  EXPECT_FALSE(fs::exists(models() / "demucs"));
  EXPECT_FALSE(fs::exists(models() / "dubbing_models.json"));
  EXPECT_TRUE(fs::exists(models() / "ggml-base.bin"));
  EXPECT_FALSE(remove_voice_models(models()));  // nothing there is no error

  std::vector<std::string> tried;
  // Takes the place of the real delete and touches nothing on disk. It accepts the first folder
  // and refuses the second; the record file is missing from the list of tries, so the removal
  // stopped there.
  auto refusing = [&](const fs::path& path) {
    tried.push_back(path.filename().string());
    return path.filename() == "demucs" ? std::make_error_code(std::errc::permission_denied) : std::error_code();
  };
  EXPECT_EQ(remove_voice_models(models(), refusing), std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(tried, (std::vector<std::string>{"chatterbox-mtl", "demucs"}));
}

TEST(VoiceModelLabels, NameTheFileAndItsSize) {
  // Rows are picked by position, so inserting or reordering rows in the real table means changing
  // these indexes.
  auto rows = voice_model_files();
  EXPECT_EQ(size_label(rows[1]), "a voice model, t3_mtl23ls_v3.safetensors (2.0 GB)");
  EXPECT_EQ(size_label(rows[0]), "a voice model, ve.pt (5 MB)");
  // A file too small to round up to a megabyte still gets a label, with 0 MB.
  EXPECT_EQ(size_label(rows[6]), "a voice model, htdemucs_ft.yaml (0 MB)");
  // Stays in megabytes although it is above 1000, so the change to GB is not made at that number.
  EXPECT_EQ(size_label(rows[2]), "a voice model, s3gen.pt (1008 MB)");
  EXPECT_EQ(size_label(rows[5]), "a voice model, Cangjie5_TC.json (2 MB)");
}

TEST(VoiceModelUrl, IsTheHubTheSourceAndTheFileName) {
  // Only the last part of the row's path is appended; its demucs/ folder is local and does not
  // appear in the address.
  EXPECT_EQ(voice_model_url("http://hub", kTable[2]), "http://hub/org/demucs/resolve/def/f7e0c4bc.safetensors");
}

}  // namespace
}  // namespace quillora::testing
