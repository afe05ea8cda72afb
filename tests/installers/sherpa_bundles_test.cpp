// The Parakeet, Qwen3-ASR and speaker-detection installers against the loopback server, with
// runtime and model archives built by the tests: the install layout, progress within each
// file's range, cancellation during each download and during unpacking, incomplete model
// archives, and a runtime archive whose digest does not match.
#include "dependencies/installers/sherpa_bundles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../download/archive_fixtures.h"
#include "testsupport/cli_runner.h"
#include "dependencies.h"
#include "download.h"
#include "program_installer_fixture.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// One row per bundle, so that the same tests run for the three engines. The ranges and labels are
// in download order, which differs between bundles, and the tests use a file's index as its place
// in them.
struct BundleCase {
  const char* name;
  SherpaBundle bundle;
  // The id used for registration, cancelling, progress events and the status. It need not equal
  // the folder: Qwen3-ASR has the key "qwen3asr" and the folder "qwen3-asr".
  const char* key;
  const char* folder;
  const char* program;
  const char* model_top;  // the model archive's top folder
  std::vector<std::string> model_members;  // below the top folder; the first one is required
  const char* single_name;                 // the single file's name in the release
  // Compared as a whole and in order with tree_of(), so an extra file fails the test as much as a
  // missing one.
  std::vector<std::string> installed;      // the install folder's files after a complete install
  // Lowest and highest percentage while that file downloads. Neighbours share their boundary, and
  // what lies above 95 is left for unpacking and completion.
  std::array<std::pair<int, int>, 3> ranges;
  std::array<const char*, 3> labels;
  const char* completed;
  const char* missing;
};

const std::string kRuntime = sherpa_runtime_name(ReleasePlatform::Linux);

