// The whisper.cpp installer on Linux: the whisper-cli built with the program is installed
// through the install step like every other tool, checked against its recorded SHA-256 and
// started before the swap; the GPU builds and unknown variants are refused before anything
// is copied.
#include "dependencies/installers/whisper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/process.h"
#include "core/tool_locks.h"
#include "dependencies.h"
#include "installer_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/whisper_models.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// An unreadable file marks the test as failed but does not stop it: the caller gets an empty
// string and carries on.
std::string sha256_of(const fs::path& file) {
  auto digest = sha256_file(file);
  EXPECT_TRUE(digest) << digest.error();
  return digest.value_or("");
}

class WhisperInstall : public InstallerTest {
 protected:
  fs::path install_dir() const { return app_data() / "binaries" / "whisper"; }

  // The digest is computed from the built file itself, so this source passes the checksum step. A
  // test that wants a refusal there changes that one field.
  WhisperBuildSource built() const { return {built_whisper_cli(), "1.9.1", sha256_of(built_whisper_cli())}; }

  // An earlier install, with a file the new one does not have.
  void place_earlier_install() {
    fs::create_directories(install_dir());
    write_file(install_dir() / "main", "earlier build");
    write_file(install_dir() / "libold.so", "earlier library");
    // The release differs from the 1.9.1 being installed, so a marker that was wrongly kept or
    // wrongly replaced can be told apart.
    write_file(install_dir() / "release.txt", "v1.8.0");
  }

  // Shared by the tests in which an install must fail. The old program and its marker are
  // unchanged, neither sibling folder used for the swap is left behind, and no download entry
  // remains to block the next attempt.
  void expect_earlier_install_kept() {
    EXPECT_EQ(read_file(install_dir() / "main"), "earlier build");
    EXPECT_EQ(read_file(install_dir() / "release.txt"), "v1.8.0");
    EXPECT_FALSE(fs::exists(app_data() / "binaries" / "whisper.new"));
    EXPECT_FALSE(fs::exists(app_data() / "binaries" / "whisper.old"));
    EXPECT_TRUE(state.downloads.empty());
  }

  // Needed by tests that go through download_whisper, which finds the shipped build by way of
  // QUILLORA_RESOURCES_DIR. Tests that call install_whisper pass the source directly.
  ScopedEnv env_;
};

TEST_F(WhisperInstall, InstallsTheBuildShippedBesideTheProgramWithItsMarkers) {
  ASSERT_TRUE(fs::is_regular_file(built_whisper_cli())) << "whisper-cli was not built (run scripts/setup)";
  // The program's resources folder is the build folder, where whisper-cli was recorded.
  env_.set("QUILLORA_RESOURCES_DIR", QUILLORA_BINARY_DIR);
  // Starting from an existing install makes this a replacement, so the test also covers moving the
  // old folder aside and clearing it away.
  place_earlier_install();

  auto done = download_whisper(state, host, "cpu");

  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, "whisper.cpp (CPU) installed successfully");
  // The program is stored as "main" whatever the source file is called, so the two are compared by
  // digest.
  EXPECT_EQ(sha256_of(install_dir() / "main"), sha256_of(built_whisper_cli()));
  EXPECT_EQ(read_file(install_dir() / "variant.txt"), "cpu");
  EXPECT_EQ(read_file(install_dir() / "version.txt"), "whisper.cpp 1.9.1 (CPU)");
  EXPECT_EQ(read_file(install_dir() / "release.txt"), "v1.9.1");
  EXPECT_FALSE(fs::exists(install_dir() / "libold.so"));  // the whole folder was replaced
  EXPECT_FALSE(fs::exists(app_data() / "binaries" / "whisper.new"));
  EXPECT_FALSE(fs::exists(app_data() / "binaries" / "whisper.old"));
  EXPECT_TRUE(state.downloads.empty());

  // The installed program runs.
  ProcessSpec spec;
  spec.program = install_dir() / "main";
  spec.args = {"--version"};
  spec.capture_stdout = true;
  ProcessResult run = run_process(spec);
  EXPECT_TRUE(run.succeeded());
  // The whole output is compared, line end included, so the version the program reports must agree
  // with the one in the markers.
  EXPECT_EQ(run.stdout_text, "whisper.cpp version: 1.9.1\n");

  // Byte progress rises to 100, then the completion.
  auto events = progress("whisper");
  ASSERT_GE(events.size(), 3u);
  // Starting below zero lets the first event report 0 percent.
  int last = -1;
  // The bound leaves out the last event, which is the completion and is compared on its own below.
  // Equal percentages in a row are accepted, a drop is not.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["status"], "downloading");
    EXPECT_THAT(events[i]["message"].get<std::string>(), HasSubstr("Copying whisper.cpp (CPU)... "));
    EXPECT_GE(events[i]["percentage"].get<int>(), last);
    last = events[i]["percentage"].get<int>();
  }
  // The copy itself must report 100 before the completion event does, since the loop never looked
  // at that last event.
  EXPECT_EQ(last, 100);
  EXPECT_EQ(events.back(), Json({{"dependency", "whisper"},
                                 {"status", "completed"},
                                 {"message", "whisper.cpp (CPU) installed successfully"},
                                 {"percentage", 100}}));
}

TEST_F(WhisperInstall, RecordedDigestMatchesTheBuiltProgram) {
  // The record holds a version, a digest and a path relative to the resources folder. A rebuilt
  // whisper-cli with a stale digest would fail the installer's checksum step, and this test points
  // straight at the cause.
  const ShippedWhisperBuild& build = shipped_whisper_build();
  EXPECT_EQ(build.version, "1.9.1");
  EXPECT_EQ(build.sha256, sha256_of(built_whisper_cli()));
  EXPECT_EQ(fs::path(QUILLORA_BINARY_DIR) / build.resource, built_whisper_cli());
}

