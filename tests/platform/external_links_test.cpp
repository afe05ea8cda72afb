/*
 * Checks by table which addresses may_open_with_system lets through to the desktop: web, mail and
 * phone links pass, while local files, scripts, the app's own pages and other schemes do not. Each
 * row is a single call with no state kept between them.
 */
#include "platform/external_links.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

struct LinkCase {
  const char* url;
  bool allowed;
};

class SystemOpener : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SystemOpener, FollowsTheUrlRule) {
  EXPECT_EQ(may_open_with_system(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SystemOpener,
    ::testing::Values(LinkCase{"https://quillora.example/docs", true},
                      LinkCase{"http://example.com", true},
                      LinkCase{"mailto:help@example.com", true},
                      LinkCase{"tel:0123456", true},
                      LinkCase{"https://", false},          // nothing after the scheme
                      LinkCase{"https://a", false},         // a word needs something after it
                      LinkCase{"https:///etc/passwd", false},
                      LinkCase{"file:///etc/passwd", false},
                      LinkCase{"javascript:alert(1)", false},
                      LinkCase{"quillora://app/settings", false},
                      LinkCase{"ftp://example.com", false},
                      LinkCase{"HTTPS://example.com", false},  // the rule is case-sensitive
                      LinkCase{" https://example.com", false},
                      LinkCase{"", false}));

}  // namespace
}  // namespace quillora
