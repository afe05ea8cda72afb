/*
 * Checks which file paths PathAccess lets through, first as plain paths and then as they arrive in
 * media request addresses. ScopeFixture builds a small folder tree with links leading out of and
 * between the scopes, and the tables name paths relative to it. The media tests first turn a
 * request into a path with media_request_file and then put it to the same check, so an encoded
 * escape has to fail just like a plain one. The last tests cover the token and the round trip
 * through media_url.
 */
#include "platform/path_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/media_server.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Two scope folders (app data, home) and a folder outside both, with a link out.
class ScopeFixture {
 public:
  // link-out leads from a scope to the outside folder, while link-in leads from one scope into the
  // other. Both are links inside "home", so only where they end can tell them apart.
  ScopeFixture() {
    fs::create_directories(root_ / "app" / "sub");
    fs::create_directories(root_ / "home" / "docs");
    fs::create_directories(root_ / "outside");
    testing::write_file(root_ / "outside" / "secret.txt", "x");
    testing::write_file(root_ / "app" / "notes.txt", "x");
    fs::create_directory_symlink(root_ / "outside", root_ / "home" / "link-out");
    fs::create_directory_symlink(root_ / "app" / "sub", root_ / "home" / "link-in");
    fs::create_directories(root_ / "app-other");  // shares a prefix with "app"
  }
  fs::path at(std::string_view rel) const { return root_.path() / rel; }
  // Makes a new object each time, so a path picked in one test is unknown to the access of
  // another.
  PathAccess access() const { return PathAccess({at("app"), at("home")}); }

 private:
  TempDir root_;
};

struct ScopeCase {
  const char* name;
  const char* relative;  // under the fixture's folder; "/..." is taken as it is
  bool allowed;
};

class ScopeCheck : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeCheck, AllowsOnlyPathsInsideAScope) {
  ScopeFixture fixture;
  PathAccess access = fixture.access();
  std::string relative = GetParam().relative;
  std::string path = relative.starts_with('/') ? relative : (fixture.at("") / relative).string();
  auto checked = access.check(path);
  EXPECT_EQ(checked.has_value(), GetParam().allowed) << path << ": " << (checked ? checked->string() : checked.error());
  if (!checked) {
    EXPECT_NE(checked.error().find("outside the folders"), std::string::npos) << checked.error();
  }
}

