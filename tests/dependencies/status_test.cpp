// The dependency status: version rules, the update rule, the quick and detailed entries
// over install folders built by the tests, the voice model files of the dubbing runtime,
// the update cache and the list of installed models.
#include "dependencies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quillora::testing::read_file;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;
using quillora::testing::write_file;

using Text = std::optional<std::string>;

// Creates the parent folders first, so a test can name a program deep inside an install folder
// that does not exist yet. The permissions call replaces the whole mode with read, write and run
// for the owner; without the run bit the status checks would pass the file over.
void write_program(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// --- version numbers and the update rule -------------------------------------------------

struct ParseCase {
  const char* text;
  // None means the text must be refused as a whole; no partial list of numbers is expected.
  std::optional<std::vector<std::uint64_t>> numbers;
};

class ParseVersionNumbers : public ::testing::TestWithParam<ParseCase> {};

// Only the last word counts. The Parakeet text also holds "0.6B", "v3" and "2.0.0)", yet the
// expected numbers are those of its closing date, 2026, 10 and 24.
TEST_P(ParseVersionNumbers, ReadsTheLastWord) {
  EXPECT_EQ(parse_version_numbers(GetParam().text), GetParam().numbers) << GetParam().text;
}

// One leading "v", a suffix after "-" and a single trailing dot are tolerated, while an empty part
// in the middle ("1..2") or a second "v" spoils the text. The last case starts with a number above
// 18446744073709551615, the largest 64-bit value, and must give none instead of a wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVersionNumbers,
    ::testing::Values(ParseCase{"7.1.1-essentials_build", std::vector<std::uint64_t>{7, 1, 1}},
                      ParseCase{"v1.2", std::vector<std::uint64_t>{1, 2}},
                      ParseCase{"1.2.", std::vector<std::uint64_t>{1, 2}},
                      ParseCase{"Parakeet TDT 0.6B v3 (sherpa-onnx 2.0.0) 2026.10.24",
                                std::vector<std::uint64_t>{2026, 10, 24}},
                      ParseCase{"1..2", std::nullopt}, ParseCase{"latest", std::nullopt},
                      ParseCase{"vv1.0", std::nullopt}, ParseCase{"   ", std::nullopt},
                      ParseCase{"99999999999999999999.1", std::nullopt}));

struct UpdateCase {
  const char* name;
  const char* id;
  // None stands for an installed tool whose version could not be read; no update is expected then,
  // whatever the cache says.
  Text installed;
  Text cached;  // the cache's entry for the tool's key
  Text update;
};

class UpdateAvailable : public ::testing::TestWithParam<UpdateCase> {};

// The install folder stays empty and no variant is passed, so the answer can come only from the
// installed text, the cached entry and the pinned version of the tool.
TEST_P(UpdateAvailable, ComparesNumbersNotTexts) {
  const UpdateCase& c = GetParam();
  LatestVersions latest;
  // Without a cached text the key is left out of the map altogether, so the cases with none test a
  // missing entry and not an empty one.
  if (c.cached) latest[c.id] = *c.cached;
  TempDir folder;
  EXPECT_EQ(update_available(c.id, c.installed, folder.path(), std::nullopt, latest), c.update);
}

