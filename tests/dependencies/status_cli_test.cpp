// The status commands through quillora-cli, with Debian's FFmpeg, MKVToolNix and yt-dlp
// linked into a temporary application-data folder where an install would put them, and the
// start-up step repairing an interrupted install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "core/json.h"
#include "core/process.h"
#include "lifecycle.h"
#include "testsupport/app_folder.h"
#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "swap_fixture.h"
#include "testsupport/cli_runner.h"
#include "testsupport/recording_host.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using quillora::testing::install_label;
using quillora::testing::make_install;
using quillora::testing::RecordingHost;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// The answer of each call id, from the CLI's output lines.
std::map<Json, Json> call_cli(const quillora::testing::TempAppFolder& folder, const std::string& input) {
  quillora::testing::CliRun run = quillora::testing::run_cli(input, folder.cli_options());
  // Does not stop on failure, so the answers that did arrive are still returned and checked by the
  // caller.
  EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
  return quillora::testing::cli_answers(run.lines);
}

// The version Debian gives a package, without its epoch ("7:5.1.6-0+deb12u1" gives
// "5.1.6-0+deb12u1"), and without its Debian revision when `upstream` is set ("74.0.0").
std::string debian_version(const std::string& package, bool upstream) {
  ProcessSpec spec;
  spec.program = "/usr/bin/dpkg-query";
  spec.args = {"-W", "-f=${Version}", package};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.succeeded()) << package;
  std::string version = result.stdout_text;
  // The epoch ends at the first colon: in "7:5.1.6-0+deb12u1" it is at index 1, so two characters
  // go. A version without a colon is left whole.
  if (auto colon = version.find(':'); colon != std::string::npos) version.erase(0, colon + 1);
  if (upstream) {
    // Searches from the end, because an upstream version may contain dashes itself and only the
    // part after the last one is the Debian revision: "74.0.0-1" becomes "74.0.0".
    if (auto dash = version.rfind('-'); dash != std::string::npos) version.erase(dash);
  }
  return version;
}

// Returns the keys in the order the object holds them, which lets a test check the order of the
// fields as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

struct LinkedTool {
  // The id used in commands and answers, which can differ from the file name: "ytdlp" is the
  // program "yt-dlp".
  const char* id;
  const char* program;     // in /usr/bin
  const char* placed_at;   // under "binaries"
  const char* package;
  bool upstream_version;   // the program prints the upstream part of the Debian version
};

// ffprobe comes from the ffmpeg package and sits in the same folder, so both rows name that
// package and expect the same version.
constexpr LinkedTool kLinkedTools[] = {
    {"ffmpeg", "ffmpeg", "ffmpeg/ffmpeg", "ffmpeg", false},
    {"ffprobe", "ffprobe", "ffmpeg/ffprobe", "ffmpeg", false},
    {"mkvextract", "mkvextract", "mkvtoolnix/mkvextract", "mkvtoolnix", true},
    {"ytdlp", "yt-dlp", "ytdlp/yt-dlp", "yt-dlp", true},
};

class StatusThroughCli : public ::testing::Test {
 protected:
  fs::path app() const { return folder.data(); }
  fs::path binaries() const { return app() / "binaries"; }

  void link_debian_tools() {
    for (const LinkedTool& tool : kLinkedTools) {
      auto linked = quillora::testing::link_system_program(tool.program, binaries() / tool.placed_at);
      ASSERT_TRUE(linked) << linked.error();
    }
  }

  quillora::testing::TempAppFolder folder;
};