// A missing file in a scope is allowed, since a file to be saved does not exist yet. Links are
// followed even when the last name is missing, or "link-out/new.txt" would be created outside.
// Scopes are compared by whole folder names: "app-other" begins with the text "app" but is not
// below it. Going up and coming back, as in "app/sub/../notes.txt", is fine because only the final
// place counts.
INSTANTIATE_TEST_SUITE_P(
    Paths, ScopeCheck,
    ::testing::Values(ScopeCase{"file_in_scope", "app/notes.txt", true},
                      ScopeCase{"missing_file_in_scope", "app/sub/new/file.json", true},
                      ScopeCase{"the_scope_folder_itself", "app", true},
                      ScopeCase{"outside", "outside/secret.txt", false},
                      ScopeCase{"system_file", "/etc/passwd", false},
                      ScopeCase{"dot_dot_escape", "app/../outside/secret.txt", false},
                      ScopeCase{"dot_dot_back_inside", "app/sub/../notes.txt", true},
                      ScopeCase{"many_dot_dots", "home/docs/../../../../../etc/passwd", false},
                      ScopeCase{"symlink_out", "home/link-out/secret.txt", false},
                      ScopeCase{"symlink_to_missing_below_link_out", "home/link-out/new.txt", false},
                      ScopeCase{"symlink_inside", "home/link-in/x.txt", true},
                      ScopeCase{"sibling_with_shared_prefix", "app-other/x", false},
                      ScopeCase{"root", "/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScopeCheck, RefusesRelativeAndEmptyPaths) {
  PathAccess access({fs::temp_directory_path()});
  for (const char* path : {"", "notes.txt", "./notes.txt", "../etc/passwd"}) {
    EXPECT_FALSE(access.check(path)) << path;
  }
  // The length is given because a string made from the literal alone would end at the zero byte:
  // "/tmp/a", the zero and "b" are 8 characters.
  EXPECT_FALSE(access.check(std::string("/tmp/a\0b", 8)));
}

TEST(ScopeCheck, PickedPathsAndTheirSaveSiblingAreAllowed) {
  ScopeFixture fixture;
  PathAccess access = fixture.access();
  fs::path picked = fixture.at("outside/secret.txt");
  // Shows that the path is refused beforehand, so the later success can only come from picking it.
  ASSERT_FALSE(access.check(picked.string()));
  access.allow_picked(picked);
  EXPECT_TRUE(access.check(picked.string()));
  // The suffix is added to the whole name, "secret.txt.tmp". Picking a file opens this one
  // neighbour and not the rest of its folder, as the next check shows.
  EXPECT_TRUE(access.check(picked.string() + ".tmp"));
  EXPECT_FALSE(access.check(fixture.at("outside/other.txt").string()));

  access.allow_picked(fixture.at("outside"));  // a picked folder: everything below it
  EXPECT_TRUE(access.check(fixture.at("outside/other.txt").string()));
}

// Media addresses are decoded before the same check.
struct MediaPathCase {
  const char* name;
  std::string request;  // the request path after the token
  bool allowed;
};

class MediaPathScope : public ::testing::TestWithParam<MediaPathCase> {};

TEST_P(MediaPathScope, DecodesThenChecksTheScope) {
  ScopeFixture fixture;
  PathAccess access = fixture.access();
  // Joining with an empty name leaves a slash at the end, so the relative requests can be appended
  // as plain text.
  std::string base = fixture.at("").string();
  // A request with its own leading slash goes directly behind the token: "/%2Fetc%2Fpasswd"
  // becomes "/tok/%2Fetc%2Fpasswd" and leads to the system file once decoded.
  std::string request = "/tok" + (GetParam().request.starts_with("/") ? GetParam().request : base + GetParam().request);
  auto file = media_request_file(request, "tok");
  // Either step may refuse, the decoding or the scope check, and the table does not say which; it
  // only asks whether the file would be opened.
  bool allowed = file && access.check(file->string());
  EXPECT_EQ(allowed, GetParam().allowed) << request << " -> " << (file ? file->string() : file.error());
}

// Encoded slashes decode to real ones, so "app%2F..%2Foutside" climbs out like its plain form.
// Encoding alone is no reason to refuse: %6F is 'o', which gives notes.txt.
INSTANTIATE_TEST_SUITE_P(
    Requests, MediaPathScope,
    ::testing::Values(MediaPathCase{"plain", "app/notes.txt", true},
                      MediaPathCase{"encoded_dot_dot", "app/%2e%2e/outside/secret.txt", false},
                      MediaPathCase{"encoded_slashes", "app%2F..%2Foutside%2Fsecret.txt", false},
                      MediaPathCase{"encoded_system_file", "/%2Fetc%2Fpasswd", false},
                      MediaPathCase{"encoded_name_inside", "app/n%6Ftes.txt", true},
                      MediaPathCase{"encoded_zero_byte", "app/notes.txt%00.mp4", false},
                      MediaPathCase{"bad_escape", "app/%zz", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaRequestFile, NeedsTheExactToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(media_request_file("/" + token + "/tmp/a.mp4", token));
  // The wrong forms are no token, one digit too few, one too many, a token with no path behind it,
  // an empty token, and one of the right length whose last digit differs. The last shows that the
  // whole token is compared.
  for (std::string path : {std::string("/tmp/a.mp4"), "/" + token.substr(1) + "/tmp/a.mp4",
                           "/" + token + "0/tmp/a.mp4", "/" + token, std::string("//tmp/a.mp4"),
                           "/" + token.substr(0, 31) + "X/tmp/a.mp4"}) {
    EXPECT_FALSE(media_request_file(path, token)) << path;
  }
  // The first part of "//tmp/a.mp4" is empty and would equal an empty token in a plain comparison.
  EXPECT_FALSE(media_request_file("//tmp/a.mp4", "")) << "an empty token opens nothing";
}

TEST(MediaUrl, RoundTripsNamesWithSpacesAndPercentSigns) {
  fs::path file = "/home/me/My Videos/50% off #1?.mp4";
  std::string url = media_url("http://127.0.0.1:1234/tok", file);
  // The percent sign itself becomes %25, so "50% off" is written "50%25%20off" and decodes back to
  // one percent sign. Slashes stay as they are, since they separate the folders.
  EXPECT_EQ(url, "http://127.0.0.1:1234/tok/home/me/My%20Videos/50%25%20off%20%231%3F.mp4");
  // Cuts off scheme, host and port, leaving "/tok/..." as a server receives it.
  std::string path = url.substr(std::string("http://127.0.0.1:1234").size());
  auto back = media_request_file(path, "tok");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);
}

}  // namespace
}  // namespace quillora
