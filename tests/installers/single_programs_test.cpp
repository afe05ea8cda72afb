// The yt-dlp, ffsubsync and MKVToolNix installers against the loopback server: the program
// in place with its progress, the size floor, digests checked before anything is moved or
// started, archives without the program, cancellation, and the MKVToolNix feed's version.
#include "dependencies/installers/ffsubsync.h"
#include "dependencies/installers/mkvextract.h"
#include "dependencies/installers/ytdlp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../download/archive_fixtures.h"
#include "testsupport/cli_runner.h"
#include "core/process.h"
#include "download.h"
#include "program_installer_fixture.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

bool executable(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// ---- yt-dlp ----

class YtdlpInstall : public ProgramInstallerTest {
 protected:
  // No digest is pinned for yt-dlp: it is looked up in the checksum list under the name in the
  // second field. The ffsubsync source below works the other way, with a pinned digest and no
  // list.
  YtdlpSource source() const {
    return {server.url("/ytdlp/yt-dlp_linux"), "yt-dlp_linux",
            {.pinned = {}, .checksums_url = server.url("/ytdlp/SHA2-256SUMS")}};
  }
  // The program served, and the checksum list naming `listed` as its digest.
  void serve_program(const std::string& bytes, const std::string& listed, FixtureResponse response = {}) {
    // The list opens with another file's entry, so taking the first digest instead of the one
    // beside "yt-dlp_linux" would make the install fail.
    serve("/ytdlp/SHA2-256SUMS", std::string(64, 'a') + "  yt-dlp.exe\n" + listed + "  yt-dlp_linux\n");
    response.body = bytes;
    server.route("/ytdlp/yt-dlp_linux", response);
  }
  void install_old() {
    fs::create_directories(binaries("ytdlp"));
    write_file(binaries("ytdlp") / "yt-dlp", "old yt-dlp");
  }
  // What a failed or cancelled install must leave: the old program unchanged, no ".new" folder, no
  // temporary file and a free registration.
  void expect_old_kept() {
    EXPECT_EQ(read_file(binaries("ytdlp") / "yt-dlp"), "old yt-dlp");
    EXPECT_FALSE(fs::exists(binaries("ytdlp.new")));
    EXPECT_FALSE(fs::exists(temp_folder() / "ytdlp_temp"));
    EXPECT_TRUE(state.downloads.empty());
  }
};

struct SizeCase {
  const char* name;
  std::size_t size;
  // Without Content-Length the installer does not know the total in advance, which limits how far
  // its percentage may climb.
  bool announced;  // Content-Length sent
  bool installs;
};

class YtdlpSize : public YtdlpInstall, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(YtdlpSize, InstallsAProgramOfAtLeastFiveMillionBytes) {
  const SizeCase& c = GetParam();
  install_old();
  std::string program = script("echo 2026.01.01", c.size);
  // The checksum list holds the program's true digest, so the size alone decides the outcome. A
  // program of 5,000,000 bytes goes out in pieces of 5,000,000 / 4 + 1 = 1,250,001 bytes: three of
  // those and a last one of 1,249,997, with pauses in which progress can be reported.
  serve_program(program, sha256_of(program),
                FixtureResponse{.without_length = !c.announced, .piece_size = c.size / 4 + 1,
                                .piece_delay = std::chrono::milliseconds(60)});

  auto done = install_ytdlp(state, host, source());

  if (!c.installs) {
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().sentence, "Downloaded file is too small (" + std::to_string(c.size) +
                                " bytes). Expected a multi\u2011MB binary. The release URL may be wrong or the file "
                                "was not found.");
    expect_old_kept();
    return;
  }
  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, "yt-dlp installed successfully");
  EXPECT_EQ(read_file(binaries("ytdlp") / "yt-dlp"), program);
  EXPECT_TRUE(executable(binaries("ytdlp") / "yt-dlp"));
  EXPECT_FALSE(fs::exists(temp_folder() / "ytdlp_temp"));
  // stages() leaves out the byte reports, so the list is complete with two entries: the download
  // is the program itself and no extracting stage is announced.
  EXPECT_EQ(stages("ytdlp"), (std::vector<std::string>{"downloading 0: Connecting to download yt-dlp...",
                                                      "completed 100: yt-dlp installed successfully"}));
  expect_monotone("ytdlp");
  int byte_events = 0;
  for (const Json& event : progress("ytdlp")) {
    if (!event.contains("downloaded")) continue;
    ++byte_events;
    EXPECT_TRUE(event["message"].get<std::string>().starts_with("Downloading yt-dlp... ")) << event.dump();
    // With no total to divide by, the percentage must stay at 90 or below, so that the step to 100
    // is left to completion.
    if (!c.announced) EXPECT_LE(event["percentage"].get<int>(), 90);
  }
  EXPECT_GT(byte_events, 0);
}

