/*
 * Runs the downloader against a loopback HTTP server and checks what it answers, what it leaves on
 * disk and which progress events it sends. The shared fixture holds the server, a recording host,
 * a temporary folder and a client, and builds requests that each carry a fresh cancel token. A
 * table covers byte counts and error sentences; the later groups cover the user agent, progress,
 * cancelling, stalls and lists of files under one registration. Piece sizes, delays and stalls set
 * on the responses give the timed tests their rhythm.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "download.h"
#include "testsupport/fixture_server.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FixtureResponse;
using testing::FixtureServer;

// The loopback server is never reached through a proxy of the environment.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  // Set before main, so the environment already holds both names when the first client is built or
  // a server thread starts.
  return true;
}();

constexpr std::uint64_t kMiB = 1'048'576;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The letters a to w repeat every 23 bytes: byte 22 is 'w' and byte 23 is 'a' again. As 23
  // divides no power of two or of ten, a block of such a size that is lost or misplaced changes
  // the text.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// Uses the program's own Sha256, so the digest cases show how a download compares and reports
// digests, not that the hash itself is right.
std::string sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

FixtureResponse body_response(std::string body) {
  FixtureResponse response;
  response.body = std::move(body);
  return response;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The destination is the same for each call within a test, so a second download would replace
  // the first. The token is new each time: to cancel, a test has to wake the one in the request it
  // passed on.
  DownloadRequest request_for(std::string path) {
    DownloadRequest request;
    request.url = server.url(path);
    request.destination = dir / "download.part";
    request.dependency = "ffmpeg";
    request.cancel = make_cancel_token();
    return request;
  }

  // Filters by name, so other events that reach the host do not disturb the counts.
  std::vector<testing::HostRecord> progress_events() const {
    std::vector<testing::HostRecord> result;
    for (auto& record : host.events()) {
      if (record.event == "download-progress") result.push_back(record);
    }
    return result;
  }

  // Members are destroyed in reverse order, so the client goes first and the server last.
  FixtureServer server;
  testing::RecordingHost host;
  testing::TempDir dir;
  HttpClient client = *build_http_client();
};

// ---- outcomes ------------------------------------------------------------------

struct OutcomeCase {
  const char* label;
  std::function<void(FixtureServer&)> serve;  // routes "/file"
  std::uint64_t size_limit = kDownloadSizeLimit;
  std::function<std::string()> expected_sha256;  // none: no check
  // Success: the bytes written. Failure: the sentence (or its opening when `opening`).
  std::optional<std::uint64_t> bytes;
  // Not looked at when `bytes` is set.
  std::string error;
  bool opening = false;
  // True where the transfer broke off after the file was created. False where the request was
  // refused before that, or where the checksum did not match.
  bool file_left = false;  // after a failure
};

class DownloadOutcome : public DownloadTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DownloadOutcome, AnswersBytesOrItsSentence) {
  const auto& c = GetParam();
  // The table exists before any fixture does, so each case brings a function that sets up its
  // route on this test's own server.
  c.serve(server);
  DownloadRequest request = request_for("/file");
  request.size_limit = c.size_limit;
  // Digests match whatever their case. In the mismatch sentence the expected one appears as it was
  // given, here in upper case, and the actual one as finish_hex writes it. The first 63 characters
  // of the right digest are still a mismatch.
  if (c.expected_sha256) request.expected_sha256 = c.expected_sha256();

  auto result = download_to_file(client, host, request);
  // Zero is a valid count, as the empty body shows, so the empty optional and not 0 marks a
  // failure.
  if (c.bytes) {
    ASSERT_TRUE(result.has_value()) << result.error().sentence;
    EXPECT_EQ(*result, *c.bytes);
    EXPECT_EQ(fs::file_size(request.destination), *c.bytes);
  } else {
    // The message is built only when the assertion fails, and then `result` does hold a value.
    ASSERT_FALSE(result.has_value()) << "wrote " << *result;
    if (c.opening) {
      EXPECT_TRUE(result.error().sentence.starts_with(c.error)) << result.error().sentence;
    } else {
      EXPECT_EQ(result.error().sentence, c.error);
    }
    // Checked after failures alone, since the success branch has already read the file's size.
    EXPECT_EQ(fs::exists(request.destination), c.file_left);
  }
  for (const auto& event : progress_events()) EXPECT_LE(event.payload["percentage"].get<int>(), 100);
}

const std::string kBody = pattern(100'000);

// Each case lists label, route, size limit, digest, bytes and error; the trailing flags are
// `opening` and then `file_left`. Sizes in the sentences are cut to whole units of 1,048,576
// bytes, so 2,097,153 bytes against a limit of 2,097,152 reads as 2 MB against 2 MB.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadOutcome,
    ::testing::Values(
        OutcomeCase{"known_length", [](FixtureServer& s) { s.route("/file", body_response(kBody)); }, kDownloadSizeLimit,
                    nullptr, kBody.size(), ""},
        OutcomeCase{"unknown_length",
                    [](FixtureServer& s) {
                      auto response = body_response(kBody);
                      // With no announced length, the count can come only from the bytes that
                      // arrive.
                      response.without_length = true;
                      s.route("/file", response);
                    },
                    kDownloadSizeLimit, nullptr, kBody.size(), ""},
        OutcomeCase{"empty_body", [](FixtureServer& s) { s.route("/file", body_response("")); }, kDownloadSizeLimit,
                    nullptr, 0, ""},
        OutcomeCase{"not_found", [](FixtureServer& s) { s.route("/file", testing::fixture_status(404, "gone")); },
                    kDownloadSizeLimit, nullptr, std::nullopt,
                    "Download failed: server returned 404 Not Found. The file may not exist at the release URL."},
        OutcomeCase{"unavailable", [](FixtureServer& s) { s.route("/file", testing::fixture_status(503)); },
                    kDownloadSizeLimit, nullptr, std::nullopt,
                    "Download failed: server returned 503 Service Unavailable. The file may not exist at the "
                    "release URL."},
        OutcomeCase{"code_without_standard_reason",
                    [](FixtureServer& s) {
                      auto response = testing::fixture_status(599);
                      // The sentence takes its reason from the code and not from the server's
                      // wording. For 599 there is none, which leaves the blank before the full
                      // stop.
                      response.reason = "Made Up";
                      s.route("/file", response);
                    },
                    kDownloadSizeLimit, nullptr, std::nullopt,
                    "Download failed: server returned 599 . The file may not exist at the release URL."},
        OutcomeCase{"ten_redirects_followed",
                    [](FixtureServer& s) { s.redirect_chain("/file", 10, body_response(kBody)); }, kDownloadSizeLimit,
                    nullptr, kBody.size(), ""},
        OutcomeCase{"eleven_redirects_refused",
                    [](FixtureServer& s) { s.redirect_chain("/file", 11, body_response(kBody)); },
                    kDownloadSizeLimit, nullptr, std::nullopt, "Download failed: Maximum (10) redirects followed"},
        OutcomeCase{"redirect_to_other_protocol_refused",
                    [](FixtureServer& s) { s.route("/file", testing::fixture_redirect("file:///etc/passwd")); },
                    kDownloadSizeLimit, nullptr, std::nullopt, "Download failed: ", true},
        OutcomeCase{"announced_at_limit",
                    [](FixtureServer& s) { s.route("/file", body_response(pattern(2 * kMiB))); }, 2 * kMiB, nullptr,
                    2 * kMiB, ""},
        OutcomeCase{"announced_one_over_limit",
                    [](FixtureServer& s) { s.route("/file", body_response(pattern(2 * kMiB + 1))); }, 2 * kMiB,
                    nullptr, std::nullopt, "Download too large (2 MB). Maximum allowed is 2 MB."},
        OutcomeCase{"unannounced_at_limit",
                    [](FixtureServer& s) {
                      // The limit is inclusive here too: 2,097,152 bytes arrive, and the last of
                      // them must not trip the running count.
                      auto response = body_response(pattern(2 * kMiB));
                      response.without_length = true;
                      s.route("/file", response);
                    },
                    2 * kMiB, nullptr, 2 * kMiB, ""},
        OutcomeCase{"unannounced_grows_past_limit",
                    [](FixtureServer& s) {
                      // Without a length the excess shows only while the body arrives. By then the
                      // file exists, so it stays after the failure, whereas an announced excess is
                      // refused before the file is created.
                      auto response = body_response(pattern(2 * kMiB + 1));
                      response.without_length = true;
                      s.route("/file", response);
                    },
                    2 * kMiB, nullptr, std::nullopt, "Download size exceeds maximum (2 MB).", false, true},
        OutcomeCase{"announced_one_over_4096_MB",
                    [](FixtureServer& s) {
                      auto response = body_response("abc");
                      // Just the header claims the size; the body is three bytes. That tests the
                      // 4,294,967,296-byte limit without sending so much.
                      response.content_length = kDownloadSizeLimit + 1;
                      s.route("/file", response);
                    },
                    kDownloadSizeLimit, nullptr, std::nullopt,
                    "Download too large (4096 MB). Maximum allowed is 4096 MB."},
        OutcomeCase{"announced_exactly_4096_MB_is_accepted",
                    [](FixtureServer& s) {
                      auto response = body_response("abc");
                      // The failure further on proves that the limit check let the size through:
                      // 4,294,967,296 announced less 3 sent leaves the 4,294,967,293 bytes in the
                      // expected text.
                      response.content_length = kDownloadSizeLimit;
                      s.route("/file", response);
                    },
                    // Accepted: the file is created; the short body then breaks off.
                    kDownloadSizeLimit, nullptr, std::nullopt, "transfer closed with 4294967293 bytes remaining",
                    true, true},
        OutcomeCase{"body_shorter_than_announced",
                    [](FixtureServer& s) {
                      auto response = body_response(kBody);
                      // 100,010 bytes are announced and 100,000 sent. A body that ends early is a
                      // failure even though its bytes were written, and the partial file stays.
                      response.content_length = kBody.size() + 10;
                      s.route("/file", response);
                    },
                    kDownloadSizeLimit, nullptr, std::nullopt, "transfer closed with 10 bytes remaining", true, true},
        OutcomeCase{"body_longer_than_announced_keeps_the_announced_bytes",
                    [](FixtureServer& s) {
                      auto response = body_response(kBody);
                      // The announced length decides where the body ends, so the remaining 99,000
                      // bytes are not written and the download still succeeds.
                      response.content_length = 1000;
                      s.route("/file", response);
                    },
                    kDownloadSizeLimit, nullptr, 1000, ""},
        OutcomeCase{"digest_matches", [](FixtureServer& s) { s.route("/file", body_response(kBody)); },
                    kDownloadSizeLimit, [] { return sha256_of(kBody); }, kBody.size(), ""},
        OutcomeCase{"digest_in_upper_case_matches", [](FixtureServer& s) { s.route("/file", body_response(kBody)); },
                    kDownloadSizeLimit, [] { return upper(sha256_of(kBody)); }, kBody.size(), ""},
        OutcomeCase{"digest_mismatch_leaves_nothing",
                    [](FixtureServer& s) { s.route("/file", body_response(kBody + "tampered")); }, kDownloadSizeLimit,
                    [] { return upper(sha256_of(kBody)); }, std::nullopt,
                    "Downloaded file does not match the expected checksum.\nExpected: " + upper(sha256_of(kBody)) +
                        "\nActual:   " + sha256_of(kBody + "tampered") +
                        "\nThe file may be corrupt or may have been tampered with."},
        OutcomeCase{"digest_of_other_length_never_matches",
                    [](FixtureServer& s) { s.route("/file", body_response(kBody)); }, kDownloadSizeLimit,
                    [] { return sha256_of(kBody).substr(0, 63); }, std::nullopt,
                    "Downloaded file does not match the expected checksum.", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadTest, UnreachableServerIsARequestFailure) {
  DownloadRequest request;
  {
    // Lives just long enough to supply an address with a port that nothing listens on afterwards.
    // The other fields come from the fixture, and the address is replaced before the block ends.
    FixtureServer gone;
    request = request_for("/file");
    request.url = gone.url("/file");
  }
  auto result = download_to_file(client, host, request);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().sentence.starts_with("Download failed: ")) << result.error().sentence;
  EXPECT_FALSE(fs::exists(request.destination));
}

TEST_F(DownloadTest, DestinationThatCannotBeCreatedAnswersTheSystemText) {
  server.route("/file", body_response(kBody));
  DownloadRequest request = request_for("/file");
  // The downloader does not create parent folders. The server answers normally, so the failure is
  // that of the file alone, and the sentence is the bare system text without "Download failed: ".
  request.destination = dir / "missing-folder" / "file.part";
  auto result = download_to_file(client, host, request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().sentence, "No such file or directory");
}

TEST_F(DownloadTest, ExistingDestinationIsTruncated) {
  // 500,000 old bytes against 5 new ones: without truncation the old tail would follow "short".
  testing::write_file(dir / "download.part", pattern(500'000));
  server.route("/file", body_response("short"));
  ASSERT_TRUE(download_to_file(client, host, request_for("/file")));
  EXPECT_EQ(testing::read_file(dir / "download.part"), "short");
}

// ---- user agent ----------------------------------------------------------------

struct AgentCase {
  const char* label;
  std::function<HttpClient()> make;
  // Empty means that the header is absent altogether, not that it is sent with no value.
  std::optional<std::string> expected;
};

class UserAgent : public DownloadTest, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(UserAgent, IsSentOnEveryHop) {
  const auto& c = GetParam();
  // Two redirects and the final answer make three requests. Each has to carry the same header, so
  // a value set for the first hop alone would fail.
  server.redirect_chain("/file", 2, body_response("x"));
  ASSERT_TRUE(download_to_file(c.make(), host, request_for("/file")));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.header("User-Agent"), c.expected) << request.path;
}

INSTANTIATE_TEST_SUITE_P(
    Clients, UserAgent,
    ::testing::Values(AgentCase{"installers_client", [] { return *build_http_client(); }, "QuilloraApp/1.0"},
                      AgentCase{"client_without_own_agent",
                                [] {
                                  HttpClientSettings settings;
                                  // Takes away the agent that the settings hold from the start;
                                  // the server must then see no such header.
                                  settings.user_agent.reset();
                                  return HttpClient(settings);
                                },
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- progress ------------------------------------------------------------------

FixtureResponse slow_body(std::size_t size, std::size_t pieces, std::chrono::milliseconds delay, bool with_length) {
  FixtureResponse response = body_response(pattern(size));
  // Whole-number division: `size` should be a multiple of `pieces`, as in 200,000 / 10 = 20,000,
  // and must not be smaller, or the piece size becomes 0.
  response.piece_size = size / pieces;
  response.piece_delay = delay;
  response.without_length = !with_length;
  return response;
}

TEST_F(DownloadTest, SlowBodyReportsRangeMappedProgressAtMostEvery100ms) {
  // Nine gaps of 45 ms between ten pieces make the transfer last about 400 ms, long enough for the
  // two reports demanded below.
  server.route("/slow", slow_body(200'000, 10, 45ms, true));
  DownloadRequest request = request_for("/slow");
  request.label = "Downloading the speech runtime";
  // The file's own 0 to 100 percent is squeezed into 10 to 50, a span of 40.
  request.range = DownloadProgressRange{10, 50};
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(download_to_file(client, host, request));
  auto elapsed = std::chrono::steady_clock::now() - started;

  auto events = progress_events();
  ASSERT_GE(events.size(), 2u);
  // The bound follows the measured time, so a slow machine is allowed more reports: 450 ms gives 4
  // whole intervals and at most 5 events.
  EXPECT_LE(events.size(), static_cast<std::size_t>(elapsed / 100ms) + 1);
  std::uint64_t last_downloaded = 0;
  // Starts at the lower end of the range, so the first report may be 10 but nothing below it.
  int last_percentage = 10;
  for (const auto& event : events) {
    const auto& p = event.payload;
    EXPECT_EQ(p["dependency"], "ffmpeg");
    EXPECT_EQ(p["status"], "downloading");
    EXPECT_EQ(p["total"], 200'000);
    auto downloaded = p["downloaded"].get<std::uint64_t>();
    EXPECT_GT(downloaded, last_downloaded);
    EXPECT_LT(downloaded, 200'000u) << "no report after the last piece";
    int percentage = p["percentage"].get<int>();
    // The file's percentage is cut to a whole number before it is mapped, and the result is cut
    // again. For 60,000 bytes: 60,000 * 100 / 200,000 = 30, then 40 * 30 / 100 = 12, and 10 + 12 =
    // 22.
    EXPECT_EQ(percentage, static_cast<int>(10 + 40 * (downloaded * 100 / 200'000) / 100));
    EXPECT_GE(percentage, last_percentage);
    EXPECT_LE(percentage, 50);
    EXPECT_TRUE(p["message"].get<std::string>().starts_with("Downloading the speech runtime... ")) << p["message"];
    last_downloaded = downloaded;
    last_percentage = percentage;
  }
}

TEST_F(DownloadTest, UnknownLengthReportsTotalZero) {
  server.route("/slow", slow_body(100'000, 5, 60ms, false));
  ASSERT_TRUE(download_to_file(client, host, request_for("/slow")));
  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    // A total of 0 stands for an unknown length, so a reader of the event must not divide by it.
    // The message then leaves out the " / " that would come before a total.
    EXPECT_EQ(event.payload["total"], 0);
    EXPECT_EQ(event.payload["percentage"], 0) << "100 kB of the 50 MB creep";
    EXPECT_EQ(event.payload["message"].get<std::string>().find(" / "), std::string::npos);
  }
}

TEST_F(DownloadTest, BodyFasterThan100msSendsNoProgress) {
  server.route("/file", body_response(kBody));
  ASSERT_TRUE(download_to_file(client, host, request_for("/file")));
  // The first report has to wait for the interval as well, so a quick download sends none and
  // success can't be read from the events.
  EXPECT_TRUE(progress_events().empty());
}

// ---- cancellation and stalls -----------------------------------------------------

// Starts the download on its own thread and waits until its file holds `bytes` bytes.
std::future<Outcome<std::uint64_t>> start_and_wait_for_bytes(const HttpClient& client, Host& host,
                                                            const DownloadRequest& request, std::uint64_t bytes) {
  // The thread gets its own copy of the request, but the token in it is shared, so waking the
  // caller's one reaches the download. The client and the host are held by reference and must
  // outlive the future.
  auto running = std::async(std::launch::async, [&client, &host, request] { return download_to_file(client, host, request); });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  std::error_code ec;
  // After five seconds the loop gives up without an error and hands over the running download; the
  // checks in the test then decide.
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(request.destination, ec) && fs::file_size(request.destination, ec) >= bytes) break;
    std::this_thread::sleep_for(5ms);
  }
  return running;
}

TEST_F(DownloadTest, CancelWhileTheServerStallsEndsWithin500ms) {
  FixtureResponse stalled = body_response(pattern(100'000));
  // The server sends 1000 of the 100,000 bytes and then nothing more, while the connection stays
  // open.
  stalled.stall_after = 1000;
  server.route("/stall", stalled);
  DownloadRequest request = request_for("/stall");
  auto running = start_and_wait_for_bytes(client, host, request, 1000);

  std::this_thread::sleep_for(150ms);  // well inside the stall
  auto woken = std::chrono::steady_clock::now();
  // No data is arriving at this point, so a token looked at only when a piece comes in would go
  // unnoticed. The waiting itself has to end.
  request.cancel->wake();
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  auto ended = std::chrono::steady_clock::now();
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
  EXPECT_LT(ended - woken, 500ms);
}

TEST_F(DownloadTest, CancelMidBodyStopsBeforeTheEnd) {
  // Forty pieces of 10,000 bytes, 20 ms apart, take about 800 ms. Cancelling once 30,000 bytes are
  // on disk leaves most of the transfer still to come.
  server.route("/slow", slow_body(400'000, 40, 20ms, true));
  DownloadRequest request = request_for("/slow");
  auto running = start_and_wait_for_bytes(client, host, request, 30'000);
  request.cancel->wake();
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
  // The partial file is still there after a cancel: `file_size` without an error code throws if
  // the file is missing.
  EXPECT_LT(fs::file_size(request.destination), 400'000u);
}

TEST_F(DownloadTest, CancelBeforeTheFirstPieceFetchesNothing) {
  server.route("/file", body_response(kBody));
  DownloadRequest request = request_for("/file");
  // A token woken before the call counts too, so a cancel that arrives ahead of the start is not
  // lost.
  request.cancel->wake();
  auto result = download_to_file(client, host, request);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
}

TEST_F(DownloadTest, StalledServerEndsOnTheLowSpeedLimit) {
  FixtureResponse stalled = body_response(pattern(100'000));
  stalled.stall_after = 500;
  server.route("/stall", stalled);
  HttpClientSettings settings;
  // Shortened so that the test need not sit through the usual limit.
  settings.stall_timeout = 400ms;
  auto started = std::chrono::steady_clock::now();
  auto result = download_to_file(HttpClient(settings), host, request_for("/stall"));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.has_value());
  // The answer had begun, so the sentence stands without "Download failed: ". The 400 ms appear as
  // 0.4 seconds.
  EXPECT_EQ(result.error().sentence, "Operation too slow: nothing arrived for 0.4 seconds");
  // The lower bound shows that the client did not give up early; the upper one leaves room for a
  // limit that is checked only now and then.
  EXPECT_GE(elapsed, 400ms);
  EXPECT_LT(elapsed, 1500ms);
}

TEST_F(DownloadTest, ServerThatNeverAnswersEndsAsARequestFailure) {
  server.route("/silent", [](const testing::FixtureRequest&) {
    std::this_thread::sleep_for(700ms);  // answers long after the client gave up
    return testing::fixture_status(200, "late");
  });
  HttpClientSettings settings;
  // Shorter than the 700 ms the handler sleeps, so the limit runs out before even a status line
  // arrives.
  settings.stall_timeout = 300ms;
  auto result = download_to_file(HttpClient(settings), host, request_for("/silent"));
  ASSERT_FALSE(result.has_value());
  // The same stall text as for a body that stops, but with the prefix, because no answer had come
  // yet. For the same reason no file was created.
  EXPECT_EQ(result.error().sentence, "Download failed: Operation too slow: nothing arrived for 0.3 seconds");
  EXPECT_FALSE(fs::exists(dir / "download.part"));
}

// Sets the cancel flag as soon as a byte-progress event goes out.
class CancellingHost : public testing::RecordingHost {
 public:
  explicit CancellingHost(CancelToken token) : token_(std::move(token)) {}
  void emit(std::string_view event, const Json& payload) override {
    // Recorded before the token is woken, so the event that causes the cancel is itself among the
    // recorded ones.
    testing::RecordingHost::emit(event, payload);
    if (event == "download-progress") token_->wake();
  }

 private:
  CancelToken token_;
};

// Two 10-byte pieces 150 ms apart: the only progress report goes out with the last piece.
FixtureResponse last_piece_reported() {
  FixtureResponse response = body_response(pattern(20));
  // The first piece comes too early for a report, and the second, at 150 ms, is past the 100 ms
  // interval.
  response.piece_size = 10;
  response.piece_delay = 150ms;
  return response;
}

TEST_F(DownloadTest, CancelAfterTheLastPieceCompletesNormally) {
  server.route("/file", last_piece_reported());
  DownloadRequest request = request_for("/file");
  CancellingHost cancelling(request.cancel);
  auto result = download_to_file(client, cancelling, request);
  // The cancel arrives while the last piece is being reported, when nothing is left to fetch. A
  // single download then keeps its success; the list of files further down treats the same moment
  // differently.
  ASSERT_TRUE(result.has_value()) << result.error().sentence;
  EXPECT_EQ(*result, 20u);
  // Proves that the cancel really happened; without it the test would also pass if no event had
  // gone out.
  EXPECT_TRUE(request.cancel->woken());
  EXPECT_EQ(cancelling.events().size(), 1u);
}

// ---- several files -------------------------------------------------------------

class LabeledDownload : public DownloadTest {
 protected:
  // Holds the downloads map that register_download enters a name in and cancel_download looks it
  // up in. The registrations are locals of the tests, so they end before this does.
  AppState state;
};

TEST_F(LabeledDownload, FetchesItemsInOrderIntoTheirRanges) {
  // Five pieces 50 ms apart last about 200 ms, so each of the two files is slow enough to report.
  server.route("/runtime", slow_body(100'000, 5, 50ms, true));
  server.route("/model", slow_body(100'000, 5, 50ms, true));
  auto registration = register_download(state, "parakeet");
  ASSERT_TRUE(registration);
  // The ranges meet at 40, so the bar doesn't jump back when the second file starts. The first
  // item has a digest to check, the second has none.
  std::vector<DownloadItem> items = {
      {server.url("/runtime"), dir / "runtime.tar.bz2", sha256_of(pattern(100'000)), "the speech runtime", {0, 40}},
      {server.url("/model"), dir / "model.tar.bz2", std::nullopt, "the speech model", {40, 90}},
  };
  ASSERT_TRUE(download_labeled(client, host, items, "parakeet", *registration));
  EXPECT_EQ(testing::read_file(dir / "runtime.tar.bz2"), pattern(100'000));
  EXPECT_EQ(testing::read_file(dir / "model.tar.bz2"), pattern(100'000));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/runtime");
  EXPECT_EQ(requests[1].path, "/model");

  bool saw_runtime = false, saw_model = false;
  for (const auto& event : progress_events()) {
    EXPECT_EQ(event.payload["dependency"], "parakeet");
    auto message = event.payload["message"].get<std::string>();
    int percentage = event.payload["percentage"].get<int>();
    // Both files report under the same dependency, so the label in the message is what tells them
    // apart.
    if (message.starts_with("Downloading the speech runtime... ")) {
      saw_runtime = true;
      EXPECT_LE(percentage, 40);
    } else {
      ASSERT_TRUE(message.starts_with("Downloading the speech model... ")) << message;
      saw_model = true;
      EXPECT_GE(percentage, 40);
      EXPECT_LE(percentage, 90);
    }
  }
  EXPECT_TRUE(saw_runtime && saw_model);
}

TEST_F(LabeledDownload, FirstFailureEndsTheList) {
  // "/missing" is given no route, so the server answers it with 404.
  server.route("/second", body_response("never"));
  auto registration = register_download(state, "diarization");
  ASSERT_TRUE(registration);
  std::vector<DownloadItem> items = {
      {server.url("/missing"), dir / "a", std::nullopt, "the speech runtime", {0, 50}},
      {server.url("/second"), dir / "b", std::nullopt, "the segmentation model", {50, 100}},
  };
  auto result = download_labeled(client, host, items, "diarization", *registration);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().sentence,
            "Download failed: server returned 404 Not Found. The file may not exist at the release URL.");
  // One request means that the second address was not even asked, although its route would have
  // answered.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST_F(LabeledDownload, CancelThroughTheDownloadsMapStopsTheList) {
  server.route("/slow", slow_body(400'000, 40, 20ms, true));
  server.route("/second", body_response("never"));
  auto registration = register_download(state, "qwen3asr");
  ASSERT_TRUE(registration);
  std::vector<DownloadItem> items = {
      {server.url("/slow"), dir / "a", std::nullopt, "the speech runtime", {0, 50}},
      {server.url("/second"), dir / "b", std::nullopt, "the speech model", {50, 100}},
  };
  // The list runs on its own thread, because the cancel has to come from this one while the first
  // file is still arriving.
  auto running = std::async(std::launch::async, [&] {
    return download_labeled(client, host, items, "qwen3asr", *registration);
  });
  // Waits until the first request has reached the server. Otherwise the cancel could come before
  // the start, and the test would not show a transfer being stopped.
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  std::this_thread::sleep_for(60ms);
  // Cancels by name and not through a token, which shows that the registration passed to the list
  // and the entry in the map belong together.
  cancel_download(state, "qwen3asr");
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
  // The second file was not requested, so the cancel ended the whole list and not just the current
  // item.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LabeledDownload, CancelDuringTheLastItemFailsEvenWhenItFinished) {
  server.route("/file", last_piece_reported());
  auto registration = register_download(state, "ytdlp");
  ASSERT_TRUE(registration);
  // The list takes its token from the registration, so the host has to wake that one.
  CancellingHost cancelling(registration->cancelled());
  std::vector<DownloadItem> items = {{server.url("/file"), dir / "yt-dlp", std::nullopt, "yt-dlp", {0, 100}}};
  auto result = download_labeled(client, cancelling, items, "ytdlp", *registration);
  // A single download succeeds when the cancel comes with its last piece. The list has to look at
  // the token once more after the item, so a cancelled install does not go on.
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().cancelled());
  EXPECT_EQ(fs::file_size(dir / "yt-dlp"), 20u) << "the transfer itself finished";
}

TEST_F(LabeledDownload, EmptyListSucceeds) {
  auto registration = register_download(state, "ffmpeg");
  ASSERT_TRUE(registration);
  // No items means nothing to fetch and nothing to fail; the server sees no request.
  EXPECT_TRUE(download_labeled(client, host, {}, "ffmpeg", *registration));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quillora