// Versions compare number by number: 1.10 is {1, 10} and beats {1, 9}, although as text "1.10"
// sorts before "1.9". Missing parts count as zero, so v1.2 equals 1.2.0. An update is returned
// exactly as cached, with its "v". A pinned version replaces the cache: ffsubsync 0.4.9 is offered
// 0.5.1 and not the cached 9.9.9, and diarization is offered its pinned date with no cache entry
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateAvailable,
    ::testing::Values(UpdateCase{"SameVersion", "ytdlp", "2023.03.04", "2023.03.04", std::nullopt},
                      UpdateCase{"OlderPatch", "ffmpeg", "7.1", "7.1.1", "7.1.1"},
                      UpdateCase{"NewerThanCache", "ffmpeg", "7.1.1", "7.1", std::nullopt},
                      UpdateCase{"TenIsNewerThanNine", "mkvextract", "1.10", "1.9", std::nullopt},
                      UpdateCase{"NineIsOlderThanTen", "mkvextract", "1.9", "1.10", "1.10"},
                      UpdateCase{"PaddedWithZeros", "ytdlp", "v1.2", "1.2.0", std::nullopt},
                      UpdateCase{"BuildSuffixIgnored", "ffmpeg", "7.1.1-essentials_build", "7.1.1", std::nullopt},
                      UpdateCase{"BuildSuffixThenNewer", "ffmpeg", "7.1.1-essentials_build", "7.1.2", "7.1.2"},
                      UpdateCase{"LatestWrittenAsCached", "ytdlp", "2023.03.04", "v2024.01.01", "v2024.01.01"},
                      UpdateCase{"LatestWithoutDigits", "ytdlp", "2023.03.04", "nightly", std::nullopt},
                      UpdateCase{"InstalledVersionUnknown", "ffmpeg", std::nullopt, "7.1", std::nullopt},
                      UpdateCase{"NothingKnown", "ffmpeg", "7.1", std::nullopt, std::nullopt},
                      UpdateCase{"PinnedVersionWins", "ffsubsync", "0.4.9", "9.9.9", "0.5.1"},
                      UpdateCase{"SpeechEngineAtItsPinnedDate", "parakeet",
                                 "Parakeet TDT 0.6B v3 (sherpa-onnx 2.0.0) 2026.10.24", std::nullopt, std::nullopt},
                      UpdateCase{"SpeechEngineOfAnEarlierDate", "diarization",
                                 "Speaker diarization (sherpa-onnx 2.0.0) 2026.09.01", std::nullopt, "2026.10.30"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WhisperUpdateCase {
  const char* name;
  Text variant;
  Text release;  // "release.txt", none: missing
  Text cached;   // under the key "whisper-{variant}" (or "whisper")
  Text update;
};

class WhisperUpdate : public ::testing::TestWithParam<WhisperUpdateCase> {};

// The installed text "whisper.cpp" carries no version number, so the decision rests on
// "release.txt" in the folder. The release there is compared for equality with the cached or
// pinned one, not for order.
TEST_P(WhisperUpdate, AnyDifferenceFromTheInstalledReleaseIsAnUpdate) {
  const WhisperUpdateCase& c = GetParam();
  TempDir folder;
  // None leaves the file out, while an empty text creates an empty file; the cases cover both, and
  // both must lead to no update.
  if (c.release) write_file(folder / "release.txt", *c.release);
  LatestVersions latest;
  // The key is built by the same function that the product uses for its variants, so "cuda" is
  // stored under "whisper-cuda" and a missing variant under plain "whisper".
  if (c.cached) latest[update_key("whisper", c.variant)] = *c.cached;
  EXPECT_EQ(update_available("whisper", "whisper.cpp", folder.path(), c.variant, latest), c.update);
}

// An installed v1.8.0 with v1.7.5 cached is offered v1.7.5, since going back is a difference too.
// The newline after "v1.8.0" must be trimmed before comparing, or the same release would be
// offered again. Vulkan ignores the cached v9 in favour of its pin, v1.8.4.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperUpdate,
    ::testing::Values(WhisperUpdateCase{"NewerTag", "cuda", "v1.7.5", "v1.8.0", "v1.8.0"},
                      WhisperUpdateCase{"OlderTagIsAlsoOffered", "cuda", "v1.8.0", "v1.7.5", "v1.7.5"},
                      WhisperUpdateCase{"SameTag", "cuda", "v1.8.0\n", "v1.8.0", std::nullopt},
                      WhisperUpdateCase{"NoReleaseMarker", "cuda", std::nullopt, "v1.8.0", std::nullopt},
                      WhisperUpdateCase{"EmptyReleaseMarker", "cuda", "", "v1.8.0", std::nullopt},
                      // The CPU build is the one shipped with the program: its release, not the cache.
                      WhisperUpdateCase{"CpuBuildOfAnEarlierRelease", "cpu", "v1.8.0", "v9.9.9", "v1.9.1"},
                      WhisperUpdateCase{"CpuBuildOfTheShippedRelease", "cpu", "v1.9.1", "v9.9.9", std::nullopt},
                      WhisperUpdateCase{"VulkanUsesItsPin", "vulkan", "v1.8.3", "v9", "v1.8.4"},
                      WhisperUpdateCase{"UnknownVariantUsesThePlainKey", std::nullopt, "v1", "v2", "v2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only whisper gets a suffix from its variant. For another tool the variant is ignored, so ffmpeg
// keeps a single cache entry even when "cuda" is passed.
TEST(UpdateKey, WhisperVariantsHaveTheirOwnKeys) {
  EXPECT_EQ(update_key("whisper", "cuda"), "whisper-cuda");
  EXPECT_EQ(update_key("whisper", std::nullopt), "whisper");
  EXPECT_EQ(update_key("ffmpeg", "cuda"), "ffmpeg");
}

// --- version lines -----------------------------------------------------------------------

struct LineCase {
  // Selects the rule by which the line is read; the same line could give another answer under
  // another id.
  const char* id;
  const char* line;
  Text version;
};

class VersionFromOutputLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(VersionFromOutputLine, FollowsTheToolsRule) {
  EXPECT_EQ(version_from_output_line(GetParam().id, GetParam().line), GetParam().version) << GetParam().line;
}

// For ffmpeg and ffprobe the version is the third word, so "ffprobe version" with two words gives
// none. For mkvextract it is a word made of one "v" followed directly by a number: a lone "v",
// "version" and "vv97.0" are passed over, and "mkvextract v build v97.0" gives 97.0. For yt-dlp
// and ffsubsync the trimmed line itself is the version.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionFromOutputLine,
    ::testing::Values(LineCase{"ffmpeg", "ffmpeg version 7.1 Copyright (c) 2000-2024", "7.1"},
                      LineCase{"ffprobe", "ffprobe version", std::nullopt},
                      LineCase{"mkvextract", "mkvextract v88.0 ('All I Know') 64-bit", "88.0"},
                      LineCase{"mkvextract", "mkvextract v build v97.0", "97.0"},
                      LineCase{"mkvextract", "mkvextract vv97.0", std::nullopt},
                      LineCase{"mkvextract", "mkvextract version 88", std::nullopt},
                      LineCase{"ytdlp", "2023.03.04", "2023.03.04"},
                      LineCase{"ffsubsync", " 0.4.25 ", "0.4.25"}));

// --- quick and detailed status -----------------------------------------------------------

// Both status commands (no install refusals here).
std::vector<std::function<Result<Json>(const AppFolders&)>> both_checks() {
  // The lambdas are needed because both functions also accept a refusal callback, and a default
  // argument is not part of a function's type. Wrapped like this, the two checks can run through
  // the same loop with the folders alone.
  return {[](const AppFolders& folders) { return check_all_dependencies_fast(folders); },
          [](const AppFolders& folders) { return check_all_dependencies_detailed(folders); }};
}

// Gives every test its own application-data folder, PATH and HOME, so a tool installed on the test
// machine cannot turn up in the result unless a test links it in. Tests place files through the
// path helpers first and then run a check, which reads the folders and the environment at that
// moment.
class Status : public ::testing::Test {
 protected:
  // PATH holds only the test's own folder of system programs, empty unless a test fills it;
  // the home folder (and its .local/bin) is the test's too.
  void SetUp() override {
    // The folder is created even when it stays empty, because some tests write or link straight
    // into it without creating parents.
    fs::create_directories(system_bin());
    env.set("PATH", system_bin().string());
    env.set("HOME", (folder.root() / "home").string());
  }
  fs::path system_bin() const { return folder.root() / "system-bin"; }
  // Must stay the ".local/bin" below the HOME value set in SetUp, otherwise programs placed here
  // would not be searched.
  fs::path local_bin() const { return folder.root() / "home/.local/bin"; }
  fs::path app() const { return folder.data(); }
  const AppFolders& folders() const { return folder.folders(); }
  fs::path binaries() const { return app() / "binaries"; }
  fs::path models() const { return app() / "models"; }

  // Every voice model file at its exact size (sparse, so nothing is written).
  void place_voice_models() {
    // Walks the product's own table, so a model file added there is placed here without a change
    // to the tests.
    for (const VoiceModelFile& row : voice_model_files()) {
      fs::path file = models() / fs::path(row.path);
      // Table paths can contain a subfolder, as "chatterbox-mtl/ve.pt" does, so the parents have
      // to exist before the file is written.
      fs::create_directories(file.parent_path());
      // Resizing fails on a missing path, so an empty file has to be there first; growing it fills
      // it with zeros. The content is therefore not that of a real model, and only the size
      // matches.
      write_file(file, "");
      fs::resize_file(file, row.size);
    }
  }
  // Places the interpreter and the version text only. The runtime counts as installed once the
  // voice models are there too, so a test that wants a complete install also calls
  // place_voice_models.
  void place_dubbing_runtime() {
    write_program(binaries() / "dubbing-runtime/python/bin/python3.11", "exit 0");
    write_file(binaries() / "dubbing-runtime/version.txt", "Dubbing runtime 2026.10.30");
  }

  Json entry(const Json& map, const char* id) { return map.contains(id) ? map[id] : Json(); }

  testing::TempAppFolder folder;
  // Declared after the folder and therefore destroyed before it.
  ScopedEnv env;
};

TEST_F(Status, NothingInstalledGivesTenEntriesInKeyOrder) {
  for (const auto& check : both_checks()) {
    auto map = check(folders());
    ASSERT_TRUE(map) << map.error();
    // The loop below visits only the rows of the table, so an entry for an unknown tool would be
    // noticed by this count alone.
    ASSERT_EQ(map->size(), 10u);
    for (const ToolEntry& row : tool_table()) {
      Json expected = {{"name", row.id},   {"installed", false}, {"supported", true}, {"version", nullptr},
                       {"path", nullptr},  {"variant", nullptr}, {"update", nullptr}, {"source", nullptr},
                       {"not_installable", nullptr}};
      // Comparing the dumped text is strict about the form of an entry: a key too many, a key
      // missing or an empty string in place of null all fail.
      EXPECT_EQ((*map)[std::string(row.id)].dump(), expected.dump()) << row.id;
    }
  }
}

TEST_F(Status, FfprobeIsInstalledByItsOwnProgram) {
  // ffprobe shares the install folder of ffmpeg, so the folder exists here while the ffmpeg
  // program does not. Each of the two must be judged by its own file.
  write_program(binaries() / "ffmpeg/ffprobe", "echo 'ffprobe version 6.0-static'");
  auto map = check_all_dependencies_fast(folders());
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)["ffprobe"]["installed"], true);
  EXPECT_EQ((*map)["ffmpeg"]["installed"], false);
}

// Each tool covers another way to a version and an update: printed and outdated (ffmpeg), printed
// and current (mkvextract), failing (yt-dlp), read from marker files (whisper, parakeet) and not
// stated at all (diarization).
TEST_F(Status, DetailedEntriesOfScriptedTools) {
  write_program(binaries() / "ffmpeg/ffmpeg", "echo 'ffmpeg version 7.1.1-essentials_build Copyright'");
  write_program(binaries() / "mkvtoolnix/mkvextract", "echo \"mkvextract v88.0 ('x') 64-bit\"");
  write_program(binaries() / "ytdlp/yt-dlp", "exit 2");
  write_program(binaries() / "whisper/main", "exit 0");
  // The marker has to be trimmed and lowered to "cuda" before the cache key is built; otherwise
  // the entry "whisper-cuda" would not be found and no update would appear.
  write_file(binaries() / "whisper/variant.txt", " CUDA\n");
  write_file(binaries() / "whisper/release.txt", "v1.7.5");
  write_program(binaries() / "parakeet/sherpa-onnx-vad-with-offline-asr", "exit 0");
  // The script prints nothing, so the version can only come from this file. Its last word equals
  // the pinned date of parakeet, hence no update.
  write_file(binaries() / "parakeet/version.txt", "Parakeet TDT 0.6B v3 (sherpa-onnx 2.0.0) 2026.10.24\n");
  write_program(binaries() / "diarization/sherpa-onnx-offline-speaker-diarization", "exit 0");
  // The ffmpeg entry is one patch above the installed 7.1.1, the mkvextract entry equals the
  // installed 88.0, and the whisper entry differs from the v1.7.5 in its release marker.
  write_file(app() / "update_cache.json",
             R"({"checked_at":1700000000,"latest":{"ffmpeg":"7.1.2","mkvextract":"88.0","whisper-cuda":"v1.8.0"}})");

  auto map = check_all_dependencies_detailed(folders());
  ASSERT_TRUE(map) << map.error();
  Json ffmpeg = {{"name", "ffmpeg"},  {"installed", true},
                 {"supported", true}, {"version", "7.1.1-essentials_build"},
                 {"path", (binaries() / "ffmpeg/ffmpeg").string()},
                 {"variant", nullptr}, {"update", "7.1.2"}, {"source", "own"}, {"not_installable", nullptr}};
  EXPECT_EQ((*map)["ffmpeg"].dump(), ffmpeg.dump());
  EXPECT_EQ((*map)["mkvextract"]["version"], "88.0");
  EXPECT_EQ((*map)["mkvextract"]["update"], nullptr);
  // A program that fails its version switch is installed without a version.
  EXPECT_EQ((*map)["ytdlp"]["installed"], true);
  EXPECT_EQ((*map)["ytdlp"]["version"], nullptr);
  // The path is known from finding the file, so a failed version run must not clear it.
  EXPECT_EQ((*map)["ytdlp"]["path"], (binaries() / "ytdlp/yt-dlp").string());
  // whisper.cpp without "version.txt" is named by its fallback, its variant from "variant.txt".
  EXPECT_EQ((*map)["whisper"]["version"], "whisper.cpp");
  EXPECT_EQ((*map)["whisper"]["variant"], "cuda");
  EXPECT_EQ((*map)["whisper"]["update"], "v1.8.0");
  EXPECT_EQ((*map)["parakeet"]["version"], "Parakeet TDT 0.6B v3 (sherpa-onnx 2.0.0) 2026.10.24");
  EXPECT_EQ((*map)["parakeet"]["update"], nullptr);
  // Speaker detection without "version.txt" has no version, so no update either.
  EXPECT_EQ((*map)["diarization"]["installed"], true);
  EXPECT_EQ((*map)["diarization"]["version"], nullptr);
  EXPECT_EQ((*map)["diarization"]["update"], nullptr);
  // Finding ffmpeg in the shared folder must not make ffprobe count as installed.
  EXPECT_EQ((*map)["ffprobe"]["installed"], false);
}

TEST_F(Status, WhisperWithoutReleaseMarkerOffersNoUpdate) {
  write_program(binaries() / "whisper/main", "exit 0");
  // Names both the variant and a release, but only the variant is taken from it, because there is
  // no "variant.txt". The "v1.7.5" in this text does not replace a missing "release.txt", so the
  // cached v1.8.0 has nothing to be compared with.
  write_file(binaries() / "whisper/version.txt", "whisper.cpp v1.7.5 CUDA build");
  write_file(app() / "update_cache.json", R"({"checked_at":1,"latest":{"whisper-cuda":"v1.8.0"}})");
  auto map = check_all_dependencies_detailed(folders());
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)["whisper"]["version"], "whisper.cpp v1.7.5 CUDA build");
  EXPECT_EQ((*map)["whisper"]["variant"], "cuda");
  EXPECT_EQ((*map)["whisper"]["update"], nullptr);
}

