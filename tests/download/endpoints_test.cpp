/*
 * Checks the table of service addresses in two ways: by calling make_endpoints directly, with and
 * without a base, and by letting endpoints() read the environment. Each row of the table ties a
 * key and a default address to one field through a member pointer, so the loops reach the fields
 * by way of the rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "download.h"

namespace quillora {
namespace {

TEST(Endpoints, BaseOverridePointsEveryRoleUnderItsOwnKey) {
  Endpoints overridden = make_endpoints("http://127.0.0.1:4567/");
  Endpoints built_in = make_endpoints(std::nullopt);
  std::set<std::string> keys;
  for (const auto& role : endpoint_roles()) {
    EXPECT_EQ(overridden.*role.member, "http://127.0.0.1:4567/" + std::string(role.key));
    EXPECT_EQ(built_in.*role.member, role.default_url);
    EXPECT_TRUE((built_in.*role.member).starts_with("https://")) << role.key;
    EXPECT_FALSE((built_in.*role.member).ends_with("/")) << role.key;
    // `insert` answers false for a key already seen. Two roles with one key would share an address
    // under an override.
    EXPECT_TRUE(keys.insert(std::string(role.key)).second) << "duplicate key " << role.key;
  }
  // One address is spelled out, because the loop takes its expected keys from the table under
  // test.
  EXPECT_EQ(overridden.sherpa_releases, "http://127.0.0.1:4567/sherpa-releases");
}

TEST(Endpoints, EveryFieldHasARole) {
  // A field added to the record without a row would keep an empty address.
  Endpoints built_in = make_endpoints(std::nullopt);
  // Works while the record holds nothing but strings: a field without a row makes the record one
  // string larger than the product.
  EXPECT_EQ(endpoint_roles().size() * sizeof(std::string), sizeof(Endpoints));
  for (const auto& role : endpoint_roles()) EXPECT_FALSE((built_in.*role.member).empty());
}

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// endpoints() reads the environment once per process, so each case runs in a child.
struct EnvironmentCase {
  const char* label;
  const char* value;
  std::string model_hub;
  std::optional<std::string> page_base;  // what the desktop host hands the page
};

class EndpointsFromEnvironmentDeathTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EndpointsFromEnvironmentDeathTest, OverrideAppliesOnlyToWebAddresses) {
  const auto& c = GetParam();
  EXPECT_EXIT(
      {
        ::setenv("QUILLORA_ENDPOINTS_BASE", c.value, 1);
        bool ok = endpoints().model_hub == c.model_hub && endpoints_override_base() == c.page_base;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, EndpointsFromEnvironmentDeathTest,
    ::testing::Values(EnvironmentCase{"loopback_base", "http://127.0.0.1:9/", "http://127.0.0.1:9/model-hub", "http://127.0.0.1:9/"},
                      EnvironmentCase{"not_a_web_address", "ftp://127.0.0.1/", "https://huggingface.co", std::nullopt},
                      EnvironmentCase{"empty", "", "https://huggingface.co", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillora
