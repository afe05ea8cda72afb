// The install commands through quillora-cli over the real dispatcher, with every endpoint on
// the loopback server; and the refusal of every installer while a job uses its tool.
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/cli_runner.h"
#include "core/tool_locks.h"
#include "dependencies.h"
#include "program_installer_fixture.h"
#include "dependencies/installers/sherpa_bundles.h"
#include "dependencies/installers/ffsubsync.h"
#include "dependencies/installers/mkvextract.h"
#include "dependencies/installers/ytdlp.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// Adds the CLI to the installer fixture: the commands run in a child process on the fixture's
// folder and server.
class InstallCommand : public ProgramInstallerTest {
 protected:
  // Keeps just the answer to the one command sent. Tests that also need the progress events call
  // run_cli_lines themselves.
  Json call(const std::string& command) {
    return cli_answer(run_cli_lines(cli_call(1, command), folder_.cli_options(&server)), 1);
  }
};

TEST_F(InstallCommand, YtdlpInstallsFromTheReleasesLinuxProgramAndShowsItsVersion) {
  std::string program = script("echo 2026.01.01", 5'000'000);
  // The line has the form sha256sum writes, digest, two spaces, file name, and the name has to be
  // that of the program served below.
  serve("/ytdlp-latest/SHA2-256SUMS", sha256_of(program) + "  yt-dlp_linux\n");
  serve("/ytdlp-latest/yt-dlp_linux", program);

  auto lines = run_cli_lines(cli_call(1, "download_ytdlp"), folder_.cli_options(&server));
  // A second run: the commands of one run go on side by side.
  Json status = call("check_all_dependencies_detailed");

  EXPECT_EQ(cli_answer(lines, 1), Json::parse(R"({"id":1,"ok":"yt-dlp installed successfully"})"));
  // Stops here with the whole reply if the status command failed, since the lookup below needs
  // "ok".
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  // The expected version is the line the served script echoes.
  EXPECT_EQ(status["ok"]["ytdlp"]["version"], "2026.01.01");
  auto events = cli_progress(lines);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "completed");
}

// One refused command and the exact sentence it must answer; name becomes the last part of the
// test's name.
struct RefusalCase {
  const char* name;
  const char* command;
  std::string error;
};

class InstallCommandRefusal : public InstallCommand, public ::testing::WithParamInterface<RefusalCase> {};

// Tools whose source publishes no Linux build say so, and the speech runtime, whose digests
// are pinned by the release build, is never fetched without one: nothing reaches the server.
TEST_P(InstallCommandRefusal, AnswersItsSentenceWithoutFetchingAnything) {
  // One command and its answer; the three checks then cover the sentence, the absence of any
  // request, and the disk.
  Json answer = call(GetParam().command);

  EXPECT_EQ(answer.value("err", ""), GetParam().error) << answer.dump();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(binaries("parakeet.new")));
}

// Three speech commands share this sentence, because they fail on the same runtime archive. The
// file name in it contains the runtime's version, so it has to follow a version change.
const std::string kNoRuntimeDigest =
    "No SHA-256 digest is known for sherpa-onnx-v2.0.0-linux-x64-shared.tar.bz2, so it was not downloaded.";

// GoogleTest accepts only letters, digits and underscores in a test name, so each case brings a
// plain name instead of using its command or its sentence.
INSTANTIATE_TEST_SUITE_P(
    Linux, InstallCommandRefusal,
    ::testing::Values(
        RefusalCase{"Ffsubsync", "download_ffsubsync", std::string(kFfsubsyncLinuxUnavailable)},
        RefusalCase{"Mkvextract", "download_mkvextract", std::string(kMkvtoolnixLinuxUnavailable)},
        RefusalCase{"Parakeet", "download_parakeet", kNoRuntimeDigest},
        RefusalCase{"Qwen3Asr", "download_qwen3asr", kNoRuntimeDigest},
        RefusalCase{"Diarization", "download_diarization", kNoRuntimeDigest}),
    [](const auto& info) { return std::string(info.param.name); });

// Every installer, with sources on the loopback server that it must never reach.
struct InUseCase {
  // Used both as the lock that is claimed and as the test's name, so it must be the installer's
  // own lock key and hold only letters and digits.
  const char* key;
  // The installers take different kinds of sources. Wrapping each in the same signature lets a
  // single test body run them all.
  std::function<Outcome<std::string>(AppState&, Host&, const FixtureServer&)> install;
};

std::vector<InUseCase> in_use_cases() {
  // A well-formed digest is given so that a missing one cannot be the reason for the refusal; the
  // lock has to be.
  const ArchiveDigest digest{.pinned = std::string(64, 'a'), .checksums_url = {}};
  // Makes one case function for each speech engine. The engine and the digest are captured by copy
  // because the functions are called after in_use_cases has returned.
  auto bundle = [digest](SherpaBundle which) {
    return [which, digest](AppState& state, Host& host, const FixtureServer& server) {
      BundleSources sources{"runtime", {}};
      // Every file of the bundle points at the same address, which has no route; a single request
      // for any of them would fail the test.
      for (auto& file : sources.files) file = {server.url("/never"), digest};
      return install_sherpa_engine(state, host, which, sources);
    };
  };
  return {
      {"parakeet", bundle(SherpaBundle::Parakeet)},
      {"qwen3asr", bundle(SherpaBundle::Qwen3Asr)},
      {"diarization", bundle(SherpaBundle::Diarization)},
      {"ytdlp",
       [digest](AppState& state, Host& host, const FixtureServer& server) {
         return install_ytdlp(state, host, {server.url("/never"), "yt-dlp_linux", digest});
       }},
      {"ffsubsync",
       [](AppState& state, Host& host, const FixtureServer& server) {
         return install_ffsubsync(state, host,
                                  {server.url("/never"), "windows-x86_64.zip", "ffsubsync.exe",
                                   {.pinned = std::string(64, 'a'), .checksums_url = {}}});
       }},
      {"mkvextract",
       [](AppState& state, Host& host, const FixtureServer& server) {
         // This installer takes functions for its address and digest. They ignore their argument
         // and give the same values each time, and they hold the server by reference, which lasts
         // for the call.
         return install_mkvextract(
             state, host,
             {server.url("/never"), [&server](std::string_view) { return server.url("/never"); },
              [](std::string_view) { return ArchiveDigest{.pinned = std::string(64, 'a'), .checksums_url = {}}; },
              "mkvextract"});
       }},
  };
}

class InstallerWhileToolInUse : public ProgramInstallerTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(InstallerWhileToolInUse, IsRefusedBeforeAnythingIsFetchedOrRegistered) {
  // The claim plays the running job and is kept in a variable so that it is still there when the
  // installer is called.
  auto job = state.tool_locks.claim_tools({GetParam().key});
  ASSERT_TRUE(job.has_value());

  // The installer is called directly, not through the CLI, because the claim lives in this
  // process's AppState and a child process would not see it.
  auto done = GetParam().install(state, host, server);

  ASSERT_FALSE(done.has_value());
  // After the sentence come the traces a late refusal would leave: a request, an entry in the
  // table of downloads, or an event.
  EXPECT_EQ(done.error().sentence, tool_in_use_message(GetParam().key));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(state.downloads.empty());
  EXPECT_TRUE(host.events().empty());
}

INSTANTIATE_TEST_SUITE_P(Installers, InstallerWhileToolInUse, ::testing::ValuesIn(in_use_cases()),
                         [](const auto& info) { return std::string(info.param.key); });

}  // namespace
}  // namespace quillora::testing