// --- programs of the system -----------------------------------------------------------

// The version Debian's ffmpeg gives by the status rule (third word of its first line).
std::string system_ffmpeg_version() {
  // Gives an empty text when the program is missing or its line cannot be read. The test that uses
  // it checks for that, so a machine without /usr/bin/ffmpeg fails there with the tool's id.
  auto line = probe_tool_version("/usr/bin/ffmpeg", "-version");
  if (!line) return "";
  return version_from_output_line("ffmpeg", *line).value_or("");
}

TEST_F(Status, ProgramsOnPathStandInForMissingOwnCopiesAndAreNeverOursToUpdate) {
  // Links to real programs also settle which path is reported: the expected one is the link in the
  // PATH folder, not its target in /usr/bin.
  fs::create_symlink("/usr/bin/ffmpeg", system_bin() / "ffmpeg");
  fs::create_symlink("/usr/bin/ffprobe", system_bin() / "ffprobe");
  write_program(system_bin() / "mkvextract", "echo \"mkvextract v74.0.0 ('x') 64-bit\"");
  write_program(system_bin() / "yt-dlp", "echo 2023.03.04");
  // Rows without a system fallback never take a program of the same name.
  write_program(local_bin() / "ffsubsync", "echo 0.4.25");  // where pipx puts it
  // "main" is the file name of whisper's own program, so a file of that name on PATH must not pass
  // for whisper.
  write_program(system_bin() / "main", "exit 0");
  write_program(system_bin() / "sherpa-onnx-vad-with-offline-asr", "exit 0");
  // The cached versions are far above the installed ones, so any of the three tools would be
  // offered an update if its source were not considered. ffsubsync needs no entry: its pin 0.5.1
  // is already newer than the 0.4.25 placed here.
  write_file(app() / "update_cache.json",
             R"({"checked_at":1,"latest":{"ffmpeg":"99.0","mkvextract":"99.0","ytdlp":"2099.01.01"}})");

  auto fast = check_all_dependencies_fast(folders());
  auto detailed = check_all_dependencies_detailed(folders());
  ASSERT_TRUE(fast && detailed);
  struct Expected {
    const char* id;
    std::string path;
    std::string version;
  };
  // The ffprobe row expects the version of ffmpeg, which holds as long as both system programs
  // come from the same build.
  for (const Expected& c : {Expected{"ffmpeg", (system_bin() / "ffmpeg").string(), system_ffmpeg_version()},
                            Expected{"ffprobe", (system_bin() / "ffprobe").string(), system_ffmpeg_version()},
                            Expected{"mkvextract", (system_bin() / "mkvextract").string(), "74.0.0"},
                            Expected{"ytdlp", (system_bin() / "yt-dlp").string(), "2023.03.04"},
                            Expected{"ffsubsync", (local_bin() / "ffsubsync").string(), "0.4.25"}}) {
    EXPECT_EQ((*fast)[c.id]["installed"], true) << c.id;
    EXPECT_EQ((*fast)[c.id]["source"], "system") << c.id;
    EXPECT_EQ((*detailed)[c.id]["source"], "system") << c.id;
    EXPECT_EQ((*detailed)[c.id]["path"], c.path) << c.id;
    // Guards the comparison after it: an empty expected version means that the system's ffmpeg
    // could not be read, not that the status is right.
    EXPECT_FALSE(c.version.empty()) << c.id;
    EXPECT_EQ((*detailed)[c.id]["version"], c.version) << c.id;
    EXPECT_EQ((*detailed)[c.id]["update"], nullptr) << c.id;
  }
  // qwen3asr and parakeet have the same program name, so the one file placed on PATH tests both.
  for (const char* id : {"whisper", "parakeet", "qwen3asr"}) {
    EXPECT_EQ((*fast)[id]["installed"], false) << id;
    EXPECT_EQ((*detailed)[id]["installed"], false) << id;
    EXPECT_EQ((*detailed)[id]["source"], nullptr) << id;
  }
}

