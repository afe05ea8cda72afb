// Subtitle files beside a media file: which belong to it, their numbering, codec and language.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/temp_dir.h"
#include "video.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks how subtitle files beside a media file are found by name alone. The first group gives
// sidecar_language bare stems; the others call sidecar_subtitle_tracks on a real folder and look
// at which files come back and how each is described. Listing order is not fixed, so names are
// sorted before they are compared, while the numbers are compared in the order returned.
struct LanguageCase {
  const char* stem;
  const char* language;
};

class SidecarLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SidecarLanguage, ComesFromTheStemParts) { EXPECT_EQ(sidecar_language(GetParam().stem), GetParam().language); }

// A language is a part of two or three letters set off by dots; nothing checks that it is a real
// code, so "big" is taken from the.big.show. "english" is too long, and an underscore sets nothing
// off.
INSTANTIATE_TEST_SUITE_P(Cases, SidecarLanguage,
                         ::testing::Values(LanguageCase{"movie.en", "en"}, LanguageCase{"movie.eng.forced", "eng"},
                                           LanguageCase{"movie_en", "und"}, LanguageCase{"movie", "und"},
                                           LanguageCase{"the.big.show", "big"}, LanguageCase{"movie.english", "und"}));

std::vector<std::string> names_of(const Json& tracks) {
  std::vector<std::string> names;
  for (const Json& track : tracks) names.push_back(fs::path(track["title"].get<std::string>()).filename().string());
  // Sorted byte by byte: the capital M comes first, and '.' comes before '_', which puts
  // movie_forced.ass last.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Sidecars, OnlyFilesNamedAfterTheMediaWithASubtitleExtensionBelong) {
  TempDir dir;
  for (const char* name : {"movie.mkv", "Movie.EN.srt", "movie_forced.ass", "movie.de.vtt", "movie2.srt", "movie.srt.bak",
                           "other.srt", "movie.mpsub", "movie.rt"}) {
    testing::write_file(dir / name, "x");
  }
  // Its name fits the media and its extension is .sub, so only the check for a plain file keeps it
  // out.
  fs::create_directories(dir / "movie.sub");      // a folder, not a file
  fs::create_directories(dir / "subs");
  testing::write_file(dir / "subs" / "movie.srt", "x");  // in a sub-folder: not beside the media
  Json tracks = sidecar_subtitle_tracks((dir / "movie.mkv").string());
  EXPECT_EQ(names_of(tracks), (std::vector<std::string>{"Movie.EN.srt", "movie.de.vtt", "movie.mpsub", "movie.rt", "movie_forced.ass"}));
  std::vector<int> indices;
  for (const Json& track : tracks) {
    indices.push_back(track["index"].get<int>());
    EXPECT_EQ(track["is_embedded"], false);
    EXPECT_EQ(fs::path(track["title"].get<std::string>()).parent_path(), dir.path());
    std::string name = fs::path(track["title"].get<std::string>()).filename().string();
    // The index is copied from the track itself, because which number this file gets depends on
    // the listing order.
    if (name == "Movie.EN.srt") EXPECT_EQ(track, (Json{{"index", track["index"]}, {"codec", "SRT"}, {"language", "en"}, {"title", (dir / name).string()}, {"is_embedded", false}}));
    if (name == "movie_forced.ass") EXPECT_EQ(track["language"], "und");
    if (name == "movie.mpsub") EXPECT_EQ(track["codec"], "MPSUB");
    if (name == "movie.rt") EXPECT_EQ(track["codec"], "RT");
  }
  // Five files belong, so the numbers run from -1 down to -5 without a gap: files that are passed
  // over use up no number.
  EXPECT_EQ(indices, (std::vector<int>{-1, -2, -3, -4, -5}));
}

TEST(Sidecars, ABareFileNameOrAMissingFolderFindsNothing) {
  // A bare name has no folder part to list. Both calls answer an empty list and not an error.
  EXPECT_TRUE(sidecar_subtitle_tracks("movie.mkv").empty());
  EXPECT_TRUE(sidecar_subtitle_tracks("/no/such/folder/movie.mkv").empty());
}

}  // namespace
}  // namespace quillora
