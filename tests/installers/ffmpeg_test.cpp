// The FFmpeg installer in the test's own process: sources tried in order, "not found"
// answers retried, the published digest checked before anything is unpacked, and the
// installed FFmpeg kept whenever the new one does not make it.
#include "dependencies/installers/ffmpeg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "download.h"
#include "ffmpeg_archive.h"
#include "installer_fixture.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same name ends the download URL and stands in the checksum list; the digest lookup fails
// when the two differ.
const std::string kArchiveName = "ffmpeg-master-latest-linux64-gpl.tar.xz";
// The full sentence a 404 leaves behind once its retries are used up, compared word for word.
const std::string k404 = "Download failed: server returned 404 Not Found. The file may not exist at the release URL.";

// Serves real archives from the loopback server and runs the installer against them. The archives
// are built once for the suite and only read by the tests, so copying and xz compression are not
// repeated; routes, requests and the application folder belong to each test's own fixture object.
class FfmpegInstaller : public InstallerTest {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir();
    archive_ = new BuiltArchive(build_ffmpeg_archive(work_->path() / "full"));
    // A folder of its own matters here: the builder does not clear its work folder, so in "full"
    // the ffprobe copied for the first archive would be packed again.
    without_ffprobe_ = new BuiltArchive(build_ffmpeg_archive(work_->path() / "no-ffprobe", false));
  }
  static void TearDownTestSuite() {
    // The archives hold their bytes in memory, so they do not depend on the folder and the order
    // of these deletes is free.
    delete archive_;
    delete without_ffprobe_;
    delete work_;
  }

  // Sources "/a" and "/b" of the loopback server, each with its own checksum list.
  ArchiveSource source(const std::string& folder) const {
    // With no pinned digest, the expected one has to come from the list in the same folder, which
    // lets a test give each source a right, wrong or missing entry.
    return {server.url("/" + folder + "/" + kArchiveName), kArchiveName,
            {.pinned = {}, .checksums_url = server.url("/" + folder + "/checksums.sha256")}};
  }
  // The short default wait keeps tests that go through four waits quick; the cancellation test
  // passes a long one instead.
  FfmpegInstall two_sources(std::chrono::milliseconds wait = 10ms) const {
    return {.sources = {source("a"), source("b")}, .not_found_wait = wait};
  }
  // List and archive agree here, so the digest check passes and a later refusal must come from the
  // archive's contents.
  void serve(const std::string& folder, const BuiltArchive& archive) {
    server.route("/" + folder + "/checksums.sha256", FixtureResponse{.body = checksum_list(kArchiveName, archive.sha256)});
    server.route("/" + folder + "/" + kArchiveName, FixtureResponse{.body = archive.bytes});
  }
  // Answers 404 `times` times, then the archive.
  void serve_after_not_found(const std::string& folder, int times) {
    server.route("/" + folder + "/checksums.sha256", FixtureResponse{.body = checksum_list(kArchiveName, archive_->sha256)});
    // The counter sits behind a shared_ptr so that copies of the handler count together, and it is
    // atomic because requests may be handled on another thread than the test's. It is raised
    // before the comparison: with times = 4, requests 1 to 4 get 404 and request 5 gets the
    // archive.
    server.route("/" + folder + "/" + kArchiveName, [this, times, count = std::make_shared<std::atomic<int>>(0)](
                                                        const FixtureRequest&) {
      return ++*count <= times ? fixture_status(404) : FixtureResponse{.body = archive_->bytes};
    });
  }
  // Counts exact path matches; each comparison adds 0 or 1.
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request.path == path;
    return n;
  }

  fs::path install_dir() const { return app_data() / "binaries" / "ffmpeg"; }
  // An FFmpeg already installed, which a failed install must leave alone.
  void install_old() {
    fs::create_directories(install_dir());
    write_file(install_dir() / "ffmpeg", "old ffmpeg");
    write_file(install_dir() / "ffprobe", "old ffprobe");
  }
  // Besides the old binary, this checks that nothing is left over: no staged "ffmpeg.new" folder,
  // no temporary download, and no registered download that would block the next attempt. Call
  // install_old() first, or the first check has no file to read.
  void expect_old_kept() {
    EXPECT_EQ(read_file(install_dir() / "ffmpeg"), "old ffmpeg");
    EXPECT_FALSE(fs::exists(app_data() / "binaries" / "ffmpeg.new"));
    EXPECT_FALSE(fs::exists(app_data() / "temp" / "ffmpeg_temp.zip"));
    EXPECT_TRUE(state.downloads.empty());
  }

  // Static because the suite-level setup runs without a fixture object; null outside the suite's
  // run.
  static inline TempDir* work_ = nullptr;
  static inline BuiltArchive* archive_ = nullptr;
  static inline BuiltArchive* without_ffprobe_ = nullptr;
};

// The last attempt a source gets still counts: four 404s and then the archive make five requests,
// and the second source is not even asked for its checksums.
TEST_F(FfmpegInstaller, NotFoundFourTimesThenDeliveredInstallsFromTheFirstSource) {
  install_old();
  serve_after_not_found("a", 4);
  serve("b", *archive_);

  auto done = download_ffmpeg(state, host, two_sources());

  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, "FFmpeg and FFprobe installed successfully");
  EXPECT_EQ(requests_for("/a/" + kArchiveName), 5u);
  EXPECT_EQ(requests_for("/b/" + kArchiveName), 0u);
  EXPECT_EQ(requests_for("/b/checksums.sha256"), 0u);
  EXPECT_EQ(read_file(install_dir() / "ffmpeg"), read_file("/usr/bin/ffmpeg"));
  EXPECT_EQ(read_file(install_dir() / "ffprobe"), read_file("/usr/bin/ffprobe"));
  EXPECT_TRUE(fs::exists(install_dir() / "ffplay"));
  // The installer's requests must carry no User-Agent header, for the lists as well as for the
  // archive.
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("User-Agent"), std::nullopt) << request.path;
  // Only the programs are taken from the archive; the licence file stays out of the install
  // folder.
  EXPECT_FALSE(fs::exists(install_dir() / "LICENSE.txt"));
  EXPECT_FALSE(fs::exists(app_data() / "temp" / "ffmpeg_temp.zip"));
  EXPECT_EQ(stages("ffmpeg"), (std::vector<std::string>{"downloading: Connecting to download ffmpeg...",
                                                         "extracting: Extracting ffmpeg...", "completed: <none>"}));
  EXPECT_EQ(progress("ffmpeg").back(), Json::parse(R"({"dependency":"ffmpeg","status":"completed","percentage":100})"));
  EXPECT_TRUE(state.downloads.empty());
  // A lock left behind would keep later jobs from using ffmpeg.
  EXPECT_FALSE(state.tool_locks.tool_updating("ffmpeg"));
}

// One more 404 than in the test above uses up the limit of five attempts, and the second source
// then delivers on its first request.
TEST_F(FfmpegInstaller, NotFoundFiveTimesMovesToTheNextSource) {
  serve_after_not_found("a", 5);
  serve("b", *archive_);
  auto done = download_ffmpeg(state, host, two_sources());
  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(requests_for("/a/" + kArchiveName), 5u);
  EXPECT_EQ(requests_for("/b/" + kArchiveName), 1u);
  EXPECT_EQ(stages("ffmpeg").front(), "downloading: Connecting to download ffmpeg...");
  // The second identical line comes from the second source: each source announces its own start,
  // while retries within one do not.
  EXPECT_EQ(stages("ffmpeg")[1], "downloading: Connecting to download ffmpeg...");
}

// Only "not found" is worth waiting for. A 500 moves straight to the next source, so the first one
// sees a single request and the 5s wait is never used.
TEST_F(FfmpegInstaller, OtherFailuresAreNotRetried) {
  server.route("/a/checksums.sha256", FixtureResponse{.body = checksum_list(kArchiveName, archive_->sha256)});
  server.route("/a/" + kArchiveName, fixture_status(500));
  serve("b", *archive_);
  auto done = download_ffmpeg(state, host, two_sources(5s));
  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(requests_for("/a/" + kArchiveName), 1u);
}

// The first source has a checksum list but no route for the archive, which the server answers with
// 404; the second answers 503. The final sentence has one line per source in the order tried, each
// led by the host without its port, so both lines begin with 127.0.0.1.
TEST_F(FfmpegInstaller, EverySourceFailingListsEachInOrder) {
  install_old();
  server.route("/a/checksums.sha256", FixtureResponse{.body = checksum_list(kArchiveName, archive_->sha256)});
  serve("b", *archive_);
  server.route("/b/" + kArchiveName, fixture_status(503));

  auto done = download_ffmpeg(state, host, two_sources(1ms));

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "Could not download ffmpeg from any source:\n127.0.0.1: " + k404 +
                              "\n127.0.0.1: Download failed: server returned 503 Service Unavailable. The file may "
                              "not exist at the release URL.");
  EXPECT_EQ(requests_for("/a/" + kArchiveName), 5u);
  expect_old_kept();
}

// The 10s wait is longer than the 5s allowed for finishing, so the test passes only if cancelling
// interrupts the wait instead of being noticed after it. Cancelling must also end the whole
// install, not just move it to the second source.
TEST_F(FfmpegInstaller, CancelDuringTheNotFoundWaitStopsEverything) {
  serve_after_not_found("a", 100);
  serve("b", *archive_);
  // The install runs on its own thread so this one can cancel it. A future from std::async waits
  // in its destructor, so even a failed assertion below cannot leave that thread using a destroyed
  // fixture.
  auto running = std::async(std::launch::async, [&] { return download_ffmpeg(state, host, two_sources(10s)); });
  ASSERT_TRUE(server.wait_for_requests(2, 5s));  // the checksum list and the first 404
  cancel_download(state, "ffmpeg");
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  auto done = running.get();
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  EXPECT_EQ(requests_for("/b/checksums.sha256"), 0u);
  EXPECT_FALSE(fs::exists(install_dir()));
}

// The list gives the digest of the other archive: well formed, but wrong for the bytes served. The
// lone "downloading" stage shows that the mismatch is found before extraction starts.
TEST_F(FfmpegInstaller, DigestMismatchInstallsNothing) {
  install_old();
  server.route("/a/checksums.sha256",
               FixtureResponse{.body = checksum_list(kArchiveName, without_ffprobe_->sha256)});
  server.route("/a/" + kArchiveName, FixtureResponse{.body = archive_->bytes});

  auto done = download_ffmpeg(state, host, {.sources = {source("a")}});

  ASSERT_FALSE(done.has_value());
  // Only the beginning is compared, up to and including the expected digest.
  EXPECT_TRUE(done.error().sentence.starts_with("Could not download ffmpeg from any source:\n127.0.0.1: Downloaded file does "
                                       "not match the expected checksum.\nExpected: " +
                                       without_ffprobe_->sha256))
      << done.error().sentence;
  EXPECT_EQ(stages("ffmpeg"), std::vector<std::string>{"downloading: Connecting to download ffmpeg..."});
  expect_old_kept();
}

// The list is readable but names another file. Zero requests for the archive show that the digest
// is looked up first, so a source that cannot be verified costs no download.
TEST_F(FfmpegInstaller, ArchiveWithoutAPublishedDigestIsNotDownloaded) {
  server.route("/a/checksums.sha256", FixtureResponse{.body = checksum_list("other.tar.xz", archive_->sha256)});
  server.route("/a/" + kArchiveName, FixtureResponse{.body = archive_->bytes});

  auto done = download_ffmpeg(state, host, {.sources = {source("a")}});

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "Could not download ffmpeg from any source:\n127.0.0.1: The published checksums list no "
                          "SHA-256 digest for " + kArchiveName + ", so it was not downloaded.");
  EXPECT_EQ(requests_for("/a/" + kArchiveName), 0u);
  EXPECT_FALSE(fs::exists(install_dir()));
}