TEST_F(Status, OwnCopyWinsOverTheSystemsProgram) {
  fs::create_symlink("/usr/bin/ffmpeg", system_bin() / "ffmpeg");
  write_program(binaries() / "ffmpeg/ffmpeg", "echo 'ffmpeg version 7.1.1-own Copyright'");
  // The cached 7.1.2 is newer than 7.1.1-own, so the same cache that gives a system program no
  // update must give one to the own copy.
  write_file(app() / "update_cache.json", R"({"checked_at":1,"latest":{"ffmpeg":"7.1.2"}})");
  auto map = check_all_dependencies_detailed(folders());
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)["ffmpeg"]["source"], "own");
  EXPECT_EQ((*map)["ffmpeg"]["path"], (binaries() / "ffmpeg/ffmpeg").string());
  EXPECT_EQ((*map)["ffmpeg"]["version"], "7.1.1-own");
  EXPECT_EQ((*map)["ffmpeg"]["update"], "7.1.2");
}

TEST_F(Status, ProgramThatCannotRunOrSitsInARelativeFolderIsNotFound) {
  write_file(system_bin() / "ffmpeg", "not a program");  // no run bit
  fs::create_directories(folder.root() / "relative");
  write_program(folder.root() / "relative/ffprobe", "echo 'ffprobe version 1 x'");
  // Adds an empty element, a relative folder and a missing folder to PATH. An empty element
  // traditionally means the current folder, which is why the current folder matters in this test.
  env.set("PATH", system_bin().string() + "::relative:" + (folder.root() / "missing").string());
  const fs::path cwd = fs::current_path();
  // From here "relative" would really lead to the runnable ffprobe, so only the rule that refuses
  // relative folders keeps it from being found.
  fs::current_path(folder.root());
  auto map = check_all_dependencies_fast(folders());
  // The current folder belongs to the whole process. It is put back before the first assertion,
  // because a failed ASSERT leaves the test at once and later tests would run in the wrong folder.
  fs::current_path(cwd);
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)["ffmpeg"]["installed"], false);
  EXPECT_EQ((*map)["ffprobe"]["installed"], false);
}