TEST_F(StatusThroughCli, DetailedCheckReportsTheRealVersionsInKeyOrder) {
  link_debian_tools();
  const std::string ytdlp_version = debian_version("yt-dlp", true);
  // The cached versions cover the outcomes of the update check: 99.0 is newer than the installed
  // ffmpeg, 1.0 is older than the installed mkvextract, the ytdlp entry equals the installed
  // version, and ffprobe has no entry.
  write_file(app() / "update_cache.json",
             R"({"checked_at":1700000000,"latest":{"ffmpeg":"99.0","mkvextract":"1.0","ytdlp":")" + ytdlp_version +
                 R"("}})");

  // One request per line, both handled by a single run of the CLI; the ids 1 and 2 are the keys
  // under which the answers are found below.
  auto answers = call_cli(folder,
                          R"({"id":1,"cmd":"check_all_dependencies_detailed","args":{}})" "\n"
                          R"({"id":2,"cmd":"check_all_dependencies_fast","args":{}})" "\n");
  // Indexing the map with an id that got no answer inserts a null value, which has no "ok", so a
  // missing answer stops the test here.
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  const Json& detailed = answers[1]["ok"];
  const Json& fast = answers[2]["ok"];
  // Ten tools in total: the four linked above and the six expected as not installed further down.
  ASSERT_EQ(detailed.size(), 10u);
  ASSERT_EQ(fast.size(), 10u);

  for (const LinkedTool& tool : kLinkedTools) {
    SCOPED_TRACE(tool.id);
    const Json& entry = detailed[tool.id];
    EXPECT_THAT(keys_of(entry), ElementsAre("name", "installed", "supported", "version", "path", "variant", "update",
                                            "source", "not_installable"));
    EXPECT_EQ(entry["name"], tool.id);
    EXPECT_EQ(entry["installed"], true);
    EXPECT_EQ(entry["supported"], true);
    // Taken from the package database at run time, so a Debian update of these packages does not
    // break the test.
    EXPECT_EQ(entry["version"], debian_version(tool.package, tool.upstream_version));
    EXPECT_EQ(entry["path"], (binaries() / tool.placed_at).string());
    EXPECT_EQ(entry["variant"], nullptr);
    EXPECT_EQ(entry["source"], "own");
    // The fast answer has the same fields but leaves version, path, variant and update null even
    // for an installed tool. not_installable is copied from the detailed answer, so the two checks
    // must agree on it. Comparing the dumped text also compares the order of the keys.
    Json fast_entry = {{"name", tool.id},   {"installed", true}, {"supported", true},
                       {"version", nullptr}, {"path", nullptr},  {"variant", nullptr},
                       {"update", nullptr},  {"source", "own"},  {"not_installable", entry["not_installable"]}};
    EXPECT_EQ(fast[tool.id].dump(), fast_entry.dump());
  }
  EXPECT_EQ(detailed["ffmpeg"]["update"], "99.0");
  EXPECT_EQ(detailed["ffprobe"]["update"], nullptr);  // no cache entry of its own
  // Null because the cached version is older than the installed one; the next line is null because
  // the two are equal.
  EXPECT_EQ(detailed["mkvextract"]["update"], nullptr);
  EXPECT_EQ(detailed["ytdlp"]["update"], nullptr);
  for (const char* id : {"whisper", "ffsubsync", "qwen3asr", "parakeet", "diarization", "dubbing-runtime"}) {
    EXPECT_EQ(detailed[id]["installed"], false) << id;
    EXPECT_EQ(detailed[id]["version"], nullptr) << id;
  }

  // What this build cannot install on Linux says why, in both checks; the rest can be installed
  // (whisper.cpp from the build beside quillora-cli).
  for (const char* id : {"ffmpeg", "ffprobe", "whisper", "ytdlp"}) {
    EXPECT_EQ(detailed[id]["not_installable"], nullptr) << id;
  }
  // mkvextract is in this list although it is installed here: whether a tool is present and
  // whether this build can install it are reported separately.
  for (const char* id : {"ffsubsync", "mkvextract", "qwen3asr", "parakeet", "diarization", "dubbing-runtime"}) {
    // Fatal for this test, so the comparison below cannot pass merely because both values are
    // null.
    ASSERT_TRUE(detailed[id]["not_installable"].is_string()) << id;
    EXPECT_EQ(fast[id]["not_installable"], detailed[id]["not_installable"]) << id;
  }
  EXPECT_EQ(detailed["parakeet"]["not_installable"],
            "Parakeet cannot be installed by this build yet: the SHA-256 digests of its sherpa-onnx downloads are "
            "not pinned, and nothing is installed unchecked.");
  EXPECT_EQ(detailed["dubbing-runtime"]["not_installable"],
            "The dubbing runtime cannot be installed by this build yet: the SHA-256 digests of its downloads and its "
            "package list are not pinned, and nothing is installed unchecked.");
}