// The member lists also hold files that must not be installed: README.md and test_wavs/0.wav for
// Parakeet, joiner.int8.onnx for Qwen3-ASR, export-onnx.py for diarization. Diarization renames
// what it takes: model.onnx becomes model/segmentation.onnx and the single file becomes
// model/embedding.onnx.
std::vector<BundleCase> bundle_cases() {
  return {
      {"Parakeet", SherpaBundle::Parakeet, "parakeet", "parakeet", "sherpa-onnx-vad-with-offline-asr",
       "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8",
       {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt", "README.md", "test_wavs/0.wav"},
       "silero_vad.onnx",
       {"libonnxruntime.so", "model/decoder.int8.onnx", "model/encoder.int8.onnx", "model/joiner.int8.onnx",
        "model/silero_vad.onnx", "model/tokens.txt", "sherpa-onnx-vad-with-offline-asr", "sherpa-onnx-version",
        "version.txt"},
       {{{0, 3}, {3, 4}, {4, 95}}},
       {"the speech runtime", "the voice-detection model", "the Parakeet model (about 490 MB)"},
       "Parakeet installed successfully",
       "The Parakeet download was missing files, so the current install was kept."},
      {"Qwen3Asr", SherpaBundle::Qwen3Asr, "qwen3asr", "qwen3-asr", "sherpa-onnx-vad-with-offline-asr",
       "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25",
       {"tokenizer/merges.txt", "conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx",
        "tokenizer/vocab.json", "joiner.int8.onnx"},
       "silero_vad.onnx",
       {"libonnxruntime.so", "model/conv_frontend.onnx", "model/decoder.int8.onnx", "model/encoder.int8.onnx",
        "model/silero_vad.onnx", "model/tokenizer/merges.txt", "model/tokenizer/vocab.json",
        "sherpa-onnx-vad-with-offline-asr", "sherpa-onnx-version", "version.txt"},
       {{{0, 3}, {3, 4}, {4, 95}}},
       {"the speech runtime", "the voice-detection model", "the Qwen3-ASR model (about 880 MB)"},
       "Qwen3-ASR installed successfully",
       "The Qwen3-ASR download was missing files, so the current install was kept."},
      {"Diarization", SherpaBundle::Diarization, "diarization", "diarization",
       "sherpa-onnx-offline-speaker-diarization", "sherpa-onnx-pyannote-segmentation-3-0",
       {"model.onnx", "LICENSE", "README.md", "export-onnx.py"},
       "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx",
       {"libonnxruntime.so", "model/embedding.onnx", "model/segmentation-LICENSE.txt", "model/segmentation.onnx",
        "sherpa-onnx-offline-speaker-diarization", "sherpa-onnx-version", "version.txt"},
       {{{0, 70}, {70, 80}, {80, 95}}},
       {"the speech runtime", "the speaker-segmentation model (about 7 MB)", "the voice-print model (about 30 MB)"},
       "Speaker detection installed successfully",
       "The speaker detection download was missing files, so the current install was kept."},
  };
}

// good_files() builds the bytes, sources() serves them and pins their digests, install() runs the
// installer and expect_old_kept() checks a failure. Where a test changes the bytes matters: before
// sources(), the digest fits the changed file and the install goes on to its later checks; a route
// replaced after sources() leaves the old digest in place and gives a mismatch.
class SherpaBundleInstall : public ProgramInstallerTest, public ::testing::WithParamInterface<BundleCase> {
 protected:
  // The runtime archive: the programs under "{runtime}/bin/", a library under "lib/", and
  // members that must not reach the install.
  std::string runtime_archive(const std::string& version_program) {
    // `version_program` becomes sherpa-onnx-version, so a test chooses what happens when that is
    // run: a plain exit, a mark on disk or a death by signal.
    const BundleCase& c = GetParam();
    fs::path path = work_.path() / "runtime.tar.bz2";
    write_archive(path, ArchiveKind::TarBz2,
                  {file_member(kRuntime + "/bin/" + c.program, script("echo run"), 0755),
                   file_member(kRuntime + "/bin/sherpa-onnx-version", version_program, 0755),
                   file_member(kRuntime + "/bin/deeper/extra-tool", "no", 0755),
                   file_member(kRuntime + "/lib/libonnxruntime.so", "ELF library"),
                   file_member(kRuntime + "/include/c-api.h", "header"),
                   file_member("other-release/bin/stray", "no", 0755)});
    return read_file(path);
  }
  std::string model_archive(bool complete = true) {
    const BundleCase& c = GetParam();
    std::vector<ArchiveMember> members;
    // An incomplete archive starts at index 1 and so lacks the required first member; for Parakeet
    // that is encoder.int8.onnx.
    for (std::size_t i = complete ? 0 : 1; i < c.model_members.size(); ++i) {
      const std::string& member = c.model_members[i];
      members.push_back(file_member(std::string(c.model_top) + "/" + member, "model " + member));
    }
    // The wanted member in another top folder or a sub-folder counts for nothing.
    members.push_back(file_member("elsewhere/" + c.model_members[0], "stray"));
    // In an incomplete archive the strays are the last copies of the required member, so an
    // unpacker that matched by the end of the path would wrongly accept it.
    members.push_back(file_member(std::string(c.model_top) + "/sub/" + c.model_members[0], "stray"));
    fs::path path = work_.path() / "model.tar.bz2";
    write_archive(path, ArchiveKind::TarBz2, members);
    return read_file(path);
  }

  // The three files on the server, in download order, each with its pinned digest.
  BundleSources sources(const std::array<std::string, 3>& bytes) {
    const BundleCase& c = GetParam();
    BundleSources result{kRuntime, {}};
    const bool diarization = c.bundle == SherpaBundle::Diarization;
    // Diarization fetches its model archive second and the single file third; the other two
    // bundles do it the other way round. good_files() returns its bytes in the same order, and the
    // two must change together, or the archive's bytes would be served under the single file's
    // name.
    const std::array<std::string, 3> names = {"runtime.tar.bz2", diarization ? "segmentation.tar.bz2" : c.single_name,
                                              diarization ? c.single_name : "model.tar.bz2"};
    for (std::size_t i = 0; i < 3; ++i) {
      paths_[i] = "/sherpa/" + names[i];
      result.files[i] = {serve(paths_[i], bytes[i]), {.pinned = sha256_of(bytes[i]), .checksums_url = {}}};
    }
    return result;
  }
  // Runtime, then the single file and the model archive in the bundle's download order.
  std::array<std::string, 3> good_files() {
    const BundleCase& c = GetParam();
    std::string runtime = runtime_archive(script("exit 0"));
    std::string model = model_archive();
    std::string single = "single " + std::string(c.single_name);
    if (c.bundle == SherpaBundle::Diarization) return {runtime, model, single};
    return {runtime, single, model};
  }

  fs::path install_dir() const { return binaries(GetParam().folder); }
  void install_old() {
    fs::create_directories(install_dir());
    write_file(install_dir() / GetParam().program, "old program");
    write_file(install_dir() / "version.txt", "old version");
  }
  // The state after an install that failed or was cancelled: the old files with their old content,
  // no ".new" folder beside them, no temporary files, and the registration given up so that
  // another attempt can start.
  void expect_old_kept() {
    EXPECT_EQ(read_file(install_dir() / GetParam().program), "old program");
    EXPECT_EQ(read_file(install_dir() / "version.txt"), "old version");
    EXPECT_FALSE(fs::exists(binaries(std::string(GetParam().folder) + ".new")));
    EXPECT_TRUE(fs::is_empty(temp_folder())) << "temporary files were left";
    EXPECT_TRUE(state.downloads.empty());
  }
  Outcome<std::string> install(const BundleSources& from) {
    return install_sherpa_engine(state, host, GetParam().bundle, from);
  }

  // The server paths in download order, kept so that a test can replace the route of one file.
  // They are empty until sources() has run.
  std::array<std::string, 3> paths_;
};

TEST_P(SherpaBundleInstall, InstallsTheLayoutWithProgressInsideEachFilesRange) {
  const BundleCase& c = GetParam();
  install_old();
  auto files = good_files();
  auto from = sources(files);
  // Each file arrives in slow pieces, so byte progress is reported inside its range.
  for (std::size_t i = 0; i < 3; ++i) {
    // The bytes are the same as before, so the digests still fit; just the pace changes. The 22
    // bytes of "single silero_vad.onnx" go out in pieces of 22 / 3 + 1 = 8 bytes: 8, 8 and 6.
    server.route(paths_[i], FixtureResponse{.body = files[i], .piece_size = files[i].size() / 3 + 1,
                                            .piece_delay = std::chrono::milliseconds(70)});
  }

  auto done = install(from);

  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, c.completed);
  EXPECT_EQ(tree_of(install_dir()), c.installed);
  EXPECT_EQ(read_file(install_dir() / "version.txt"), sherpa_engine_version_label(c.bundle));
  EXPECT_TRUE(fs::is_empty(temp_folder()));
  EXPECT_FALSE(fs::exists(binaries(std::string(c.folder) + ".new")));
  EXPECT_TRUE(state.downloads.empty());

  auto events = progress(c.key);
  ASSERT_GE(events.size(), 3u);
  // Thirteen characters are "downloading 0", so stage and percentage are fixed here and the
  // wording is left open. The fourteen characters compared below include the colon, so 96 is the
  // whole number.
  EXPECT_EQ(stages(c.key).front().substr(0, 13), "downloading 0");
  EXPECT_EQ(stages(c.key).back(), std::string("completed 100: ") + c.completed);
  EXPECT_EQ(stages(c.key)[stages(c.key).size() - 2].substr(0, 14), "extracting 96:");
  expect_monotone(c.key);
  std::set<int> files_reported;
  for (const Json& event : events) {
    if (!event.contains("downloaded")) continue;
    const int percent = event["percentage"];
    const std::string message = event["message"];
    for (int i = 0; i < 3; ++i) {
      if (!message.starts_with(std::string("Downloading ") + c.labels[i] + "...")) continue;
      EXPECT_GE(percent, c.ranges[i].first) << message;
      EXPECT_LE(percent, c.ranges[i].second) << message;
      files_reported.insert(i);
    }
  }
  // Without this the loop would also pass if no message had matched a label.
  EXPECT_EQ(files_reported, (std::set<int>{0, 1, 2})) << "byte progress missing for a file";
}