TEST_F(Status, EveryEntryCarriesTheInstallRefusalOfItsTool) {
  // Answers per tool id; none means that the tool can be installed, which the entry shows as null.
  auto refusal = [](std::string_view id) -> std::optional<std::string> {
    if (id == "parakeet") return "Parakeet cannot be installed here.";
    return std::nullopt;
  };
  for (auto map : {check_all_dependencies_fast(folders(), refusal), check_all_dependencies_detailed(folders(), refusal)}) {
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)["parakeet"]["not_installable"], "Parakeet cannot be installed here.");
    EXPECT_EQ((*map)["whisper"]["not_installable"], nullptr);
  }
}

TEST_F(Status, DubbingRuntimeNeedsEveryVoiceModelFile) {
  place_dubbing_runtime();
  place_voice_models();
  // The complete install is checked first, so the failure further down can only come from the one
  // file that is changed.
  auto complete = check_all_dependencies_detailed(folders());
  ASSERT_TRUE(complete);
  EXPECT_EQ((*complete)["dubbing-runtime"]["installed"], true);
  EXPECT_EQ((*complete)["dubbing-runtime"]["version"], "Dubbing runtime 2026.10.30");

  // The file still exists but no longer has the size in the table. That alone must make the
  // runtime count as missing, and its version disappears although "version.txt" is untouched.
  fs::resize_file(models() / "demucs/htdemucs_ft.yaml", 150);
  for (const auto& check : both_checks()) {
    auto map = check(folders());
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)["dubbing-runtime"]["installed"], false);
    EXPECT_EQ((*map)["dubbing-runtime"]["version"], nullptr);
  }
}