// The digest matches this time, so the refusal comes from the unpacked contents. A new ffmpeg is
// present, yet it must not replace the old one alone, since the two programs are installed as a
// pair.
TEST_F(FfmpegInstaller, ArchiveLackingFfprobeKeepsTheOldInstall) {
  install_old();
  serve("a", *without_ffprobe_);
  auto done = download_ffmpeg(state, host, {.sources = {source("a")}});
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().sentence.ends_with("so the current install was kept.")) << done.error().sentence;
  expect_old_kept();
  // expect_old_kept() looks at ffmpeg only, so the other half of the pair is checked here.
  EXPECT_EQ(read_file(install_dir() / "ffprobe"), "old ffprobe");
}

// Each block holds its claim in a named variable, which keeps it alive during the call, and the
// braces end it before the next case. Both refusals come before any request or event, as the last
// two checks show.
TEST_F(FfmpegInstaller, RefusedWhileAJobUsesFfmpegOrAnInstallRuns) {
  serve("a", *archive_);
  {
    auto job = state.tool_locks.claim_tools({"ffmpeg"});
    auto done = download_ffmpeg(state, host, {.sources = {source("a")}});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().sentence, "ffmpeg is in use by a running job. Wait for it to finish, then try again.");
  }
  {
    auto other = register_download(state, "ffmpeg");
    auto done = download_ffmpeg(state, host, {.sources = {source("a")}});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().sentence, "ffmpeg is already being downloaded.");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(host.events().empty());
}

// The order of the candidates is the order of the attempts. On Windows the first source publishes
// a digest file for its one archive, named by adding ".sha256" to the URL, while the second shares
// one list with the Linux build.
TEST(FfmpegDownloadCandidates, EachPlatformTakesItsOwnBuildWithItsPublishedDigests) {
  Endpoints endpoints = make_endpoints("http://h");
  auto linux_sources = ffmpeg_download_candidates(endpoints, ReleasePlatform::Linux);
  ASSERT_EQ(linux_sources.size(), 1u);
  EXPECT_EQ(linux_sources[0].url, "http://h/ffmpeg-builds-latest/ffmpeg-master-latest-linux64-gpl.tar.xz");
  EXPECT_EQ(linux_sources[0].file_name, "ffmpeg-master-latest-linux64-gpl.tar.xz");
  EXPECT_EQ(linux_sources[0].digest.checksums_url, "http://h/ffmpeg-builds-latest/checksums.sha256");

  auto windows_sources = ffmpeg_download_candidates(endpoints, ReleasePlatform::Windows);
  ASSERT_EQ(windows_sources.size(), 2u);
  EXPECT_EQ(windows_sources[0].url, "http://h/ffmpeg-build-site/ffmpeg/builds/ffmpeg-release-essentials.zip");
  EXPECT_EQ(windows_sources[0].digest.checksums_url,
            "http://h/ffmpeg-build-site/ffmpeg/builds/ffmpeg-release-essentials.zip.sha256");
  EXPECT_EQ(windows_sources[1].url, "http://h/ffmpeg-builds-latest/ffmpeg-master-latest-win64-gpl.zip");
  EXPECT_EQ(windows_sources[1].digest.checksums_url, "http://h/ffmpeg-builds-latest/checksums.sha256");
}

struct HostCase {
  const char* url;
  const char* host;
};

class UrlHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHost, NamesTheSource) { EXPECT_EQ(url_host(GetParam().url), GetParam().host); }

// The host ends at a port, path or query, user information before "@" is dropped, and an IPv6
// address keeps its brackets. Text that is no URL comes back unchanged, so an error line still
// names something. Tests are named by index because test names cannot hold the punctuation of a
// URL.
INSTANTIATE_TEST_SUITE_P(Cases, UrlHost,
                         ::testing::Values(HostCase{"https://www.gyan.dev/ffmpeg/builds/x.zip", "www.gyan.dev"},
                                           HostCase{"http://127.0.0.1:8080/a", "127.0.0.1"},
                                           HostCase{"https://user:pw@github.com/x", "github.com"},
                                           HostCase{"http://[::1]:80/x", "[::1]"},
                                           HostCase{"https://example.org?x=1", "example.org"},
                                           HostCase{"not a url", "not a url"}),
                         [](const auto& info) { return "Url" + std::to_string(info.index); });

}  // namespace
}  // namespace quillora::testing