TEST_P(SherpaBundleInstall, ModelArchiveWithoutARequiredMemberKeepsTheCurrentInstall) {
  install_old();
  auto files = good_files();
  // The index follows the download order in sources(): the archive is second for diarization and
  // third otherwise. It is exchanged before sources() pins the digests, so the install gets past
  // the checksum and fails on the missing member.
  std::size_t model_index = GetParam().bundle == SherpaBundle::Diarization ? 1 : 2;
  files[model_index] = model_archive(false);

  auto done = install(sources(files));

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, GetParam().missing);
  expect_old_kept();
}

TEST_P(SherpaBundleInstall, CancelWhileUnpackingKeepsTheCurrentInstall) {
  install_old();
  auto from = sources(good_files());
  // Cancels from inside the report that announces unpacking, when the downloads are over, so the
  // cancellation has to be noticed by a later step.
  host.hook = [this](std::string_view, const Json& payload) {
    if (payload.value("status", "") == "extracting") cancel_download(state, GetParam().key);
  };

  auto done = install(from);

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  expect_old_kept();
}

TEST_P(SherpaBundleInstall, RuntimeWhoseDigestDiffersIsNeverStarted) {
  install_old();
  auto files = good_files();
  // sources() has to see the genuine files first. Given the substituted runtime, it would pin that
  // one's digest, and the checksum would fit.
  auto from = sources(files);
  // A substituted runtime whose version program would leave a mark if it were ever run.
  fs::path mark = work_.path() / "started";
  std::string substituted = runtime_archive(script("touch '" + mark.string() + "'"));
  server.route(paths_[0], FixtureResponse{.body = substituted});

  auto done = install(from);

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().sentence.starts_with("Downloaded file does not match the expected checksum.\nExpected: " +
                                       sha256_of(files[0]) + "\nActual:   " + sha256_of(substituted)))
      << done.error().sentence;
  // The missing mark shows that the digest was compared before the version program could be
  // started, not just that the install failed.
  EXPECT_FALSE(fs::exists(mark));
  expect_old_kept();
}