TEST_F(StatusThroughCli, ModelListNamesCompleteEnginesThenWhisperModels) {
  // A complete Parakeet install and a Qwen3-ASR install missing its tokenizer.
  for (const char* file : {"sherpa-onnx-vad-with-offline-asr", "model/silero_vad.onnx", "model/encoder.int8.onnx",
                           "model/decoder.int8.onnx", "model/joiner.int8.onnx", "model/tokens.txt"}) {
    // One byte per file is enough, since an engine counts as complete when its files exist.
    fs::create_directories((binaries() / "parakeet" / file).parent_path());
    write_file(binaries() / "parakeet" / file, "x");
  }
  for (const char* file : {"sherpa-onnx-vad-with-offline-asr", "model/silero_vad.onnx", "model/conv_frontend.onnx",
                           "model/encoder.int8.onnx", "model/decoder.int8.onnx"}) {
    fs::create_directories((binaries() / "qwen3-asr" / file).parent_path());
    write_file(binaries() / "qwen3-asr" / file, "x");
  }
  auto without_models = call_cli(folder, R"({"id":1,"cmd":"list_installed_models"})" "\n");
  // Only parakeet is listed: the Qwen3-ASR folder exists but lacks a file, so the engine is left
  // out.
  EXPECT_EQ(without_models[1]["ok"], Json::parse(R"(["parakeet"])"));

  write_file(app() / "models" / "ggml-base.bin", "x");
  // An unfinished download keeps its ".part" ending and must not be offered as a model.
  write_file(app() / "models" / "ggml-small.bin.part", "x");
  auto with_models = call_cli(folder, R"({"id":1,"cmd":"list_installed_models"})" "\n");
  // "ggml-base.bin" is listed as "base", without prefix and extension, and comes after the
  // engines.
  EXPECT_EQ(with_models[1]["ok"], Json::parse(R"(["parakeet","base"])"));
}

// Sets up two different crash states and a wrongly named program, then runs the whole start-up
// once. whisper has a backup and a half-unpacked folder but no install, as after a crash between
// the two renames; ytdlp was swapped but its backup was not removed.
TEST(StartupHooks, StartUpRepairsInterruptedInstallsAndTheFfsubsyncName) {
  testing::TempAppFolder folder;
  const fs::path binaries = folder.data_path("binaries");
  make_install(binaries / "whisper.old", "previous");
  make_install(binaries / "whisper.new", "half unpacked");
  make_install(binaries / "ytdlp", "current");
  make_install(binaries / "ytdlp.old", "stale");
  write_file(binaries / "ffsubsync" / "ffsubsync_bin_win_amd64.exe", "program");

  RecordingHost host;
  AppState state;
  // Must be set before the next line, where the default hooks are built from these folders.
  state.folders = folder.folders();
  setup_app(host, state, {"quillora"}, default_startup_hooks(state.folders));

  EXPECT_EQ(install_label(binaries / "whisper"), "previous");
  EXPECT_EQ(install_label(binaries / "ytdlp"), "current");
  for (const char* leftover : {"whisper.old", "whisper.new", "ytdlp.old"}) EXPECT_FALSE(fs::exists(binaries / leftover));
  // The file with the Windows release name is renamed on Linux too, so the name is matched
  // whatever the platform.
  EXPECT_TRUE(fs::exists(binaries / "ffsubsync" / "ffsubsync"));
  EXPECT_FALSE(fs::exists(binaries / "ffsubsync" / "ffsubsync_bin_win_amd64.exe"));
}

}  // namespace
}  // namespace quillora
