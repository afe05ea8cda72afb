/*
 * Checks how a JSON message posted by the page becomes a call for the dispatcher, and which
 * command names are kept for the host. Each table row holds a posted text and the expected
 * outcome; the test reads it with read_page_call and compares the parts of the call.
 */
#include "platform/page_call.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

// command and args count only for accepted rows; refused rows fill them with empty values.
struct CallCase {
  const char* name;
  const char* posted;
  bool accepted;
  const char* command;
  Json args;
};

class PageCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(PageCall, IsReadForTheDispatcher) {
  const CallCase& c = GetParam();
  auto call = read_page_call(c.posted, CallId{7});
  ASSERT_EQ(call.has_value(), c.accepted) << (call ? "" : call.error());
  // A refused message that was expected to be refused is finished here, before anything reads the
  // missing call.
  if (!call) return;
  EXPECT_EQ(call->name, c.command);
  EXPECT_EQ(call->args, c.args);
  // The id comes from the caller and not from the message, so it must come back unchanged.
  EXPECT_EQ(call->call, CallId{7});
  EXPECT_EQ(call->window, "main");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PageCall,
    ::testing::Values(
        CallCase{"WithArgs", R"({"cmd":"scan_video_file","args":{"path":"/a.mp4"}})", true,
                 "scan_video_file", Json{{"path", "/a.mp4"}}},
        CallCase{"ArgsMissing", R"({"cmd":"get_models_dir"})", true, "get_models_dir", Json::object()},
        CallCase{"ArgsNull", R"({"cmd":"get_models_dir","args":null})", true, "get_models_dir", Json::object()},
        // The dispatcher, not the host, refuses arguments of the wrong shape.
        CallCase{"ArgsNotAnObject", R"({"cmd":"path_info","args":[1]})", true, "path_info", Json::array({1})},
        CallCase{"NotAnObject", R"("get_models_dir")", false, "", Json()},
        CallCase{"NoCommand", R"({"args":{}})", false, "", Json()},
        CallCase{"CommandNotText", R"({"cmd":5})", false, "", Json()},
        CallCase{"NotJson", "{cmd:", false, "", Json()}),
    [](const auto& info) { return std::string(info.param.name); });

// The colon is part of the prefix, which is why "hostname" does not match, and upper case does not
// count.
TEST(PageService, ReservedPrefixOnly) {
  EXPECT_TRUE(is_page_service("host:dialog.open"));
  EXPECT_TRUE(is_page_service("host:test.menu"));
  EXPECT_FALSE(is_page_service("get_models_dir"));
  EXPECT_FALSE(is_page_service("hostname"));
  EXPECT_FALSE(is_page_service("HOST:dialog.open"));
}

}  // namespace
}  // namespace quillora