TEST_F(Status, VoiceModelRecordDecidesForFilesItLists) {
  place_voice_models();
  // A digest recorded for a file that differs from the table's makes the file stale.
  write_file(models() / "dubbing_models.json", R"({"chatterbox-mtl/ve.pt": "0000"})");
  auto record = load_voice_model_registry(models());
  // Relies on the first table row being "chatterbox-mtl/ve.pt", the only file in the record;
  // reordering the table would break this pair of checks.
  EXPECT_TRUE(voice_model_needs_download(models(), record, voice_model_files()[0]));
  // A file of the right size that the record does not list counts as present.
  EXPECT_FALSE(voice_model_needs_download(models(), record, voice_model_files()[1]));
  // An unparsable record counts as empty.
  write_file(models() / "dubbing_models.json", "{not json");
  // With an empty record the sizes decide again, so the stale mark on the first file is gone and
  // the complete check below can succeed.
  EXPECT_TRUE(load_voice_model_registry(models()).empty());
  place_dubbing_runtime();
  fs::path python = binaries() / "dubbing-runtime/python/bin/python3.11";
  EXPECT_TRUE(voice_models_complete(python, models()));
  // The models are all in place here, so the answer is no only because the interpreter is missing.
  EXPECT_FALSE(voice_models_complete(binaries() / "dubbing-runtime/python/missing", models()));
  fs::remove(models() / "chatterbox-mtl/conds.pt");
  EXPECT_FALSE(voice_models_complete(python, models()));
}

