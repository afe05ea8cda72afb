#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/strict_json.h"

namespace quillora {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

struct DepthCase {
  const char* name;
  std::string text;
  bool accepted;
};

class JsonDepthTest : public ::testing::TestWithParam<DepthCase> {};

// Both readers refuse text nested past the limit while parsing, so no deep value is ever built
// (copying or printing one recurses once per level and overflowed the stack at 60,000).
TEST_P(JsonDepthTest, RefusesNestingPastTheLimitInBothReaders) {
  const auto& c = GetParam();
  for (auto parse : {&parse_json, &parse_json_strict}) {
    auto parsed = parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(parsed.error(), "JSON nests deeper than 512 levels");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDepthTest,
    ::testing::Values(DepthCase{"arrays_at_limit", nested_arrays(kMaxJsonDepth), true},
                      DepthCase{"arrays_past_limit", nested_arrays(kMaxJsonDepth + 1), false},
                      DepthCase{"objects_at_limit", nested_objects(kMaxJsonDepth), true},
                      DepthCase{"objects_past_limit", nested_objects(kMaxJsonDepth + 1), false},
                      DepthCase{"sixty_thousand_levels", "{\"cmd\":\"x\",\"args\":" + nested_arrays(60000) + "}", false},
                      DepthCase{"unclosed_sixty_thousand", std::string(60000, '['), false},
                      // brackets inside strings, also after an escaped quote, are text
                      DepthCase{"brackets_inside_strings",
                                "{\"t\":\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"}", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonDepth, StrictReaderStillRefusesRepeatedKeys) {
  auto parsed = parse_json_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "duplicate field `a`");
}

}  // namespace
}  // namespace quillora