// The floor itself installs and one byte less does not, which catches a comparison that is off by
// one. The 3,000-byte case is a common wrong download, a page in place of the program.
INSTANTIATE_TEST_SUITE_P(Sizes, YtdlpSize,
                         ::testing::Values(SizeCase{"ExactlyTheFloor", 5'000'000, true, true},
                                           SizeCase{"FloorWithoutAnnouncedSize", 5'000'000, false, true},
                                           SizeCase{"OneByteShort", 4'999'999, true, false},
                                           SizeCase{"ErrorPage", 3'000, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(YtdlpInstall, ProgramWhoseDigestDiffersIsNeverMovedOrStarted) {
  install_old();
  fs::path mark = work_.path() / "started";
  std::string genuine = script("echo 2026.01.01", 5'000'000);
  // Both programs are filled up to the same 5,000,000 bytes, so the substituted one passes the
  // size floor and the digest is what has to refuse it. If it were started, it would leave the
  // mark.
  std::string substituted = script("touch '" + mark.string() + "'\necho 2026.01.01", 5'000'000);
  serve_program(substituted, sha256_of(genuine));

  auto done = install_ytdlp(state, host, source());

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "Downloaded file does not match the expected checksum.\nExpected: " + sha256_of(genuine) +
                              "\nActual:   " + sha256_of(substituted) +
                              "\nThe file may be corrupt or may have been tampered with.");
  EXPECT_FALSE(fs::exists(mark));
  expect_old_kept();
}

TEST_F(YtdlpInstall, CancelDuringTheDownloadKeepsTheCurrentInstall) {
  install_old();
  std::string program = script("echo 2026.01.01", 5'000'000);
  // serve_program() fills in the body. The answer stalls after 1,000,000 of 5,000,000 bytes, so
  // the file cannot be complete when the cancel comes.
  serve_program(program, sha256_of(program), FixtureResponse{.stall_after = 1'000'000});
  cancel_when_requested("/ytdlp/yt-dlp_linux", "ytdlp");

  auto done = install_ytdlp(state, host, source());

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  expect_old_kept();
}

// ---- ffsubsync ----

class FfsubsyncInstall : public ProgramInstallerTest {
 protected:
  // Serving and pinning use the same bytes. A test that wants a mismatch calls this first and then
  // puts another archive under the same path.
  FfsubsyncSource source(const std::string& archive) {
    return {serve("/ffsubsync/0.5.1/windows-x86_64.zip", archive), "windows-x86_64.zip", "ffsubsync.exe",
            {.pinned = sha256_of(archive), .checksums_url = {}}};
  }
  std::string zip(std::vector<ArchiveMember> members) {
    fs::path path = work_.path() / "windows-x86_64.zip";
    write_archive(path, ArchiveKind::Zip, members);
    return read_file(path);
  }
  // The member is written with a leading "./", which the unpacker has to ignore when it looks for
  // "ffsubsync.exe".
  std::string release_zip(const std::string& program) {
    return zip({file_member("README.md", "readme"), file_member("./ffsubsync.exe", program, 0755)});
  }
  void install_old() {
    fs::create_directories(binaries("ffsubsync"));
    write_file(binaries("ffsubsync") / "ffsubsync", "old ffsubsync");
  }
  void expect_old_kept() {
    EXPECT_EQ(read_file(binaries("ffsubsync") / "ffsubsync"), "old ffsubsync");
    EXPECT_FALSE(fs::exists(binaries("ffsubsync.new")));
    EXPECT_TRUE(fs::is_empty(temp_folder()));
    EXPECT_TRUE(state.downloads.empty());
  }
};

TEST_F(FfsubsyncInstall, InstallsTheProgramOfTheArchiveUnderTheProgramsName) {
  install_old();
  std::string program = script("echo ffsubsync 0.5.1");

  auto done = install_ffsubsync(state, host, source(release_zip(program)));

  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  EXPECT_EQ(*done, "ffsubsync installed successfully");
  // The archive holds ffsubsync.exe and README.md; the install folder gets the program alone,
  // under the name without ".exe".
  EXPECT_EQ(tree_of(binaries("ffsubsync")), std::vector<std::string>{"ffsubsync"});
  EXPECT_EQ(read_file(binaries("ffsubsync") / "ffsubsync"), program);
  EXPECT_EQ(tree_of(temp_folder()), std::vector<std::string>{});
  EXPECT_EQ(stages("ffsubsync"), (std::vector<std::string>{"downloading 0: Connecting to download ffsubsync...",
                                                          "completed 100: ffsubsync installed successfully"}));
  EXPECT_EQ(server.requests().front().path, "/ffsubsync/0.5.1/windows-x86_64.zip");
  expect_monotone("ffsubsync");
}

TEST_F(FfsubsyncInstall, ArchiveWithoutTheProgramKeepsTheCurrentInstall) {
  install_old();

  // The unpacker matches the member's whole name: neither another name nor a sub-folder counts.
  auto done = install_ffsubsync(state, host,
                                source(zip({file_member("ffsubsync", "wrong name"),
                                            file_member("ffsubsync-0.5.1/ffsubsync.exe", "in a folder")})));

  // Getting as far as this sentence takes a fitting digest, which source() has pinned from the
  // very archive it serves.
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "\"ffsubsync.exe\" was not found in the downloaded archive");
  expect_old_kept();
}

