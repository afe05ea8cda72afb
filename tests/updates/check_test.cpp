// The update check against a loopback server standing in for the release API, the FFmpeg
// build site and the MKVToolNix feed, with install folders built by the tests and a clock
// the tests move.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "core/json.h"
#include "dependencies.h"
#include "testsupport/fixture_server.h"
#include "testsupport/temp_dir.h"
#include "updates.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using quillora::testing::FixtureResponse;
using quillora::testing::FixtureServer;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// The loopback server is never reached through a proxy of the environment.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  // The constant exists for its initialiser: at namespace scope it runs before the tests, so the
  // clients made in them already see both spellings of the variable. The 1 passed to setenv
  // replaces a value set outside.
  return true;
}();

// Routes are registered under these exact strings, which are what the lookups ask for once
// make_endpoints has been given the server's address. The whisper.cpp path includes its query, so
// a change of page size has to be made here too.
constexpr std::string_view kYtdlpPath = "/release-api/repos/yt-dlp/yt-dlp/releases/latest";
constexpr std::string_view kFfmpegPath = "/ffmpeg-build-site/ffmpeg/builds/release-version";
constexpr std::string_view kFeedPath = "/mkvtoolnix/latest-release.xml";
constexpr std::string_view kWhisperPath = "/release-api/repos/ggml-org/whisper.cpp/releases?per_page=30";

constexpr std::uint64_t kStart = 1'800'000'000;  // seconds since the epoch

FixtureResponse body(std::string text) {
  FixtureResponse response;
  response.body = std::move(text);
  return response;
}

// A release-list entry with one asset per name.
Json release(std::string tag, std::vector<std::string> assets, bool prerelease = false, bool draft = false) {
  Json list = Json::array();
  for (const auto& name : assets) {
    // Each inner pair starting with a string becomes a member, so the braces build an object, not
    // an array. The .invalid domain is reserved and never resolves, so nothing can be downloaded
    // by accident.
    list.push_back({{"name", name}, {"browser_download_url", "https://example.invalid/" + name}});
  }
  return {{"tag_name", tag}, {"draft", draft}, {"prerelease", prerelease}, {"assets", list}};
}

// A test first arranges the disk and the routes, then runs check, which hands the folders, clock,
// endpoints and timeout to check_for_updates, and last reads the answer, the stored cache and the
// server's request log. Each test gets a new fixture, so the request log starts empty.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads now at each call, so a test moves time by assigning to now; setup needs no change.
    setup.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); };
    setup.sources = update_sources(make_endpoints(server.url("")));
    setup.request_timeout = 10s;
  }

  fs::path app() const { return folder.data(); }
  fs::path binaries() const { return app() / "binaries"; }

  void install(const std::string& folder_and_program) { write_file(binaries() / folder_and_program, "program"); }
  // No variant means no variant.txt, which leaves the build of the installed whisper.cpp unknown.
  void install_whisper(const std::optional<std::string>& variant) {
    install("whisper/main");
    if (variant) write_file(binaries() / "whisper/variant.txt", *variant);
  }

  // Every looked-up tool installed and every source answering.
  void install_all_and_serve() {
    install("ytdlp/yt-dlp");
    install("ffmpeg/ffmpeg");
    install("ffmpeg/ffprobe");
    install("mkvtoolnix/mkvextract");
    install_whisper("cuda");
    serve_all();
  }
  // The answers carry stray spaces and a line end: " 2025.09.26 " has to be stored as
  // "2025.09.26". The feed is a mere beginning without its closing tags, so finding the version
  // must not depend on well-formed XML.
  void serve_all() {
    server.route(std::string(kYtdlpPath), body(R"({"tag_name":" 2025.09.26 ","name":"yt-dlp 2025.09.26"})"));
    server.route(std::string(kFfmpegPath), body("8.0\n"));
    server.route(std::string(kFeedPath), body("<mkvtoolnix-releases><latest-source><version> 97.0 </version>"));
    Json list = Json::array({release("v1.8.1", {"whisper-bin-x64.zip", "whisper-cublas-11.8.0-bin-x64.zip"})});
    server.route(std::string(kWhisperPath), body(list.dump()));
  }

  // Uses the program's own JSON form of the cache, so a change of format needs no change here. The
  // folder is created first because a test may call this before anything is installed.
  void write_cache(const UpdateCache& cache) {
    fs::create_directories(app());
    write_file(app() / "update_cache.json", json_text(update_cache_json(cache)));
  }

  // A failed check records a test failure and goes on with an empty answer, so later expectations
  // still run. error() is evaluated only when the expectation fails, since a successful answer
  // holds no error to read.
  UpdateCheck check(bool force) {
    auto answer = check_for_updates(folder.folders(), force, setup);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(UpdateCheck{});
  }

  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    // Lookups run at the same time, so their requests arrive in no fixed order.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  testing::TempAppFolder folder;
  FixtureServer server;
  UpdateCheckSetup setup;
  std::uint64_t now = kStart;
};

