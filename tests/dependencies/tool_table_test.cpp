/*
 * Pins down the table of tools and the lookups built on it: install folders, program paths,
 * version flags, pinned versions and the search for a program. The path tests only compute paths
 * inside an application-data folder that must stay uncreated. The search tests place real files in
 * up to three places, set PATH and HOME to match and look at which file is taken. Expected program
 * names are the Linux ones, so the tests hold on a Linux build.
 */
#include "dependencies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
using ::testing::HasSubstr;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;

// Puts a row into one line, so a changed table shows up as a readable difference. A row without a
// Windows program would show "-".
std::string row_text(const ToolEntry& row) {
  return std::string(row.id) + " " + std::string(row.folder) + " " + std::string(row.windows_program.value_or("-"));
}

// The order is part of the check, since other lists follow it. An id need not equal its folder:
// ffprobe lives in "ffmpeg" and mkvextract in "mkvtoolnix".
TEST(ToolTable, RowsInTableOrderWithTheirWindowsPrograms) {
  std::vector<std::string> rows;
  for (const ToolEntry& row : tool_table()) rows.push_back(row_text(row));
  EXPECT_THAT(rows, ElementsAre("ffmpeg ffmpeg ffmpeg.exe", "ffprobe ffmpeg ffprobe.exe", "whisper whisper main.exe",
                                "ffsubsync ffsubsync ffsubsync.exe", "mkvextract mkvtoolnix mkvextract.exe",
                                "qwen3asr qwen3-asr sherpa-onnx-vad-with-offline-asr.exe",
                                "parakeet parakeet sherpa-onnx-vad-with-offline-asr.exe",
                                "diarization diarization sherpa-onnx-offline-speaker-diarization.exe",
                                "dubbing-runtime dubbing-runtime python/python.exe", "ytdlp ytdlp yt-dlp.exe"));
}

TEST(ToolTable, LinuxProgramIsTheWindowsNameWithoutExe) {
  for (const ToolEntry& row : tool_table()) {
    // Both names are dereferenced below, so a row lacking one must stop the test here.
    ASSERT_TRUE(row.windows_program && row.linux_program) << row.id;
    std::string windows(*row.windows_program);
    ASSERT_TRUE(windows.ends_with(".exe")) << row.id;
    // The Linux Python build keeps its interpreter at python/bin/python3.11.
    if (row.id == "dubbing-runtime") {
      EXPECT_EQ(*row.linux_program, "python/bin/python3.11");
    } else {
      // Cuts the four characters of ".exe", so "yt-dlp.exe" has to match "yt-dlp".
      EXPECT_EQ(*row.linux_program, windows.substr(0, windows.size() - 4)) << row.id;
    }
    EXPECT_EQ(platform_program(row), row.linux_program) << row.id;
  }
}

TEST(ToolTable, LookupIsExactAndCaseSensitive) {
  // Has to be a stopping assertion, because the next line follows the pointer.
  ASSERT_NE(lookup_tool("mkvextract"), nullptr);
  EXPECT_EQ(lookup_tool("mkvextract")->folder, "mkvtoolnix");
  EXPECT_EQ(lookup_tool("FFmpeg"), nullptr);
  EXPECT_EQ(lookup_tool("ffmpeg "), nullptr);
  EXPECT_EQ(lookup_tool(""), nullptr);
}

struct LinuxBuildCase {
  const char* id;
  // False means that the row must come with a message; true means that there must be none.
  bool published;
};

class LinuxBuild : public ::testing::TestWithParam<LinuxBuildCase> {};

