// Small texts read whole: which statuses count as an answer, the size cap, cancellation
// and a server that cannot be reached, each with the stage at which it failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "download.h"
#include "testsupport/fixture_server.h"

namespace quillora {
namespace {

using testing::FixtureResponse;
using testing::FixtureServer;
using Stage = TextFailure::Stage;

// The loopback server is never reached through a proxy of the environment.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  // The initialiser runs for its side effect, before main and so before a test starts a client or
  // a server thread.
  return true;
}();

struct StatusCase {
  const char* name;
  int status;
  AcceptedStatus accepted;
  bool answered;  // else a Status failure naming the code
};

class GetTextStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(GetTextStatus, AnswersTheBodyOnlyForAnAcceptedStatus) {
  const StatusCase& c = GetParam();
  FixtureServer server;
  server.route("/text", testing::fixture_status(c.status, "body text"));
  HttpClient client;

  auto got = http_get_text(client, server.url("/text"), TextRequest{.accepted = c.accepted, .cancel = {}});

  if (c.answered) {
    // The error is read for the message only when the assertion fails, which is when there is one.
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "body text");
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().stage, Stage::Status);
    // `rfind` from position 0 can match only at the start, so this tests the opening. The blank
    // after the code keeps a longer number from matching.
    EXPECT_EQ(got.error().message.rfind("server returned " + std::to_string(c.status) + " ", 0), 0u)
        << got.error().message;
  }
}

// The cases sit on both sides of each border: 299 against 300 for Success, 399 against 400 for
// BelowClientError. Status 300 appears twice, refused by the first rule and accepted by the
// second.
INSTANTIATE_TEST_SUITE_P(
    Statuses, GetTextStatus,
    ::testing::Values(StatusCase{"OkIsASuccess", 200, AcceptedStatus::Success, true},
                      StatusCase{"LastSuccessCode", 299, AcceptedStatus::Success, true},
                      StatusCase{"UnfollowedRedirectIsNoSuccess", 300, AcceptedStatus::Success, false},
                      StatusCase{"UnfollowedRedirectIsBelowClientError", 300, AcceptedStatus::BelowClientError, true},
                      StatusCase{"LastCodeBelowClientError", 399, AcceptedStatus::BelowClientError, true},
                      StatusCase{"BadRequestIsRefused", 400, AcceptedStatus::BelowClientError, false},
                      StatusCase{"NotFoundIsRefused", 404, AcceptedStatus::BelowClientError, false},
                      StatusCase{"ServerErrorIsRefused", 500, AcceptedStatus::Success, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetText, RefusedStatusNamesTheCodeAndItsReason) {
  FixtureServer server;
  server.route("/gone", testing::fixture_status(404));
  auto got = http_get_text(HttpClient{}, server.url("/gone"));
  ASSERT_FALSE(got.has_value());
  // The whole sentence is compared here, reason included, where the table above checks just its
  // opening.
  EXPECT_EQ(got.error().message, "server returned 404 Not Found");
}

TEST(GetText, BodyOverTheCapIsABodyFailure) {
  FixtureServer server;
  // The cap is 1 << 20 = 1,048,576 bytes and is itself allowed: one byte more fails, while the
  // exact size below is returned whole.
  server.route("/big", testing::fixture_status(200, std::string((1 << 20) + 1, 'x')));
  server.route("/exact", testing::fixture_status(200, std::string(1 << 20, 'x')));
  HttpClient client;

  auto big = http_get_text(client, server.url("/big"));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().stage, Stage::Body);
  EXPECT_EQ(big.error().message, "the answer is larger than 1 MiB");

  auto exact = http_get_text(client, server.url("/exact"));
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->size(), std::size_t{1} << 20);
}

TEST(GetText, CancelledTokenEndsWithTheCancelledStage) {
  FixtureServer server;
  FixtureResponse stalled;
  stalled.body = "never all of it";
  // The server holds back after 2 of the 15 bytes, so a call that ignored the token could not
  // finish first and pass as an ordinary answer.
  stalled.stall_after = 2;
  server.route("/stall", stalled);
  CancelToken cancel = make_cancel_token();
  // Woken before the call, so the outcome does not depend on timing between threads.
  cancel->wake();

  auto got = http_get_text(HttpClient{}, server.url("/stall"), TextRequest{.cancel = cancel});

  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().stage, Stage::Cancelled);
}

TEST(GetText, UnreachableServerIsASendFailure) {
  std::string url;
  {
    FixtureServer closed;  // its port is free again once it stops
    // The address has to be copied while the server lives, since it holds the port. When the block
    // ends nothing listens there and the connection is refused, which is a failure before any
    // status or body.
    url = closed.url("/text");
  }
  auto got = http_get_text(HttpClient{}, url);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().stage, Stage::Send);
  // Just the presence of a text is checked; the stage is what tells the failures apart.
  EXPECT_FALSE(got.error().message.empty());
}

}  // namespace
}  // namespace quillora