TEST_F(UpdateCheckTest, LooksUpEveryInstalledToolAndStoresWhatItFinds) {
  install_all_and_serve();

  UpdateCheck answer = check(false);

  EXPECT_EQ(answer.checked_at, kStart);
  EXPECT_THAT(answer.failed, IsEmpty());
  // Read back from disk, because the answer carries no versions. The whisper.cpp key includes the
  // installed build, "cuda" giving "whisper-cuda".
  UpdateCache cache = load_update_cache(folder.folders());
  EXPECT_EQ(cache.checked_at, kStart);
  EXPECT_EQ(cache.latest, (LatestVersions{{"ytdlp", "2025.09.26"},
                                          {"ffmpeg", "8.0"},
                                          {"mkvextract", "97.0"},
                                          {"whisper-cuda", "v1.8.1"}}));
  // ffprobe shares FFmpeg's release: one request per source.
  EXPECT_EQ(requested_paths().size(), 4u);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("User-Agent"), "QuilloraApp/1.0") << request.path;
  }
}

// Programs found on PATH are the system's: the check never looks them up, and a whisper.cpp
// CPU install is the build shipped with the program, updated with it.
TEST_F(UpdateCheckTest, ProgramsOfTheSystemAndTheShippedWhisperBuildAreNotLookedUp) {
  ScopedEnv env;
  fs::path system_bin = folder.root() / "system-bin";
  for (const char* program : {"ffmpeg", "ffprobe", "yt-dlp", "mkvextract"}) {
    write_file(system_bin / program, "#!/bin/sh\nexit 0\n");
    fs::permissions(system_bin / program, fs::perms::owner_all);
  }
  // Replaces PATH instead of adding to it, so tools installed on the machine cannot be found.
  env.set("PATH", system_bin.string());
  install_whisper("cpu");
  serve_all();

  // Forced, so a fresh cache cannot be the reason for the missing requests.
  UpdateCheck answer = check(true);

  EXPECT_THAT(answer.failed, IsEmpty());
  EXPECT_THAT(requested_paths(), IsEmpty());
  EXPECT_EQ(list_update_candidates(binaries()).size(), 1u);  // whisper.cpp alone, pinned
}

TEST_F(UpdateCheckTest, SecondCheckWithinTwelveHoursMakesNoRequest) {
  install_all_and_serve();
  check(false);
  const std::size_t first = server.requests().size();

  now = kStart + kUpdateCacheSeconds - 60;  // 11 h 59 min later
  UpdateCheck answer = check(false);

  // The answer gives the time of the lookup, not of the call that read the cache.
  EXPECT_EQ(answer.checked_at, kStart);
  EXPECT_THAT(answer.failed, IsEmpty());
  EXPECT_EQ(server.requests().size(), first);
}

TEST_F(UpdateCheckTest, ForcedCheckLooksUpInsideTwelveHours) {
  install_all_and_serve();
  check(false);
  const std::size_t first = server.requests().size();

  now = kStart + 30;
  UpdateCheck answer = check(true);

  // The forced check moves the stamp as well, which starts the twelve hours anew.
  EXPECT_EQ(answer.checked_at, kStart + 30);
  EXPECT_EQ(server.requests().size(), 2 * first);
}

