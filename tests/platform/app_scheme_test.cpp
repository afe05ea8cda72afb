#include "platform/app_scheme.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillora {
namespace {

// A small built front end: the entry page, a script, a style sheet and a public file.
const std::map<std::string, AppAsset, std::less<>>& site() {
  // std::less<> lets find take a string_view without building a std::string first. The types
  // differ on purpose of the type test: the style sheet has none, so its answer must fall back on
  // the extension, and the script's has no charset, which tells it apart from the one derived from
  // ".js".
  static const std::map<std::string, AppAsset, std::less<>> files = {
      {"/index.html", {"/index.html", "text/html", "<html>entry</html>"}},
      {"/assets/index-1a2b.js", {"/assets/index-1a2b.js", "text/javascript", "console.log(1)"}},
      {"/assets/index-3c4d.css", {"/assets/index-3c4d.css", "", "body{}"}},
      {"/favicon.svg", {"/favicon.svg", "image/svg+xml", "<svg/>"}},
  };
  return files;
}

// Keys begin with a slash, so a path without one is not found. A miss is an empty optional, never
// an AppAsset with an empty body.
std::optional<AppAsset> lookup(std::string_view path) {
  auto it = site().find(path);
  if (it == site().end()) return std::nullopt;
  return it->second;
}

struct RouteCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* uri;
  int status;
  const char* body;  // which file answers
};

class SchemeRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(SchemeRoutes, AnswersTheRightFile) {
  const RouteCase& c = GetParam();
  SchemeAnswer answer = answer_scheme_request(c.uri, lookup);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.body);
}

// An unknown path gets the entry page, so that /settings/general can be opened directly, but an
// unknown path under /assets/ gets 404: a script request answered with HTML would hide the missing
// file. A dot alone does not make a path a file, as dubbing/proj.v2 shows. %2D decodes to "-"
// before the lookup, and doubled slashes count as one. The host must be exactly "app": a longer
// name with that prefix or an added port is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, SchemeRoutes,
    ::testing::Values(
        RouteCase{"Root", "quillora://app/", 200, "<html>entry</html>"},
        RouteCase{"OriginWithoutSlash", "quillora://app", 200, "<html>entry</html>"},
        RouteCase{"EntryByName", "quillora://app/index.html", 200, "<html>entry</html>"},
        RouteCase{"Script", "quillora://app/assets/index-1a2b.js", 200, "console.log(1)"},
        RouteCase{"PublicFile", "quillora://app/favicon.svg", 200, "<svg/>"},
        RouteCase{"HistoryRoute", "quillora://app/settings/general", 200, "<html>entry</html>"},
        RouteCase{"RouteWithDotInId", "quillora://app/dubbing/proj.v2", 200, "<html>entry</html>"},
        RouteCase{"QueryAndFragmentIgnored", "quillora://app/assets/index-1a2b.js?v=3#x", 200, "console.log(1)"},
        RouteCase{"PercentEncodedName", "quillora://app/assets/index%2D1a2b.js", 200, "console.log(1)"},
        RouteCase{"DotSegmentsCannotClimbOut", "quillora://app/assets/../../index.html", 200, "<html>entry</html>"},
        RouteCase{"DoubleSlashes", "quillora://app//assets//index-1a2b.js", 200, "console.log(1)"},
        RouteCase{"MissingAssetIsNotTheEntryPage", "quillora://app/assets/gone.js", 404, "Not found"},
        RouteCase{"OtherHost", "quillora://evil/index.html", 404, "Not found"},
        RouteCase{"HostWithSamePrefix", "quillora://application/index.html", 404, "Not found"},
        RouteCase{"HostWithPort", "quillora://app:8080/index.html", 404, "Not found"},
        RouteCase{"OtherScheme", "https://app/index.html", 404, "Not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemeAnswer, EveryAnswerCarriesThePolicyAndNoSniffing) {
  for (const char* uri : {"quillora://app/", "quillora://app/assets/gone.js"}) {
    SchemeAnswer answer = answer_scheme_request(uri, lookup);
    // Indexing a missing header below yields an empty string, so its absence shows up as a plain
    // mismatch.
    std::map<std::string, std::string> headers(answer.headers.begin(), answer.headers.end());
    EXPECT_EQ(headers["Content-Security-Policy"], content_security_policy()) << uri;
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << uri;
  }
}

// The asset's own type wins and is passed on unchanged; only the empty one is filled in from the
// extension.
TEST(SchemeAnswer, TypeComesFromTheAssetOrItsExtension) {
  EXPECT_EQ(answer_scheme_request("quillora://app/assets/index-1a2b.js", lookup).mime, "text/javascript");
  EXPECT_EQ(answer_scheme_request("quillora://app/assets/index-3c4d.css", lookup).mime,
            "text/css; charset=utf-8");
}

// A route falls back on the entry page, which this lookup does not have either, so the fallback
// itself must end in 404.
TEST(SchemeAnswer, NoEntryPageMeansNotFound) {
  auto empty = [](std::string_view) -> std::optional<AppAsset> { return std::nullopt; };
  EXPECT_EQ(answer_scheme_request("quillora://app/settings", empty).status, 404);
}

struct PolicyCase {
  const char* directive;  // must appear exactly, as one directive
};

class PolicyDirectives : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyDirectives, AreInThePolicy) {
  // The added separators let the first and last directives match like those in the middle.
  // Searching for "; script-src 'self';" then fails if the directive has gained another source,
  // which a search for the bare text would miss.
  std::string policy = "; " + std::string(content_security_policy()) + ";";
  EXPECT_NE(policy.find("; " + std::string(GetParam().directive) + ";"), std::string::npos) << policy;
}