// Default-made folders have no application-data folder. Both checks must return the error itself
// and not a map of tools that are not installed.
TEST_F(Status, UnknownAppDataFolderFailsBothChecks) {
  for (const auto& check : both_checks()) {
    auto map = check(AppFolders());
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), "Failed to get app data directory");
  }
}

// --- update cache ------------------------------------------------------------------------

using UpdateCacheFile = Status;

// The suite name is an alias of Status, so these tests use the same fixture but are listed under
// their own name.
TEST_F(UpdateCacheFile, DamagedOrMissingFileReadsAsEmpty) {
  // Covers an empty file, a wrong top-level type, a negative time, a version that is not text and
  // broken JSON. None of them may fail the load; each reads as time 0 without versions.
  for (const char* text : {"", "[1]", "{\"checked_at\":-5}", "{\"latest\":{\"ffmpeg\":7}}", "{broken"}) {
    write_file(app() / "update_cache.json", text);
    UpdateCache cache = load_update_cache(folders());
    EXPECT_EQ(cache.checked_at, 0u) << text;
    EXPECT_THAT(cache.latest, IsEmpty()) << text;
  }
  // A missing time is not damage: it reads as 0 and the versions beside it are kept.
  write_file(app() / "update_cache.json", R"({"latest":{"ytdlp":"2024.01.01"}})");
  UpdateCache partial = load_update_cache(folders());
  EXPECT_EQ(partial.checked_at, 0u);
  EXPECT_EQ(partial.latest.at("ytdlp"), "2024.01.01");
}