TEST_P(SherpaBundleInstall, RuntimeThatWillNotStartKeepsTheCurrentInstall) {
  install_old();
  auto files = good_files();
  // The shell kills itself, so the program ends by a signal instead of an exit code. The digest
  // fits, because sources() runs on the changed file.
  files[0] = runtime_archive("#!/bin/sh\nkill -9 $$\n");

  auto done = install(sources(files));

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "The downloaded speech runtime would not start, so the current install was kept.");
  expect_old_kept();
}

TEST_P(SherpaBundleInstall, SecondInstallOfTheSameKeyIsRefusedWhileOneRuns) {
  auto registration = register_download(state, GetParam().key);
  ASSERT_TRUE(registration.has_value());

  auto done = install(sources(good_files()));

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, std::string(GetParam().key) + " is already being downloaded.");
  // No request reached the server: the key is checked before anything is fetched.
  EXPECT_TRUE(server.requests().empty());
}

// What the rest of the program sees of a finished install: the status command and, for the
// speech engines, the model list (both through quillora-cli over the same application data).
TEST_P(SherpaBundleInstall, InstalledBundleShowsInTheStatusAndTheModelList) {
  const BundleCase& c = GetParam();
  ASSERT_TRUE(install(sources(good_files())).has_value());

  auto lines = run_cli_lines(cli_call(1, "check_all_dependencies_fast") + cli_call(2, "list_installed_models"),
                             folder_.cli_options(&server));

  Json status = cli_answer(lines, 1);
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"][c.key]["installed"], true) << status.dump();
  Json models = cli_answer(lines, 2);
  ASSERT_TRUE(models.contains("ok")) << models.dump();
  // Speaker detection is not a speech engine, so the model list stays empty although the bundle is
  // installed. at() throws for a key without a row, so a new bundle needs one here.
  const std::map<std::string, Json> expected = {{"parakeet", Json::array({"parakeet"})},
                                                {"qwen3asr", Json::array({"qwen3-asr"})},
                                                {"diarization", Json::array()}};
  EXPECT_EQ(models["ok"], expected.at(c.key));
}