struct AgeCase {
  const char* name;
  std::int64_t checked_at_offset;  // from now; positive: in the future
  bool looks_up;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CacheAge : public UpdateCheckTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(CacheAge, DecidesWhetherTheLookupsRun) {
  install("ffmpeg/ffmpeg");
  serve_all();
  // The sum is taken in signed numbers so that a negative offset subtracts: 1800000000 - 43200
  // gives 1799956800, which is then stored as unsigned.
  write_cache({static_cast<std::uint64_t>(static_cast<std::int64_t>(kStart) + GetParam().checked_at_offset),
               {{"ffmpeg", "7.0"}}});

  check(false);

  // FFmpeg is the only tool installed, so one request means that the lookups ran and none that the
  // cache was used.
  EXPECT_EQ(server.requests().size(), GetParam().looks_up ? 1u : 0u);
}

// The limit itself counts as old: at 43199 seconds the cache is still used, at 43200 it is not. A
// time in the future is not fresh either, so a clock that was set back does not hold off the next
// check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheAge,
    ::testing::Values(AgeCase{"ThirtySecondsAgo", -30, false}, AgeCase{"JustNow", 0, false},
                      AgeCase{"OneSecondShortOfTwelveHours", -43'199, false},
                      AgeCase{"ExactlyTwelveHours", -43'200, true}, AgeCase{"ADayAgo", -86'400, true},
                      AgeCase{"OneHourInTheFuture", 3'600, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, NeverCheckedCacheAlwaysLooksUp) {
  install("ffmpeg/ffmpeg");
  serve_all();
  // Zero stands for never checked; the JSON answer turns it into null.
  write_cache({0, {}});
  check(false);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateCheckTest, DamagedCacheFileCountsAsEmptyAndIsRewritten) {
  install("ffmpeg/ffmpeg");
  serve_all();
  fs::create_directories(app());
  // Cut off after the key, so it cannot be parsed. The check must neither fail nor keep the broken
  // text.
  write_file(app() / "update_cache.json", "{\"checked_at\": ");

  UpdateCheck answer = check(false);

  EXPECT_EQ(answer.checked_at, kStart);
  EXPECT_EQ(quillora::testing::read_file(app() / "update_cache.json"),
            R"({"checked_at":1800000000,"latest":{"ffmpeg":"8.0"}})");
}

TEST_F(UpdateCheckTest, EveryLookupFailingStillAnswersWithWhatIsKnown) {
  install("ytdlp/yt-dlp");
  install("ffmpeg/ffmpeg");
  install("ffmpeg/ffprobe");
  // A day old, so an unforced check looks up, and filled, so a loss of known versions would show.
  write_cache({kStart - 86'400, {{"ytdlp", "2024.01.01"}, {"ffmpeg", "7.0"}}});
  server.route(std::string(kYtdlpPath), testing::fixture_status(503));
  server.route(std::string(kFfmpegPath), testing::fixture_status(404));

  ::testing::internal::CaptureStderr();
  // The capture has to enclose the check, since the reasons for failed lookups go to stderr and
  // the answer lists only the keys.
  UpdateCheck answer = check(false);
  std::string log = ::testing::internal::GetCapturedStderr();

  // With no lookup successful, the old time and the old versions both stay.
  EXPECT_EQ(answer.checked_at, kStart - 86'400);
  EXPECT_THAT(answer.failed, ElementsAre("ffmpeg", "ytdlp"));  // tool-table order
  EXPECT_THAT(log, HasSubstr("[updates] Could not look up ytdlp: server returned 503 Service Unavailable\n"));
  EXPECT_THAT(log, HasSubstr("[updates] Could not look up ffmpeg: server returned 404 Not Found\n"));
  UpdateCache cache = load_update_cache(folder.folders());
  EXPECT_EQ(cache.checked_at, kStart - 86'400);
  EXPECT_EQ(cache.latest, (LatestVersions{{"ytdlp", "2024.01.01"}, {"ffmpeg", "7.0"}}));

  // Nothing counted, so the next unforced call looks up again.
  now += 60;
  check(false);
  // Two sources asked twice make four requests; ffprobe adds none.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(UpdateCheckTest, UnreachableServicesOnAFirstCheckAnswerNull) {
  install("ytdlp/yt-dlp");
  install("ffmpeg/ffmpeg");
  // A port on which nothing listens: the server is made and dropped at once.
  std::string closed = FixtureServer().url("");
  setup.sources = update_sources(make_endpoints(closed));

  auto answer = check_for_updates(folder.folders(), false, setup);

  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Without an earlier cache there is no time to fall back on, so checked_at is null although the
  // call itself succeeds.
  EXPECT_EQ(json_text(update_check_json(*answer)), R"({"checked_at":null,"failed":["ffmpeg","ytdlp"]})");
}

TEST_F(UpdateCheckTest, EndpointThatNeverAnswersIsCutOffByTheTimeLimit) {
  install_all_and_serve();
  FixtureResponse silent = body("8.0");
  silent.stall_after = 0;  // the head, then silence
  // Replaces the route from serve_all, so it must come after install_all_and_serve.
  server.route(std::string(kFfmpegPath), silent);
  // Has to be set before the check, which passes setup on. The bound of 5 s below leaves room for
  // a slow machine but stays under the fixture's usual 10 s, so a time limit that was ignored
  // would be noticed.
  setup.request_timeout = 500ms;

  auto started = std::chrono::steady_clock::now();
  UpdateCheck answer = check(false);
  auto took = std::chrono::steady_clock::now() - started;

  EXPECT_LT(took, 5s);
  EXPECT_THAT(answer.failed, ElementsAre("ffmpeg"));
  // The other three sources answered, which is enough to count as a check; FFmpeg merely gets no
  // entry.
  EXPECT_EQ(answer.checked_at, kStart);
  UpdateCache cache = load_update_cache(folder.folders());
  EXPECT_EQ(cache.latest.count("ffmpeg"), 0u);
  EXPECT_EQ(cache.latest.at("ytdlp"), "2025.09.26");
}

TEST_F(UpdateCheckTest, LookupsRunAtTheSameTime) {
  install("ytdlp/yt-dlp");
  install("ffmpeg/ffmpeg");
  serve_all();
  // yt-dlp's answer waits until FFmpeg's request has arrived too, which only happens when
  // the lookups do not wait for each other.
  server.route(std::string(kYtdlpPath), [this](const testing::FixtureRequest&) {
    // Blocks until two requests are in, or gives up after 5 s. In the second case the tag contains
    // spaces, which the lookup rejects, so yt-dlp would turn up in failed. The wait is shorter
    // than the 10 s timeout, so the client does not give up first.
    bool both = server.wait_for_requests(2, 5s);
    return body(both ? R"({"tag_name":"2025.09.26"})" : R"({"tag_name":"one at a time"})");
  });

  UpdateCheck answer = check(false);

  EXPECT_THAT(answer.failed, IsEmpty());
  EXPECT_EQ(load_update_cache(folder.folders()).latest.at("ytdlp"), "2025.09.26");
}

TEST_F(UpdateCheckTest, NoToolInstalledCountsWithoutRequests) {
  write_cache({kStart - 86'400, {{"ytdlp", "2024.01.01"}}});

  UpdateCheck answer = check(false);

  // With no lookup there is no failure, so the check counts and the time moves on. The yt-dlp
  // entry stays although the program is not installed.
  EXPECT_EQ(answer.checked_at, kStart);
  EXPECT_THAT(answer.failed, IsEmpty());
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_EQ(load_update_cache(folder.folders()).latest, (LatestVersions{{"ytdlp", "2024.01.01"}}));
}

TEST_F(UpdateCheckTest, VulkanWhisperIsNotLookedUpAndLosesItsEntry) {
  install_whisper("vulkan");
  write_cache({kStart - 86'400, {{"whisper-vulkan", "v1.0"}, {"ffmpeg", "7.0"}}});

  UpdateCheck answer = check(false);

  EXPECT_EQ(answer.checked_at, kStart);
  EXPECT_THAT(server.requests(), IsEmpty());
  // The Vulkan build has no lookup, so its old entry is dropped; FFmpeg is not installed, was not
  // looked up and keeps its entry.
  EXPECT_EQ(load_update_cache(folder.folders()).latest, (LatestVersions{{"ffmpeg", "7.0"}}));
}

TEST_F(UpdateCheckTest, WhisperOfUnknownBuildFailsWithoutRequest) {
  install_whisper(std::nullopt);

  ::testing::internal::CaptureStderr();
  UpdateCheck answer = check(false);
  std::string log = ::testing::internal::GetCapturedStderr();

  // The key has no build suffix because there is no build to name. As the only lookup failed and
  // no cache existed, the time below stays at zero.
  EXPECT_THAT(answer.failed, ElementsAre("whisper"));
  EXPECT_EQ(answer.checked_at, 0u);
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(log, HasSubstr("[updates] Could not look up whisper: The installed Whisper build is unknown\n"));
}

TEST_F(UpdateCheckTest, UnknownAppDataFolderFails) {
  // Default folders know no data directory, so the call itself fails instead of listing tools in
  // failed.
  auto answer = check_for_updates(AppFolders(), true, setup);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Failed to get app data directory");
}

// --- one tool's lookup ------------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::string id;
  std::optional<std::string> variant;
  std::string path;
  FixtureResponse response;
  // The text holds the version on Version, the reason on Failed and nothing on NoVersion; the key
  // is filled in each case.
  VersionLookup expected;
};

class ToolLookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  FixtureServer server;
};

TEST_P(ToolLookup, ReadsTheAnswerOfItsSource) {
  const LookupCase& c = GetParam();
  // Cases that expect NoVersion serve an answer too: the CPU build is offered v9.9.9, which would
  // turn up as a version if the lookup were made.
  server.route(c.path, c.response);
  HttpClient client(HttpClientSettings{.timeout = 10s});
  VersionLookup lookup =
      latest_tool_version({c.id, c.variant}, client, update_sources(make_endpoints(server.url(""))));
  EXPECT_EQ(lookup.key, c.expected.key);
  EXPECT_EQ(lookup.outcome, c.expected.outcome);
  EXPECT_EQ(lookup.text, c.expected.text);
}

using Outcome = VersionLookup::Outcome;

std::string releases(std::initializer_list<Json> entries) {
  // Starts from an explicit array, so that a single release also gives a list of one entry.
  Json list = Json::array();
  for (const Json& entry : entries) list.push_back(entry);
  return list.dump();
}

FixtureResponse with_status(int status, std::string text = "") {
  FixtureResponse response = body(std::move(text));
  response.status = status;
  return response;
}

// Tags are trimmed at both ends but may hold no space inside, and 33 characters are too many. For
// whisper.cpp a final release wins over a prerelease listed before it, a prerelease is taken when
// no final release has a matching asset, and a draft is passed over even when alone. A cuda build
// matches the 11.8.0 archive and not the 12.4.0 one. The 204 answer has an empty body, so it fails
// as an unreadable feed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLookup,
    ::testing::Values(
        LookupCase{"YtdlpTagTrimmed", "ytdlp", std::nullopt, std::string(kYtdlpPath),
                   body(R"({"tag_name":"  2025.09.26\n"})"), {"ytdlp", Outcome::Version, "2025.09.26"}},
        LookupCase{"YtdlpTagWithSpaceInside", "ytdlp", std::nullopt, std::string(kYtdlpPath),
                   body(R"({"tag_name":"2025 09 26"})"),
                   {"ytdlp", Outcome::Failed, "yt-dlp's latest release has an unreadable name"}},
        LookupCase{"YtdlpTagOfThirtyThreeCharacters", "ytdlp", std::nullopt, std::string(kYtdlpPath),
                   body(R"({"tag_name":")" + std::string(33, '1') + "\"}"),
                   {"ytdlp", Outcome::Failed, "yt-dlp's latest release has an unreadable name"}},
        LookupCase{"YtdlpAnswerWithRepeatedTag", "ytdlp", std::nullopt, std::string(kYtdlpPath),
                   body(R"({"tag_name":"1","tag_name":"2"})"),
                   {"ytdlp", Outcome::Failed, "duplicate field `tag_name`"}},
        LookupCase{"FfmpegVersionWithLineBreak", "ffmpeg", std::nullopt, std::string(kFfmpegPath), body("8.0.1\r\n"),
                   {"ffmpeg", Outcome::Version, "8.0.1"}},
        LookupCase{"FfmpegPageInsteadOfVersion", "ffmpeg", std::nullopt, std::string(kFfmpegPath),
                   body("<html>moved</html>"), {"ffmpeg", Outcome::Failed, "FFmpeg's latest version could not be read"}},
        LookupCase{"FfmpegRefused", "ffmpeg", std::nullopt, std::string(kFfmpegPath), with_status(429),
                   {"ffmpeg", Outcome::Failed, "server returned 429 Too Many Requests"}},
        LookupCase{"FeedVersion", "mkvextract", std::nullopt, std::string(kFeedPath),
                   body("<?xml version=\"1.0\"?><version>97.0</version>"), {"mkvextract", Outcome::Version, "97.0"}},
        LookupCase{"FeedBetaVersion", "mkvextract", std::nullopt, std::string(kFeedPath),
                   body("<version>97.0-beta</version>"),
                   {"mkvextract", Outcome::Failed, "MKVToolNix's release feed could not be read"}},
        LookupCase{"FeedWithNoContentStatus", "mkvextract", std::nullopt, std::string(kFeedPath),
                   with_status(204), {"mkvextract", Outcome::Failed, "MKVToolNix's release feed could not be read"}},
        LookupCase{"FeedMissing", "mkvextract", std::nullopt, std::string(kFeedPath), with_status(404),
                   {"mkvextract", Outcome::Failed, "MKVToolNix's release feed could not be read"}},
        LookupCase{"WhisperFinalReleaseBeforeNewerPrerelease", "whisper", "cuda", std::string(kWhisperPath),
                   body(releases({release("v1.9.0-rc", {"whisper-cublas-11.8.0-bin-x64.zip"}, true),
                                  release("v1.8.1", {"whisper-cublas-11.8.0-bin-x64.zip"})})),
                   {"whisper-cuda", Outcome::Version, "v1.8.1"}},
        LookupCase{"WhisperPrereleaseWhenOnlyItMatches", "whisper", "cuda", std::string(kWhisperPath),
                   body(releases({release("v1.9.0-rc", {"whisper-cublas-11.8.0-bin-x64.zip"}, true),
                                  release("v1.8.1", {"whisper-cublas-12.4.0-bin-x64.zip"})})),
                   {"whisper-cuda", Outcome::Version, "v1.9.0-rc"}},
        LookupCase{"WhisperDraftNeverTaken", "whisper", "cuda", std::string(kWhisperPath),
                   body(releases({release("v2.0.0", {"whisper-cublas-11.8.0-bin-x64.zip"}, false, true)})),
                   {"whisper-cuda", Outcome::Failed,
                    "Could not find a cuda whisper.cpp Windows ZIP in the recent GitHub releases."}},
        LookupCase{"WhisperRefused", "whisper", "cuda", std::string(kWhisperPath), with_status(403, "rate limited"),
                   {"whisper-cuda", Outcome::Failed,
                    "GitHub refused the release lookup (try again later): server returned 403 Forbidden"}},
        LookupCase{"WhisperListWithoutAssets", "whisper", "cuda", std::string(kWhisperPath),
                   body(R"([{"tag_name":"v1"}])"),
                   {"whisper-cuda", Outcome::Failed, "Failed to parse GitHub releases response: missing field `assets`"}},
        // On Linux the CPU build is the one shipped with the program, pinned to its release.
        LookupCase{"WhisperCpuIsTheShippedBuild", "whisper", "cpu", std::string(kWhisperPath),
                   body(releases({release("v9.9.9", {"whisper-bin-x64.zip"})})),
                   {"whisper-cpu", Outcome::NoVersion, ""}},
        LookupCase{"WhisperVulkanHasNoLookup", "whisper", "vulkan", std::string(kWhisperPath), body("[]"),
                   {"whisper-vulkan", Outcome::NoVersion, ""}},
        LookupCase{"PinnedToolHasNoLookup", "ffsubsync", std::nullopt, "/", body(""),
                   {"ffsubsync", Outcome::NoVersion, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolLookupFailures, UnreachableReleaseListIsAQueryFailure) {
  std::string closed = FixtureServer().url("");
  HttpClient client(HttpClientSettings{.timeout = 10s});
  VersionLookup lookup = latest_tool_version({"whisper", "cuda"}, client, update_sources(make_endpoints(closed)));
  EXPECT_EQ(lookup.outcome, Outcome::Failed);
  // Only the start is compared, as the rest describes the connection error and can differ between
  // systems.
  EXPECT_THAT(lookup.text, ::testing::StartsWith("Failed to query GitHub releases: "));
}

TEST(ToolLookupFailures, ReleaseListCutOffMidwayIsAParseFailure) {
  FixtureServer server;
  // The text is complete JSON, so the failure can only come from the length that is not reached.
  FixtureResponse broken = body(R"([{"tag_name":"v1","assets":[]}])");
  broken.content_length = 500;  // promises more than it sends
  server.route(std::string(kWhisperPath), broken);
  HttpClient client(HttpClientSettings{.timeout = 10s});
  VersionLookup lookup =
      latest_tool_version({"whisper", "cuda"}, client, update_sources(make_endpoints(server.url(""))));
  EXPECT_EQ(lookup.outcome, Outcome::Failed);
  EXPECT_THAT(lookup.text, ::testing::StartsWith("Failed to parse GitHub releases response: "));
}

}  // namespace
}  // namespace quillora