TEST_P(LinuxBuild, RowWithoutALinuxBuildSaysSoInOneSentence) {
  const auto& c = GetParam();
  const ToolEntry* row = lookup_tool(c.id);
  ASSERT_NE(row, nullptr);
  auto message = linux_build_missing_message(*row);
  // The message is present exactly when no build is published, so both directions are checked for
  // every row.
  EXPECT_EQ(!message.has_value(), c.published);
  if (message) {
    EXPECT_THAT(*message, HasSubstr(std::string(row->title)));
    // The message has to name the place where the program is expected, for ffsubsync
    // "binaries/ffsubsync/ffsubsync", so the user can tell which file is missing.
    EXPECT_THAT(*message, HasSubstr("binaries/" + std::string(row->folder) + "/" + std::string(*row->linux_program)));
    EXPECT_TRUE(message->ends_with(".")) << *message;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LinuxBuild,
                         ::testing::Values(LinuxBuildCase{"ffmpeg", true}, LinuxBuildCase{"ffprobe", true},
                                           LinuxBuildCase{"whisper", true}, LinuxBuildCase{"ffsubsync", false},
                                           LinuxBuildCase{"mkvextract", true}, LinuxBuildCase{"qwen3asr", true},
                                           LinuxBuildCase{"parakeet", true}, LinuxBuildCase{"diarization", true},
                                           LinuxBuildCase{"dubbing-runtime", true}, LinuxBuildCase{"ytdlp", true}),
                         [](const auto& info) {
                           // Test names in GoogleTest may hold only letters, digits and
                           // underscores, so the dash is removed: "dubbing-runtime" becomes
                           // "dubbingruntime".
                           std::string name = info.param.id;
                           std::erase(name, '-');
                           return name;
                         });

// ---- install locations ----

class InstallLocations : public ::testing::Test {
 protected:
  fs::path app() const { return folder.data(); }
  const AppFolders& folders() const { return folder.folders(); }
  testing::TempAppFolder folder;
};

struct LocationCase {
  const char* id;
  const char* dir;     // under the application-data folder
  const char* binary;  // under the application-data folder
};

// The base already derives from the Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ToolLocations : public InstallLocations, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(ToolLocations, FolderAndProgramUnderBinaries) {
  const auto& c = GetParam();
  EXPECT_EQ(dependency_dir(folders(), c.id).value(), app() / c.dir);
  EXPECT_EQ(dependency_binary_path(folders(), c.id).value(), app() / c.binary);
  // The lookups must be plain path building. Creating the folder as a side effect would make this
  // fail for each row.
  EXPECT_FALSE(fs::exists(app())) << "nothing is created or checked on disk";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolLocations,
    ::testing::Values(LocationCase{"ffprobe", "binaries/ffmpeg", "binaries/ffmpeg/ffprobe"},
                      LocationCase{"mkvextract", "binaries/mkvtoolnix", "binaries/mkvtoolnix/mkvextract"},
                      LocationCase{"dubbing-runtime", "binaries/dubbing-runtime", "binaries/dubbing-runtime/python/bin/python3.11"},
                      LocationCase{"qwen3asr", "binaries/qwen3-asr", "binaries/qwen3-asr/sherpa-onnx-vad-with-offline-asr"},
                      LocationCase{"ytdlp", "binaries/ytdlp", "binaries/ytdlp/yt-dlp"}),
    [](const auto& info) {
      std::string name = info.param.id;
      std::erase(name, '-');
      return name;
    });

TEST_F(InstallLocations, UnknownIdIsNamedInTheRefusal) {
  // The lookup is case-sensitive, so the wrong capitals make the id unknown, and the refusal
  // repeats it as it was given.
  EXPECT_EQ(dependency_dir(folders(), "FFmpeg").error(), "Unknown dependency: FFmpeg");
  EXPECT_EQ(dependency_binary_path(folders(), "FFmpeg").error(), "Unknown dependency: FFmpeg");
}

TEST_F(InstallLocations, WhisperModelNameIsUsedAsItComes) {
  // The name is set between "ggml-" and ".bin", the reverse of how installed_models gets a name
  // from a file.
  EXPECT_EQ(whisper_model_path(folders(), "large-v3").value(), app() / "models" / "ggml-large-v3.bin");
}

TEST_F(InstallLocations, WithoutAnAppDataFolderEveryLookupRefuses) {
  // Default-made folders know no application-data folder. The id is a valid one, so the refusal
  // can only be about the folder.
  const AppFolders none;
  EXPECT_EQ(dependency_dir(none, "ffmpeg").error(), "Failed to get app data directory");
  EXPECT_EQ(dependency_binary_path(none, "ffmpeg").error(), "Failed to get app data directory");
  EXPECT_EQ(whisper_model_path(none, "base").error(), "Failed to get app data directory");
}

// ---- per-tool facts ----

TEST(ToolTable, IdsSharingAFolderInTableOrder) {
  EXPECT_THAT(ids_sharing_folder("ffmpeg"), ElementsAre("ffmpeg", "ffprobe"));
  EXPECT_THAT(ids_sharing_folder("qwen3-asr"), ElementsAre("qwen3asr"));
  EXPECT_THAT(ids_sharing_folder("mkvtoolnix"), ElementsAre("mkvextract"));
  EXPECT_TRUE(ids_sharing_folder("mkvextract").empty());  // an id is not a folder
}

struct FactCase {
  // Holds a tool id or a cache key with a variant such as "whisper-vulkan", because pins can
  // differ between builds of one tool.
  const char* key;
  std::optional<std::string_view> flag;
  std::optional<std::string_view> pinned;
};

class ToolFacts : public ::testing::TestWithParam<FactCase> {};

TEST_P(ToolFacts, VersionFlagAndPinnedVersion) {
  const auto& c = GetParam();
  EXPECT_EQ(version_flag(c.key), c.flag) << c.key;
  EXPECT_EQ(pinned_version(c.key), c.pinned) << c.key;
}