TEST_F(FfsubsyncInstall, ArchiveWhoseDigestDiffersIsNeverOpenedOrStarted) {
  install_old();
  fs::path mark = work_.path() / "started";
  auto from = source(release_zip(script("echo ffsubsync 0.5.1")));
  // This has to follow source(), which serves the genuine archive and pins its digest. The other
  // way round, the genuine archive would replace this one and the install would succeed.
  serve("/ffsubsync/0.5.1/windows-x86_64.zip", release_zip(script("touch '" + mark.string() + "'")));

  auto done = install_ffsubsync(state, host, from);

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().sentence.starts_with("Downloaded file does not match the expected checksum.")) << done.error().sentence;
  EXPECT_FALSE(fs::exists(mark));
  expect_old_kept();
}

TEST_F(FfsubsyncInstall, CancelDuringTheDownloadKeepsTheCurrentInstall) {
  install_old();
  std::string archive = release_zip(script("echo ffsubsync 0.5.1", 200'000));
  auto from = source(archive);
  // Takes the place of the route that source() made. Stalling after 100 bytes leaves the download
  // unfinished: the directory at the end of a zip with two members takes more than that by itself.
  server.route("/ffsubsync/0.5.1/windows-x86_64.zip", FixtureResponse{.body = archive, .stall_after = 100});
  cancel_when_requested("/ffsubsync/0.5.1/windows-x86_64.zip", "ffsubsync");

  auto done = install_ffsubsync(state, host, from);

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  expect_old_kept();
}

TEST_F(FfsubsyncInstall, CancelJustAfterTheLastByteEndsWithoutExtracting) {
  install_old();
  std::string archive = release_zip(script("echo ffsubsync 0.5.1"));
  auto from = source(archive);
  // Two pieces: the last byte arrives in one piece, which is reported.
  server.route("/ffsubsync/0.5.1/windows-x86_64.zip",
               FixtureResponse{.body = archive, .piece_size = archive.size() / 2 + 1,
                               .piece_delay = std::chrono::milliseconds(150)});
  // The cancel comes from inside the report whose byte count equals the total. By then the
  // download has nothing left to interrupt, so the installer must look for a cancel once more
  // before it opens the archive.
  host.hook = [this](std::string_view, const Json& payload) {
    if (payload.contains("downloaded") && payload["downloaded"] == payload["total"]) {
      cancel_download(state, "ffsubsync");
    }
  };

  auto done = install_ffsubsync(state, host, from);

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  ASSERT_FALSE(progress("ffsubsync").empty());
  // The full byte count in the last event proves two things: the hook did fire at the end, and no
  // later stage was reported after the cancel.
  EXPECT_EQ(progress("ffsubsync").back()["downloaded"], archive.size()) << "the last byte was not reported";
  expect_old_kept();
}

// ---- MKVToolNix ----

class MkvextractInstall : public ProgramInstallerTest {
 protected:
  // Packing the suite once spares the single tests the work. The data is static because this runs
  // before a fixture object exists. The derived MkvtoolnixFeed suite inherits both functions and
  // so packs its own copy; GoogleTest runs suites one after another, so the shared pointers are
  // deleted before they are set again.
  static void SetUpTestSuite() {
    suite_work_ = new TempDir();
    // The suite as the vendor packs it, with Debian's own mkvextract in a nested folder.
    fs::path path = suite_work_->path() / "suite.7z";
    // The real program is packed, so the machine needs mkvextract in /usr/bin: one test lets the
    // status command read the version of the installed copy.
    write_archive(path, ArchiveKind::SevenZip,
                  {file_member("mkvtoolnix/doc/README.txt", "readme"),
                   file_member("mkvtoolnix/mkvmerge", script("echo mkvmerge"), 0755),
                   file_member("mkvtoolnix/tools/mkvextract", read_file("/usr/bin/mkvextract"), 0755)});
    suite_ = new std::string(read_file(path));
  }
  static void TearDownTestSuite() {
    delete suite_;
    delete suite_work_;
  }

  // The feed, and the archive of each version under "/mkv/{version}/".
  MkvtoolnixSource source(const std::string& digest) const {
    // The version is known once the feed has been read, so the archive's address and its digest
    // are functions of it: "98.1" gives "/mkv/98.1/mkvtoolnix-64-bit-98.1.7z". The first function
    // uses the fixture through `this`, so the source must not outlive it; the digest is copied.
    return {server.url("/mkv/latest-release.xml"),
            [this](std::string_view version) {
              return server.url(fmt::format("/mkv/{}/mkvtoolnix-64-bit-{}.7z", version, version));
            },
            [digest](std::string_view) { return ArchiveDigest{.pinned = digest, .checksums_url = {}}; },
            "mkvextract"};
  }
  void serve_feed(const std::string& version) {
    serve("/mkv/latest-release.xml", "<?xml version=\"1.0\"?>\n<mkvtoolnix-releases><latest-source><version>" +
                                         version + "</version></latest-source></mkvtoolnix-releases>\n");
  }
  void install_old() {
    fs::create_directories(binaries("mkvtoolnix"));
    write_file(binaries("mkvtoolnix") / "mkvextract", "old mkvextract");
  }
  void expect_old_kept() {
    EXPECT_EQ(read_file(binaries("mkvtoolnix") / "mkvextract"), "old mkvextract");
    EXPECT_FALSE(fs::exists(binaries("mkvtoolnix.new")));
    EXPECT_FALSE(fs::exists(temp_folder() / "mkvtoolnix_temp.7z"));
    EXPECT_TRUE(state.downloads.empty());
  }

  static inline TempDir* suite_work_ = nullptr;
  static inline std::string* suite_ = nullptr;
};

// "mkvextract v74.0.0 ('...') 64-bit" gives "74.0.0".
std::string debian_mkvextract_version() {
  ProcessSpec spec;
  spec.program = "/usr/bin/mkvextract";
  spec.args = {"--version"};
  spec.capture_stdout = true;
  std::string out = run_process(spec).stdout_text;
  // In the example above, " v" is found at 10, so the version starts at 12. The next blank is at
  // 18, and the 18 - 12 = 6 characters between them are "74.0.0".
  std::size_t v = out.find(" v") + 2;
  return out.substr(v, out.find(' ', v) - v);
}

TEST_F(MkvextractInstall, InstallsDebiansMkvextractAndTheStatusShowsItsVersion) {
  install_old();
  serve_feed("98.1");
  server.route("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z",
               FixtureResponse{.body = *suite_, .piece_size = suite_->size() / 3 + 1,
                               .piece_delay = std::chrono::milliseconds(120)});

  auto done = install_mkvextract(state, host, source(sha256_of(*suite_)));

  ASSERT_TRUE(done.has_value()) << done.error().sentence;
  // progress() holds byte reports as well as stages, so a higher count than that of stages() means
  // that bytes were reported.
  EXPECT_GT(progress("mkvextract").size(), stages("mkvextract").size()) << "no byte progress";
  EXPECT_EQ(*done, "mkvextract installed successfully");
  // mkvextract lies in the archive's tools folder but lands directly in the install folder,
  // without mkvmerge or the readme.
  EXPECT_EQ(tree_of(binaries("mkvtoolnix")), std::vector<std::string>{"mkvextract"});
  EXPECT_FALSE(fs::exists(temp_folder() / "mkvtoolnix_temp.7z"));
  // Two stages stand at 0 percent, since the feed is read before the archive's version is known.
  EXPECT_EQ(stages("mkvextract"), (std::vector<std::string>{
                                      "downloading 0: Looking up latest MKVToolNix release...",
                                      "downloading 0: Downloading MKVToolNix (98.1)...",
                                      "extracting 95: Extracting mkvextract...",
                                      "completed 100: mkvextract installed successfully"}));
  expect_monotone("mkvextract");

  // The installed file is a copy of the system's program, so the version in the status must equal
  // the one that the system's program prints itself.
  auto lines = run_cli_lines(cli_call(1, "check_all_dependencies_detailed"), folder_.cli_options(&server));
  Json status = cli_answer(lines, 1);
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"]["mkvextract"]["installed"], true);
  EXPECT_EQ(status["ok"]["mkvextract"]["version"], debian_mkvextract_version());
}

TEST_F(MkvextractInstall, ArchiveWithoutMkvextractKeepsTheCurrentInstall) {
  install_old();
  serve_feed("98.1");
  fs::path path = work_.path() / "other.7z";
  write_archive(path, ArchiveKind::SevenZip, {file_member("mkvtoolnix/mkvmerge", "merge", 0755)});
  std::string archive = read_file(path);
  serve("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z", archive);

  // The digest fits this archive, so the failure comes from the search for mkvextract and not from
  // the checksum.
  auto done = install_mkvextract(state, host, source(sha256_of(archive)));

  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().sentence, "mkvextract was not found in the extracted archive. The archive structure may have changed.");
  expect_old_kept();
}

TEST_F(MkvextractInstall, ArchiveWhoseDigestDiffersIsNeverUnpacked) {
  install_old();
  serve_feed("98.1");
  serve("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z", *suite_);

  // The suite is genuine and contains mkvextract, but the digest asked for is 64 times "b", so the
  // comparison is what has to stop this install.
  auto done = install_mkvextract(state, host, source(std::string(64, 'b')));

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().sentence.starts_with("Downloaded file does not match the expected checksum.")) << done.error().sentence;
  // The last stage is still the download, so unpacking was not announced before the digest was
  // compared.
  EXPECT_EQ(stages("mkvextract").back(), "downloading 0: Downloading MKVToolNix (98.1)...");
  expect_old_kept();
}

