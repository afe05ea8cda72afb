// Whisper model downloads into "models" and their removal, against the loopback server.
#include "dependencies/installers/whisper_models.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "download.h"
#include "installer_fixture.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both helpers only build paths. A test that wants an installed model in place has to create the
// folder itself first.
class WhisperModelDownload : public InstallerTest {
 protected:
  fs::path models() const { return app_data() / "models"; }
  // The partial file is named after the requested model, not after the file on the server. For
  // "large" that is temp/ggml-large.bin.part, although ggml-large-v3.bin is what is fetched.
  fs::path part(std::string_view name) const { return app_data() / "temp" / fmt::format("ggml-{}.bin.part", name); }
};

// The served and the installed name are separate fields because they can differ: "large" is served
// as ggml-large-v3.bin and stored as ggml-large.bin.
struct ModelCase {
  const char* name;
  const char* served_path;  // under the model hub
  const char* installed;    // under "models"
};

class WhisperModelCatalogue : public WhisperModelDownload, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(WhisperModelCatalogue, FetchesTheSourceFileAndInstallsItUnderItsOwnName) {
  const ModelCase& c = GetParam();
  std::string body(300'000, 'm');
  server.route(std::string("/model-hub/") + c.served_path, FixtureResponse{.body = body});

  auto done = download_whisper_model(state, host, c.name, endpoints);

  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, fmt::format("Whisper {} model installed successfully", c.name));
  EXPECT_EQ(read_file(models() / c.installed), body);
  EXPECT_FALSE(fs::exists(part(c.name)));
  std::string key = fmt::format("whisper-{}", c.name);
  auto events = progress(key);
  // The first and last events are checked one by one, so two is the minimum. How many
  // byte-progress events fall between them is left open.
  ASSERT_GE(events.size(), 2u);
  // Doubled braces are fmt's escape for a literal brace. With "base" this expects dependency
  // "whisper-base" and the message "Connecting to download base model...", compared as parsed
  // JSON, not as text.
  EXPECT_EQ(events.front(), Json::parse(fmt::format(
                                R"({{"dependency":"{}","status":"downloading","message":"Connecting to download {} model...","percentage":0}})",
                                key, c.name)));
  EXPECT_EQ(events.back()["status"], "completed");
  EXPECT_EQ(events.back()["percentage"], 100);
  EXPECT_EQ(events.back()["message"], *done);
  // A finished download must take its entry out of the shared state, as a key that is still listed
  // stands for a running download.
  EXPECT_TRUE(state.downloads.empty());
  auto requests = server.requests();
  // Exactly one request means that no probe goes ahead of the download and that nothing is fetched
  // twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Models, WhisperModelCatalogue,
    ::testing::Values(ModelCase{"base", "ggerganov/whisper.cpp/resolve/main/ggml-base.bin", "ggml-base.bin"},
                      ModelCase{"large", "ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin", "ggml-large.bin"},
                      ModelCase{"silero-vad", "ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin",
                                "ggml-silero-vad.bin"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in parameter names, so "silero-vad"
      // becomes "silerovad". Names must stay distinct once the hyphens are gone.
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

TEST_F(WhisperModelDownload, NamesOutsideTheCatalogueAreUnknown) {
  // Each name is a near miss: the served file's version, a different case, nothing at all, a
  // trailing space and a path. Only an exact catalogue name may match.
  for (const char* name : {"large-v3", "Large", "", "base ", "../base"}) {
    auto done = download_whisper_model(state, host, name, endpoints);
    ASSERT_FALSE(done.has_value()) << name;
    EXPECT_EQ(done.error().sentence, "Unknown model") << name;
  }
  // Checked once after the loop, this covers all five names: each was refused before a request was
  // sent or a download registered.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(state.downloads.empty());
}

TEST_F(WhisperModelDownload, RefusedStatusInstallsNothing) {
  server.route("/model-hub/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", fixture_status(404));
  auto done = download_whisper_model(state, host, "tiny", endpoints);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence,
            "Download failed: server returned 404 Not Found. The file may not exist at the release URL.");
  // Neither the final file nor the partial one may exist, or the body of an error answer could
  // later pass for a model.
  EXPECT_FALSE(fs::exists(models() / "ggml-tiny.bin"));
  EXPECT_FALSE(fs::exists(part("tiny")));
}

TEST_F(WhisperModelDownload, CancelledRedownloadKeepsTheInstalledFile) {
  fs::create_directories(models());
  // The short text differs from anything the server sends, so the check at the end can tell an
  // untouched file from a partly or fully replaced one.
  write_file(models() / "ggml-base.bin", "the model in use");
  // The body is set to stall after 200,000 of its 1,000,000 bytes, so the first download is still
  // unfinished while the steps below try a second one and cancel.
  server.route("/model-hub/ggerganov/whisper.cpp/resolve/main/ggml-base.bin",
               FixtureResponse{.body = std::string(1'000'000, 'n'), .piece_size = 4096, .stall_after = 200'000});

  // The call blocks until the download ends, hence the thread. Without std::launch::async the call
  // could be deferred until get(), and the server would never see a request.
  auto running = std::async(std::launch::async, [&] { return download_whisper_model(state, host, "base", endpoints); });
  // The second attempt must not start before the first has reached the server, or it could become
  // the running download itself.
  ASSERT_TRUE(server.wait_for_requests(1, 5s));

  auto second = download_whisper_model(state, host, "base", endpoints);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().sentence, "whisper-base is already being downloaded.");

  cancel_download(state, "whisper");  // another key: the model download goes on
  // This passes by timing out, so it takes the full 300 ms on each good run. "whisper" is the key
  // of the program's own install and must not match "whisper-base" as a prefix.
  EXPECT_EQ(running.wait_for(300ms), std::future_status::timeout);
  cancel_download(state, "whisper-base");
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  auto done = running.get();
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  // The old model may be replaced only by a complete download, so cancelling leaves its content as
  // it was.
  EXPECT_EQ(read_file(models() / "ggml-base.bin"), "the model in use");
  EXPECT_FALSE(fs::exists(part("base")));
  EXPECT_TRUE(state.downloads.empty());
}

TEST_F(WhisperModelDownload, TwoModelsAtOnceReportUnderTheirOwnKeys) {
  // Each body is filled with the first letter of its model, so bytes written to the wrong file
  // would show. 400,000 bytes in pieces of 50,000 make 8 pieces, and the 30 ms delay stretches
  // both downloads so that they overlap.
  for (const char* name : {"tiny", "small"}) {
    server.route(fmt::format("/model-hub/ggerganov/whisper.cpp/resolve/main/ggml-{}.bin", name),
                 FixtureResponse{.body = std::string(400'000, name[0]), .piece_size = 50'000, .piece_delay = 30ms});
  }
  auto tiny = std::async(std::launch::async, [&] { return download_whisper_model(state, host, "tiny", endpoints); });
  // This one runs on the test's thread while "tiny" runs on its own. Both use the same state and
  // host.
  auto small = download_whisper_model(state, host, "small", endpoints);
  ASSERT_TRUE(small.has_value()) << small.error().sentence;
  ASSERT_TRUE(tiny.get().has_value());
  EXPECT_EQ(read_file(models() / "ggml-tiny.bin"), std::string(400'000, 't'));
  EXPECT_EQ(read_file(models() / "ggml-small.bin"), std::string(400'000, 's'));
  for (const char* name : {"tiny", "small"}) {
    auto events = progress(fmt::format("whisper-{}", name));
    ASSERT_GE(events.size(), 3u) << name;  // connecting, byte progress, completed
    for (const Json& event : events) {
      // Only events with a "downloaded" field carry the byte-progress wording, so the connecting
      // and completed events are passed over here.
      if (event.contains("downloaded")) {
        EXPECT_TRUE(event["message"].get<std::string>().starts_with(fmt::format("Downloading {} model... ", name)));
      }
    }
    EXPECT_EQ(events.back()["message"], fmt::format("Whisper {} model installed successfully", name));
  }
}

// --- removal ---------------------------------------------------------------------------------

class DeleteModel : public WhisperModelDownload {};

TEST_F(DeleteModel, RemovesAnInstalledModelOnce) {
  fs::create_directories(models());
  write_file(models() / "ggml-base.bin", "x");
  write_file(models() / "ggml-small.bin", "y");

  auto removed = delete_model(state.folders, "base");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(*removed, "Model base has been removed successfully");
  EXPECT_FALSE(fs::exists(models() / "ggml-base.bin"));
  EXPECT_TRUE(fs::exists(models() / "ggml-small.bin"));

  // A second removal is an error and not a silent success, so a caller can tell that nothing was
  // deleted.
  auto again = delete_model(state.folders, "base");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Model base is not installed");
}

TEST_F(DeleteModel, ModelNamesOfOtherBuildsAreAccepted) {
  // Dots, hyphens, underscores and digits are all valid in a model name, so the check against path
  // escapes must not be narrowed to plain letters.
  for (const char* name : {"medium.en", "large-v3-turbo", "silero-vad", "tiny_q5"}) {
    fs::create_directories(models());
    write_file(models() / fmt::format("ggml-{}.bin", name), "x");
    auto removed = delete_model(state.folders, name);
    EXPECT_TRUE(removed.has_value()) << name << ": " << removed.error();
  }
}

struct EscapeCase {
  const char* name;
  const char* victim;  // relative to the application-data folder: where the name would point
};

class DeleteModelRefusesEscapes : public DeleteModel, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(DeleteModelRefusesEscapes, DeletesNothing) {
  const EscapeCase& c = GetParam();
  // The victim is the file that would be hit if the name were pasted into models/ggml-{name}.bin.
  // For "a/../../x" that is models/ggml-a/../../x.bin, which resolves to x.bin in the
  // application-data folder.
  fs::path victim = app_data() / c.victim;
  // Folders that ".." parts would climb out of.
  fs::create_directories(models() / "ggml-a");
  // Linux resolves ".." only through folders that exist. Without these two, an unchecked delete
  // would merely fail to find its target, and the victim would survive for the wrong reason.
  fs::create_directories(models() / "ggml-x");
  // For "../x" the parent is a folder literally called "ggml-..", which is an ordinary name and
  // not a step upwards.
  fs::create_directories(victim.parent_path());
  write_file(victim, "keep");

  auto removed = delete_model(state.folders, c.name);

  ASSERT_FALSE(removed.has_value());
  // The exact message matters: "is not installed" would mean that the name had passed the check
  // and only the file was not found.
  EXPECT_EQ(removed.error(), fmt::format("\"{}\" is not a model name.", c.name));
  EXPECT_EQ(read_file(victim), "keep");
}

// Some of these names stay inside "models" and are refused all the same: ".." gives the plain file
// ggml-...bin, and a backslash is an ordinary character in a Linux file name. Tests are named by
// index because the names hold characters that GoogleTest does not allow.
INSTANTIATE_TEST_SUITE_P(Names, DeleteModelRefusesEscapes,
                         ::testing::Values(EscapeCase{"../x", "models/ggml-../x.bin"},
                                           EscapeCase{"a/../../x", "x.bin"},
                                           EscapeCase{"x/../../update_cache", "update_cache.bin"},
                                           EscapeCase{"..", "models/ggml-...bin"},
                                           EscapeCase{"a\\b", "models/ggml-a\\b.bin"},
                                           EscapeCase{"", "models/ggml-.bin"}),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

}  // namespace
}  // namespace quillora::testing