// A tool without a flag is not asked for its version by a run; parakeet, for example, states it in
// "version.txt". Whisper has a pin for the cpu and vulkan builds only, so the cuda build depends
// on the cache for its updates.
INSTANTIATE_TEST_SUITE_P(
    Keys, ToolFacts,
    ::testing::Values(FactCase{"ffmpeg", "-version", std::nullopt}, FactCase{"ffprobe", "-version", std::nullopt},
                      FactCase{"ytdlp", "--version", std::nullopt}, FactCase{"mkvextract", "--version", std::nullopt},
                      FactCase{"ffsubsync", "--version", "0.5.1"}, FactCase{"whisper", std::nullopt, std::nullopt},
                      FactCase{"qwen3asr", std::nullopt, "2026.10.24"}, FactCase{"parakeet", std::nullopt, "2026.10.24"},
                      FactCase{"diarization", std::nullopt, "2026.10.30"},
                      FactCase{"dubbing-runtime", std::nullopt, "2026.10.30"},
                      FactCase{"whisper-vulkan", std::nullopt, "v1.8.4"},
                      FactCase{"whisper-cpu", std::nullopt, "v1.9.1"},  // the build shipped with the program
                      FactCase{"whisper-cuda", std::nullopt, std::nullopt},
                      FactCase{"FFmpeg", std::nullopt, std::nullopt}),
    [](const auto& info) {
      std::string name = info.param.key;
      std::erase(name, '-');
      return name;
    });

// --- where a tool's program is found ------------------------------------------------------

// What a lookup case places: "own" (the install folder), "path" (the one PATH folder),
// "home" (~/.local/bin); a file placed "-nox" has no run bit, a "-dir" is a folder.
struct LookupCase {
  const char* name;
  std::vector<std::string> placed;
  std::optional<std::string> found;  // where the program is taken from; none when nowhere
  std::optional<ToolSource> source;
  bool relative_home = false;
};

// GoogleTest finds this function by the type of its argument and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ProgramLookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  ProgramLookup() {
    env_.set("PATH", where("path").string());
    env_.set("HOME", (folder_.path() / "home").string());
  }
  // Any word other than "own" and "path" is taken as the home folder, so a misspelt place in a
  // case would not be reported.
  fs::path where(const std::string& place) const {
    if (place == "own") return folder_.path() / "binaries/ffsubsync";
    if (place == "path") return folder_.path() / "system-bin";
    return folder_.path() / "home/.local/bin";
  }
  void place(const std::string& spec) const {
    // Takes the part before the dash, so "path-nox" gives "path". Without a dash, find returns
    // npos and the whole word is kept.
    std::string place = spec.substr(0, spec.find('-'));
    fs::path program = where(place) / "ffsubsync";
    fs::create_directories(where(place));
    if (spec.ends_with("-dir")) {
      // Puts a folder where the program file would be. A folder usually has run bits as well, so a
      // test of the mode alone would take it for a program.
      fs::create_directories(program);
      return;
    }
    testing::write_file(program, "#!/bin/sh\necho 0.4.25\n");
    // Adds the run bit to the existing mode. Replacing the mode would take away the read
    // permission that the shell needs for the script.
    if (!spec.ends_with("-nox")) fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  }

  TempDir folder_;
  ScopedEnv env_;
};

TEST_P(ProgramLookup, OwnCopyThenPathThenTheUsersLocalBin) {
  const LookupCase& c = GetParam();
  for (const std::string& spec : c.placed) place(spec);
  // Changed only after the files are placed, so the program does exist below the relative path and
  // only the rule against relative folders hides it.
  if (c.relative_home) env_.set("HOME", "home");
  const fs::path cwd = fs::current_path();
  fs::current_path(folder_.path());  // a relative HOME would point into the test's folder
  auto found = locate_tool_program(folder_.path() / "binaries", *lookup_tool("ffsubsync"), process_search_path());
  // Restored before the assertions, because a failing ASSERT would leave the test and the whole
  // process in the temporary folder.
  fs::current_path(cwd);
  ASSERT_EQ(found.has_value(), c.found.has_value());
  // Past the assertion above, both sides are either set or empty, so this return also protects the
  // dereference of the expected place below.
  if (!found) return;
  EXPECT_EQ(found->path, where(*c.found) / "ffsubsync");
  EXPECT_EQ(found->source, c.source);
}

// An unusable file does not end the search: with "path-nox" and "home" placed, the copy in
// ~/.local/bin is taken. The relative HOME case places the same file as the LocalBin case and
// differs only in the value of HOME.
INSTANTIATE_TEST_SUITE_P(
    Places, ProgramLookup,
    ::testing::Values(
        LookupCase{"OwnCopyWinsOverPathAndHome", {"own", "path", "home"}, "own", ToolSource::Own},
        LookupCase{"PathWhenThereIsNoOwnCopy", {"path", "home"}, "path", ToolSource::System},
        LookupCase{"LocalBinWhenPathLacksIt", {"home"}, "home", ToolSource::System},
        LookupCase{"NonExecutableOnPathIsSkipped", {"path-nox", "home"}, "home", ToolSource::System},
        LookupCase{"FolderOnPathIsSkipped", {"path-dir", "home"}, "home", ToolSource::System},
        LookupCase{"NonExecutableInLocalBinIsNotFound", {"home-nox"}, std::nullopt, std::nullopt},
        LookupCase{"FolderInLocalBinIsNotFound", {"home-dir"}, std::nullopt, std::nullopt},
        LookupCase{"RelativeHomeIsNotSearched", {"home"}, std::nullopt, std::nullopt, true},
        LookupCase{"Nowhere", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