TEST_F(MkvextractInstall, CancelDuringTheDownloadKeepsTheCurrentInstall) {
  install_old();
  serve_feed("98.1");
  server.route("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z", FixtureResponse{.body = *suite_, .stall_after = 1000});
  cancel_when_requested("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z", "mkvextract");

  auto done = install_mkvextract(state, host, source(sha256_of(*suite_)));

  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().cancelled());
  expect_old_kept();
}

TEST_F(MkvextractInstall, CancelJustAfterTheLastByteEndsWithoutUnpacking) {
  install_old();
  serve_feed("98.1");
  // A small archive in two pieces: its last byte arrives in one piece, which is reported.
  // Unpacked, it would fail for want of mkvextract.
  fs::path path = work_.path() / "small.7z";
  write_archive(path, ArchiveKind::SevenZip, {file_member("mkvtoolnix/mkvmerge", "merge", 0755)});
  std::string archive = read_file(path);
  server.route("/mkv/98.1/mkvtoolnix-64-bit-98.1.7z",
               FixtureResponse{.body = archive, .piece_size = archive.size() / 2 + 1,
                               .piece_delay = std::chrono::milliseconds(150)});
  host.hook = [this](std::string_view, const Json& payload) {
    if (payload.contains("downloaded") && payload["downloaded"] == payload["total"]) {
      cancel_download(state, "mkvextract");
    }
  };

  auto done = install_mkvextract(state, host, source(sha256_of(archive)));

  ASSERT_FALSE(done.has_value());
  // An ignored cancel would still end in an error here, the one about the missing mkvextract. That
  // is why the test asks for the cancelled kind and not just for a failure.
  EXPECT_TRUE(done.error().cancelled());
  ASSERT_FALSE(progress("mkvextract").empty());
  EXPECT_EQ(progress("mkvextract").back()["downloaded"], archive.size()) << "the last byte was not reported";
  EXPECT_EQ(stages("mkvextract").back(), "downloading 0: Downloading MKVToolNix (98.1)...");
  expect_old_kept();
}