struct VariantCase {
  const char* variant;
  const char* error;
};

class WhisperVariantRefused : public WhisperInstall, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(WhisperVariantRefused, BeforeAnythingIsCopied) {
  place_earlier_install();
  // The source is valid in each case, so the variant alone can be the reason for the refusal.
  auto done = install_whisper(state, host, GetParam().variant, built());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, GetParam().error);
  // No event at all means that the refusal comes before the first progress report, so the user
  // never sees an install begin.
  EXPECT_TRUE(host.events().empty());
  expect_earlier_install_kept();
}

constexpr const char* kNoGpu =
    "This build has no GPU whisper.cpp for Linux: install the CPU build, which runs on any x86-64 processor.";

// "cuda" and "vulkan" get a message of their own that points to the CPU build, while other names
// get the list of supported variants. "CPU" is among those because the match is case-sensitive.
// The variants also serve as test names, so they must be distinct and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Variants, WhisperVariantRefused,
                         ::testing::Values(VariantCase{"cuda", kNoGpu}, VariantCase{"vulkan", kNoGpu},
                                           VariantCase{"CPU", "On Linux supported variants are: cpu. Got: CPU"},
                                           VariantCase{"metal", "On Linux supported variants are: cpu. Got: metal"}),
                         [](const auto& info) { return std::string(info.param.variant); });

TEST_F(WhisperInstall, FileThatIsNotTheRecordedBuildIsNeverSwappedIn) {
  place_earlier_install();
  WhisperBuildSource source = built();
  // The text has the 64 characters of a SHA-256 in hex, so it is refused for its value and not its
  // length. The expected message names the recorded digest first, then the actual one.
  source.sha256 = std::string(64, '0');
  auto done = install_whisper(state, host, "cpu", source);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, checksum_mismatch_message(source.sha256, sha256_of(built_whisper_cli())));
  expect_earlier_install_kept();
}

TEST_F(WhisperInstall, ProgramThatDoesNotStartIsNotSwappedIn) {
  place_earlier_install();
  fs::path broken = folder_.root() / "whisper-cli";
  write_file(broken, "#!/bin/sh\nexit 1\n");
  // The digest is taken from the script itself. The checksum step therefore passes, and the
  // refusal has to come from the trial start.
  auto done = install_whisper(state, host, "cpu", WhisperBuildSource{broken, "1.9.1", sha256_of(broken)});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "The downloaded whisper would not start, so the current install was kept.");
  expect_earlier_install_kept();
}

TEST_F(WhisperInstall, MissingShippedBuildIsNamedByTheInstallerAndTheStatus) {
  // The fixture's own folder holds no whisper.cpp/whisper-cli, so the lookup fails and the message
  // shows the full path that was tried.
  env_.set("QUILLORA_RESOURCES_DIR", folder_.root().string());
  const std::string missing = "The whisper.cpp build that ships with Quillora is missing (" +
                              (folder_.root() / "whisper.cpp/whisper-cli").string() + "), so it cannot be installed.";
  auto done = download_whisper(state, host, "cpu");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, missing);
  // The status gives the same sentence as the installer, so the reason shown in advance cannot
  // drift from the error of an actual attempt.
  EXPECT_EQ(install_unavailable_reason("whisper"), missing);

  env_.set("QUILLORA_RESOURCES_DIR", QUILLORA_BINARY_DIR);
  // The reason goes away as soon as the folder is right, so it must be worked out on each call and
  // not remembered from the first.
  EXPECT_EQ(install_unavailable_reason("whisper"), std::nullopt);
}

TEST_F(WhisperInstall, RefusedWhileAJobUsesWhisper) {
  place_earlier_install();
  // The claim has to be held while install_whisper runs, so the result stays in a variable and is
  // not discarded.
  auto job = state.tool_locks.claim_tools({"whisper"});
  ASSERT_TRUE(job.has_value());
  auto done = install_whisper(state, host, "cpu", built());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "whisper is in use by a running job. Wait for it to finish, then try again.");
  expect_earlier_install_kept();
}

// A host that asks the running whisper.cpp install to stop at its first progress event.
class CancellingHost : public RecordingHost {
 public:
  explicit CancellingHost(AppState& state) : state_(state) {}
  // The cancel is issued from inside the install's own progress call, so it arrives while the
  // install is running without any thread or sleep. The event is recorded first, so it stays
  // visible to a test.
  void emit(std::string_view event, const Json& payload) override {
    RecordingHost::emit(event, payload);
    // value() falls back to an empty string when the field is absent, so payloads without a
    // "dependency" are ignored.
    if (payload.value("dependency", "") == "whisper") cancel_download(state_, "whisper");
  }

 private:
  // Held by reference, so the state must outlive the host. It also has to be the same state the
  // install runs with, or the cancel finds nothing to stop.
  AppState& state_;
};

TEST_F(WhisperInstall, CancelDuringTheCopyKeepsTheEarlierInstall) {
  place_earlier_install();
  CancellingHost cancelling(state);
  auto done = install_whisper(state, cancelling, "cpu", built());
  ASSERT_FALSE(done.has_value());
  // Cancellation is told apart from other failures by cancelled(), so the test does not depend on
  // a sentence.
  EXPECT_TRUE(done.error().cancelled());
  expect_earlier_install_kept();
}

}  // namespace
}  // namespace quillora::testing