INSTANTIATE_TEST_SUITE_P(
    Csp, PolicyDirectives,
    ::testing::Values(PolicyCase{"default-src 'self'"}, PolicyCase{"script-src 'self'"},
                      PolicyCase{"media-src 'self' blob: http://127.0.0.1:*"},
                      PolicyCase{"connect-src 'self'"}, PolicyCase{"object-src 'none'"},
                      PolicyCase{"base-uri 'self'"}));

TEST(Policy, AllowsNoRemoteOrEvaluatedScript) {
  std::string policy(content_security_policy());
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(policy.find(" *"), std::string::npos);
  // The one remote source is YouTube's thumbnail host, and for images only.
  const std::string thumbnails = "img-src 'self' data: blob: https://i.ytimg.com;";
  auto at = policy.find(thumbnails);
  // Must stop the test here, since erasing at npos would throw.
  ASSERT_NE(at, std::string::npos);
  // With the permitted directive cut out, any "https:" still left belongs to another directive.
  policy.erase(at, thumbnails.size());
  EXPECT_EQ(policy.find("https:"), std::string::npos);
  EXPECT_EQ(policy.find("ytimg"), std::string::npos);
}

struct MimeCase {
  const char* path;
  const char* mime;
};

class MimeTypes : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, ByExtension) { EXPECT_EQ(mime_type_for(GetParam().path), GetParam().mime); }

// Case does not matter, as a.JS shows. Only a dot in the last path segment starts an extension:
// /assets.js/readme has none and gets the general binary type, just like /LICENSE.
INSTANTIATE_TEST_SUITE_P(
    Extensions, MimeTypes,
    ::testing::Values(MimeCase{"/index.html", "text/html; charset=utf-8"},
                      MimeCase{"/assets/a.JS", "text/javascript; charset=utf-8"},
                      MimeCase{"/assets/a.mjs", "text/javascript; charset=utf-8"},
                      MimeCase{"/assets/a.css", "text/css; charset=utf-8"},
                      MimeCase{"/assets/font.woff2", "font/woff2"},
                      MimeCase{"/assets/logo.svg", "image/svg+xml"},
                      MimeCase{"/assets/ort.wasm", "application/wasm"},
                      MimeCase{"/data.json", "application/json"},
                      MimeCase{"/assets.js/readme", "application/octet-stream"},
                      MimeCase{"/LICENSE", "application/octet-stream"}));

TEST(AppOrigin, OnlyTheAppHost) {
  EXPECT_TRUE(is_app_origin_uri("quillora://app/"));
  EXPECT_TRUE(is_app_origin_uri("quillora://app/settings/general?x#y"));
  EXPECT_FALSE(is_app_origin_uri("quillora://apps/"));
  EXPECT_FALSE(is_app_origin_uri("quillora://app.example.com/"));
  EXPECT_FALSE(is_app_origin_uri("https://app/"));
  EXPECT_FALSE(is_app_origin_uri("about:blank"));
  EXPECT_FALSE(is_app_origin_uri(""));
}

}  // namespace
}  // namespace quillora