// The feed's version decides the archive; a feed that cannot be used gives "97.0".
struct FeedCase {
  const char* name;
  FixtureResponse feed;
  const char* version;
};

FixtureResponse feed_with(const std::string& version_element) {
  return FixtureResponse{.body = "<mkvtoolnix-releases><latest-source>" + version_element +
                                 "</latest-source></mkvtoolnix-releases>"};
}

class MkvtoolnixFeed : public MkvextractInstall, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(MkvtoolnixFeed, ChoosesTheArchiveOfTheFeedsVersion) {
  server.route("/mkv/latest-release.xml", GetParam().feed);
  const std::string version = GetParam().version;

  // No archive is served: the install ends at the download, after naming the version.
  auto done = install_mkvextract(state, host, source(std::string(64, 'b')));

  ASSERT_FALSE(done.has_value());
  // This error belongs to the archive, not to the feed: even where the feed itself answers 404,
  // the install carries on with "97.0".
  EXPECT_TRUE(done.error().sentence.find("server returned 404") != std::string::npos) << done.error().sentence;
  EXPECT_EQ(stages("mkvextract").back(), "downloading 0: Downloading MKVToolNix (" + version + ")...");
  EXPECT_EQ(server.requests().back().path,
            "/mkv/" + version + "/mkvtoolnix-64-bit-" + version + ".7z");
}

// "  98.1  " is trimmed to "98.1". The 404 case carries a good version in its body, so the status
// has to be heeded as well. "v98" and "98.1 beta" show that an unfit version is dropped whole, not
// cut down to its usable part.
INSTANTIATE_TEST_SUITE_P(
    Feeds, MkvtoolnixFeed,
    ::testing::Values(FeedCase{"TrimmedVersion", feed_with("<version>  98.1  </version>"), "98.1"},
                      FeedCase{"NotFound", fixture_status(404, "<version>98.1</version>"), "97.0"},
                      FeedCase{"NoVersionElement", feed_with("<release>98.1</release>"), "97.0"},
                      FeedCase{"LeadingV", feed_with("<version>v98</version>"), "97.0"},
                      FeedCase{"BlankInside", feed_with("<version>98.1 beta</version>"), "97.0"},
                      FeedCase{"SeventeenCharacters", feed_with("<version>98.1.1.1.1.1.1.1.1</version>"), "97.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Linux ----

// Where the source publishes no build for Linux, the command says so before anything is fetched.
TEST(LinuxBuilds, ToolsWithoutALinuxBuildAnswerHowToPutOneInPlace) {
  // The sources have no value for Linux, which leaves the command nothing to fetch.
  EXPECT_FALSE(ffsubsync_source(make_endpoints(std::nullopt), ReleasePlatform::Linux).has_value());
  EXPECT_FALSE(mkvtoolnix_source(make_endpoints(std::nullopt), ReleasePlatform::Linux).has_value());
  // Just the address is composed here and no request is made, so nothing has to listen on that
  // port. The given base is used for both platforms, and the platform decides the file name at the
  // end.
  EXPECT_EQ(ytdlp_source(make_endpoints("http://127.0.0.1:9"), ReleasePlatform::Linux).url,
            "http://127.0.0.1:9/ytdlp-latest/yt-dlp_linux");
  EXPECT_EQ(ytdlp_source(make_endpoints("http://127.0.0.1:9"), ReleasePlatform::Windows).url,
            "http://127.0.0.1:9/ytdlp-latest/yt-dlp.exe");
}

}  // namespace
}  // namespace quillora::testing