INSTANTIATE_TEST_SUITE_P(Bundles, SherpaBundleInstall, ::testing::ValuesIn(bundle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancel while any of the three files streams in ends the install the same way.
class SherpaBundleCancel : public SherpaBundleInstall {};

// GoogleTest ties a TEST_P to the name of its suite, so the tests of the base class do not run
// again for this one.
TEST_P(SherpaBundleCancel, CancelDuringEachDownloadKeepsTheCurrentInstall) {
  for (std::size_t stalled = 0; stalled < 3; ++stalled) {
    SCOPED_TRACE("file " + std::to_string(stalled));
    install_old();
    auto files = good_files();
    auto from = sources(files);
    // The file stops halfway, so the install is still downloading it when the cancel arrives.
    server.route(paths_[stalled], FixtureResponse{.body = files[stalled], .stall_after = files[stalled].size() / 2});
    // The server keeps the requests of earlier passes; those from this index on belong to this
    // pass.
    std::size_t before = server.requests().size();
    // install() blocks the test's thread, so another one has to wait for the request and cancel.
    // Seeing the request first makes the cancel hit the chosen file and not one before it.
    canceller_ = std::jthread([this, stalled, before] {
      while (true) {
        auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
          if (requests[i].path == paths_[stalled]) {
            cancel_download(state, GetParam().key);
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    auto done = install(from);
    // Joined before the checks and before the next pass, which gives the member a new thread.
    canceller_.join();

    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(done.error().cancelled());
    expect_old_kept();
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, SherpaBundleCancel, ::testing::ValuesIn(bundle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Members the engines take from their model archives.
struct MemberCase {
  SherpaBundle bundle;
  const char* entry;
  std::optional<std::string> output;
};

class ModelArchiveMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ModelArchiveMember, MapsOnlyTheFilesTheEngineNeeds) {
  const MemberCase& c = GetParam();
  auto output = c.bundle == SherpaBundle::Diarization ? segmentation_archive_member(c.entry)
                                                      : sherpa_model_archive_member(c.bundle, c.entry);
  EXPECT_EQ(output, c.output) << c.entry;
}

// The match is on the whole path below the top folder: "sub/encoder.int8.onnx", "encoder.onnx" and
// the folder entry "tokenizer/" give nothing. The choice also depends on the bundle:
// joiner.int8.onnx belongs to Parakeet and conv_frontend.onnx to Qwen3-ASR, and each is refused
// for the other.
INSTANTIATE_TEST_SUITE_P(
    Members, ModelArchiveMember,
    ::testing::Values(MemberCase{SherpaBundle::Parakeet, "joiner.int8.onnx", "model/joiner.int8.onnx"},
                      MemberCase{SherpaBundle::Parakeet, "tokens.txt", "model/tokens.txt"},
                      MemberCase{SherpaBundle::Parakeet, "conv_frontend.onnx", std::nullopt},
                      MemberCase{SherpaBundle::Parakeet, "encoder.onnx", std::nullopt},
                      MemberCase{SherpaBundle::Qwen3Asr, "tokenizer/vocab.json", "model/tokenizer/vocab.json"},
                      MemberCase{SherpaBundle::Qwen3Asr, "tokenizer/", std::nullopt},
                      MemberCase{SherpaBundle::Qwen3Asr, "joiner.int8.onnx", std::nullopt},
                      MemberCase{SherpaBundle::Qwen3Asr, "sub/encoder.int8.onnx", std::nullopt},
                      MemberCase{SherpaBundle::Diarization, "model.onnx", "model/segmentation.onnx"},
                      MemberCase{SherpaBundle::Diarization, "LICENSE", "model/segmentation-LICENSE.txt"},
                      MemberCase{SherpaBundle::Diarization, "README.md", std::nullopt},
                      MemberCase{SherpaBundle::Diarization, "sub/model.onnx", std::nullopt}));

}  // namespace
}  // namespace quillora::testing
