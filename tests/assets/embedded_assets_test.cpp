// The built front end is compiled into the program: index.html and the hashed files it
// loads are found with their MIME types and their exact bytes.
#include "platform/embedded_assets.h"
#include "testsupport/build_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace quillora {
namespace {

// The folder the build embedded (frontend/dist unless configured otherwise).
const std::filesystem::path kDist = std::filesystem::path(QUILLORA_SOURCE_DIR) / QUILLORA_FRONTEND_DIST;

class EmbeddedFrontEnd : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can dereference
  // index_ without checking it.
  void SetUp() override {
    if (!std::filesystem::exists(kDist / "index.html")) GTEST_SKIP() << "the front end was not built (no frontend/dist)";
    index_ = find_embedded_asset("index.html");
    ASSERT_NE(index_, nullptr) << "frontend/dist exists but index.html was not embedded";
  }

  // The paths of the scripts and style sheets that index.html loads.
  std::vector<std::string> referenced_assets() const {
    std::vector<std::string> paths;
    // The match iterators keep pointers into this string and to the regex, so both are named
    // locals that outlive the loop.
    const std::string html(index_->bytes);
    const std::regex attribute(R"re((?:src|href)="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), attribute); it != std::sregex_iterator(); ++it) {
      // Group 1 is the text between the quotes. Every src and href is taken, icons included, so
      // callers filter the list by path.
      paths.push_back((*it)[1].str());
    }
    return paths;
  }

  const EmbeddedAsset* index_ = nullptr;
};

TEST_F(EmbeddedFrontEnd, IndexHtmlIsServedAsHtml) {
  EXPECT_EQ(index_->mime_type, "text/html");
  EXPECT_NE(index_->bytes.find("<div id=\"root\">"), std::string_view::npos);
  // Compares pointers: both spellings must lead to the same table entry, not merely to equal
  // contents.
  EXPECT_EQ(find_embedded_asset("/index.html"), index_) << "a leading slash is ignored";
}

// `extension` includes its dot; the pattern and the test's name below both rely on that.
struct HashedAssetCase {
  const char* extension;
  const char* mime_type;
};

// Only the parameter interface is added, since TestWithParam would bring in a second
// ::testing::Test base.
class HashedAsset : public EmbeddedFrontEnd, public ::testing::WithParamInterface<HashedAssetCase> {};

TEST_P(HashedAsset, ReferencedByIndexAndFoundWithItsMimeType) {
  const HashedAssetCase& c = GetParam();
  // The raw string ends in a backslash that escapes the extension's dot, so ".js" ends the pattern
  // as "\.js$". "/assets/index-Ab12Cd.js" matches; "/assets/index.js" does not, having no dash
  // followed by six or more characters.
  const std::regex hashed(std::string(R"(^/assets/[^/]+-[A-Za-z0-9_-]{6,}\)") + c.extension + "$");
  int found = 0;
  for (const std::string& path : referenced_assets()) {
    if (!std::regex_match(path, hashed)) continue;
    const EmbeddedAsset* asset = find_embedded_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->mime_type, c.mime_type) << path;
    EXPECT_FALSE(asset->bytes.empty()) << path;
    ++found;
  }
  // Without this count the test would pass when no path matched the pattern at all.
  EXPECT_GT(found, 0) << "index.html loads no hashed " << c.extension << " file";
}

// gtest allows only letters, digits and underscores in these names, so the leading dot is dropped,
// giving "js" and "css".
INSTANTIATE_TEST_SUITE_P(Types, HashedAsset,
                         ::testing::Values(HashedAssetCase{".js", "text/javascript"},
                                           HashedAssetCase{".css", "text/css"}),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

TEST_F(EmbeddedFrontEnd, NothingIsLoadedFromTheInternet) {
  // Matches http or https only where an address follows src, href, url( or @import, so one that is
  // merely mentioned, such as an XML namespace, is accepted.
  const std::regex remote(R"re(((?:src|href)\s*=\s*["']?|url\(\s*["']?|@import\s+["'])https?:)re", std::regex::icase);
  for (const EmbeddedAsset& asset : embedded_assets()) {
    if (asset.mime_type != "text/html" && asset.mime_type != "text/css") continue;
    const std::string text(asset.bytes);
    EXPECT_FALSE(std::regex_search(text, remote)) << asset.path << " refers to a remote font, script or style";
  }
}

TEST_F(EmbeddedFrontEnd, BytesEqualTheBuiltFiles) {
  ASSERT_FALSE(embedded_assets().empty());
  bool saw_binary = false;
  for (const EmbeddedAsset& asset : embedded_assets()) {
    // An absolute right-hand side would replace kDist in this join, so the table's paths must have
    // no leading slash.
    std::ifstream in(kDist / std::string(asset.path), std::ios::binary);
    if (!in) continue;  // rebuilt since the program was built
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk.size(), asset.bytes.size()) << asset.path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files; the size
    // check above gives the numbers.
    EXPECT_TRUE(on_disk == asset.bytes) << asset.path << " differs from the built file (build the program again after the front end)";
    if (asset.mime_type == "font/woff2") saw_binary = true;
  }
  EXPECT_TRUE(saw_binary) << "the bundled icon font was not embedded";
}

// No fixture is used, so these lookups are tested even when the front end was not built. They rule
// out prefix matches ("index.htm") and matches that ignore case.
TEST(EmbeddedAssetLookup, UnknownPathsAreNotFound) {
  for (const char* path : {"", "/", "missing.js", "assets/", "index.htm", "INDEX.HTML"}) {
    EXPECT_EQ(find_embedded_asset(path), nullptr) << path;
  }
}

TEST(EmbeddedAssetLookup, TableIsSortedWithoutDuplicates) {
  const auto assets = embedded_assets();
  // Strict "<" between neighbours rules out duplicates as well as disorder. Starting at 1 lets an
  // empty table pass without an index below zero.
  for (std::size_t i = 1; i < assets.size(); ++i) EXPECT_LT(assets[i - 1].path, assets[i].path);
}

}  // namespace
}  // namespace quillora