TEST_F(UpdateCacheFile, SavedCacheIsCompactWithCheckedAtFirst) {
  // Given with ytdlp first, while the file is expected to list ffmpeg first: the entries are
  // written in key order, so equal caches give equal files.
  UpdateCache cache{1700000000, {{"ytdlp", "2024.01.01"}, {"ffmpeg", "7.1"}}};
  ASSERT_TRUE(save_update_cache(folders(), cache));
  EXPECT_EQ(read_file(app() / "update_cache.json"),
            R"({"checked_at":1700000000,"latest":{"ffmpeg":"7.1","ytdlp":"2024.01.01"}})");
  UpdateCache loaded = load_update_cache(folders());
  EXPECT_EQ(loaded.checked_at, cache.checked_at);
  EXPECT_EQ(loaded.latest, cache.latest);
}

// --- installed models --------------------------------------------------------------------

EngineCompleteTest engines_complete(std::vector<std::string> complete) {
  // The list is captured by value because the returned function outlives this call. It is searched
  // by tool id ("qwen3asr"), not by the model name that is reported ("qwen3-asr"), and the folder
  // is ignored.
  return [complete](std::string_view tool_id, const fs::path&) {
    return std::find(complete.begin(), complete.end(), tool_id) != complete.end();
  };
}

// A name is what stands between "ggml-" and ".bin", so "ggml-base.bin" gives "base". The
// unfinished "ggml-tiny.bin.part" has another ending, and other files and folders are skipped.
TEST(InstalledModels, OnlyWhisperModelFilesAreNamed) {
  TempDir models;
  write_file(models / "ggml-base.bin", "x");
  write_file(models / "ggml-tiny.bin.part", "x");
  write_file(models / "notes.txt", "x");
  fs::create_directories(models / "chatterbox-mtl");
  EXPECT_THAT(installed_models(models.path(), "/q", "/p", engines_complete({})), ElementsAre("base"));
}

TEST(InstalledModels, EnginesComeFirstInTheirOwnOrder) {
  TempDir models;
  write_file(models / "ggml-.bin", "x");
  // The engines are passed with parakeet first but reported with qwen3-asr first, so the order is
  // fixed by the function. The file "ggml-.bin" follows them with an empty name.
  auto names = installed_models(models.path(), "/q", "/p", engines_complete({"parakeet", "qwen3asr"}));
  EXPECT_THAT(names, ElementsAre("qwen3-asr", "parakeet", ""));
}

// Whisper files and engines are looked up separately, so a models folder that does not exist yet
// only means no whisper names.
TEST(InstalledModels, MissingModelsFolderStillNamesTheEngines) {
  TempDir dir;
  EXPECT_THAT(installed_models(dir / "models", "/q", "/p", engines_complete({"parakeet"})), ElementsAre("parakeet"));
}

TEST(InstalledModels, EachEngineIsTestedInItsOwnFolder) {
  TempDir dir;
  std::vector<std::string> asked;
  // The returned list is not needed; the test is about which id is asked with which folder, and in
  // which order. Swapping the two engine folders in the call would show here.
  installed_models(dir / "models", dir / "qwen3-asr", dir / "parakeet",
                   [&asked](std::string_view id, const fs::path& folder) {
                     asked.push_back(std::string(id) + " " + folder.filename().string());
                     return false;
                   });
  EXPECT_THAT(asked, ElementsAre("qwen3asr qwen3-asr", "parakeet parakeet"));
}

}  // namespace
}  // namespace quillora
