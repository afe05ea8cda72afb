// mkvpropedit's edits after an embedding: which result track gets which language, as the
// result's track order follows from the original's tracks and the options.
#include <gtest/gtest.h>

#include "embed.h"

namespace quillora {
namespace {

using Languages = std::vector<MatroskaTrackLanguage>;

// The helpers differ only in the Matroska track type they fill in: 1 for video, 2 for audio and 17
// for subtitles. Left without arguments, this one makes a track of undetermined language with no
// IETF tag, which the cases below expect to need no edit.
MatroskaTrackLanguage video(std::string language = "und", std::optional<std::string> ietf = std::nullopt) {
  return {1, std::move(language), std::move(ietf)};
}
MatroskaTrackLanguage audio(std::string language, std::optional<std::string> ietf = std::nullopt) {
  return {2, std::move(language), std::move(ietf)};
}
MatroskaTrackLanguage subtitles(std::string language, std::optional<std::string> ietf = std::nullopt) {
  return {17, std::move(language), std::move(ietf)};
}

// One row of the table. The cases fill it by position, so a field added or moved here shifts the
// values of every row below.
struct EditsCase {
  const char* name;
  // Empty stands for an original that is not Matroska: no languages are known, and only the counts
  // in summary can place the new tracks.
  std::optional<Languages> original;
  StreamSummary summary;
  std::vector<std::string> new_subtitles;  // their languages
  std::vector<std::string> new_audio;
  bool remove_existing = false;
  bool keep_original_audio = true;
  // The exact arguments in order, compared as a whole. An original track gets both language and
  // language-ietf, a new one only language.
  std::vector<std::string> edits;
};
// GoogleTest finds this by its name and prints the case's name in place of the struct's raw bytes.
void PrintTo(const EditsCase& c, std::ostream* os) { *os << c.name; }

class TrackLanguageEdits : public ::testing::TestWithParam<EditsCase> {};

TEST_P(TrackLanguageEdits, NameTheResultTracks) {
  const EditsCase& c = GetParam();
  EmbedRequest request;
  // Only the language varies between the new tracks; the content and format are fixed fillers.
  for (const std::string& language : c.new_subtitles) request.subtitles.push_back({"x", "srt", language, std::nullopt});
  for (const std::string& language : c.new_audio) request.audio.push_back({"/a.wav", language, std::nullopt, false});
  request.options.remove_existing = c.remove_existing;
  request.keep_original_audio = c.keep_original_audio;
  EXPECT_EQ(track_language_edits(c.original, c.summary, request), c.edits);
}

// Track numbers count from 1 in the result. In the first case video, sound and two subtitles take
// 1 to 4, so the new subtitle is 5; track 4 has no IETF tag and gets no edit. In the third case
// only the video stays, the new subtitle is 2 and the new sound 3, its language trimmed of spaces.
// In the fourth, 1 + 2 + 1 streams put the new subtitle at 5. The names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackLanguageEdits,
    ::testing::Values(
        EditsCase{"EveryTaggedTrackAndARegionalNewOne",
                  Languages{video("fre", "fr-CA"), audio("por", "pt-BR"), subtitles("spa", "es-419"), subtitles("chi")},
                  StreamSummary{1, 1, 2, 60}, {"pt-BR"}, {}, false, true,
                  {"--edit", "track:1", "--set", "language=fre", "--set", "language-ietf=fr-CA",
                   "--edit", "track:2", "--set", "language=por", "--set", "language-ietf=pt-BR",
                   "--edit", "track:3", "--set", "language=spa", "--set", "language-ietf=es-419",
                   "--edit", "track:5", "--set", "language=pt-BR"}},
        EditsCase{"SubtitlesComeAfterTheSoundWhereverTheyWere",
                  Languages{video(), subtitles("chi", "zh-Hant"), audio("fre", "fr-CA")}, StreamSummary{1, 1, 1, 60},
                  {"eng"}, {}, false, true,
                  {"--edit", "track:2", "--set", "language=fre", "--set", "language-ietf=fr-CA",
                   "--edit", "track:3", "--set", "language=chi", "--set", "language-ietf=zh-Hant"}},
        EditsCase{"RemovedSubtitlesAndReplacedSoundAreNotCounted",
                  Languages{video(), audio("por", "pt-BR"), subtitles("spa", "es-419")}, StreamSummary{1, 1, 1, 60},
                  {"eng"}, {" es-419 "}, true, false, {"--edit", "track:3", "--set", "language=es-419"}},
        EditsCase{"AnOriginalThatIsNotMatroskaCountsItsStreams", std::nullopt, StreamSummary{1, 2, 1, 60},
                  {"zh-Hant"}, {}, false, true, {"--edit", "track:5", "--set", "language=zh-Hant"}},
        EditsCase{"NothingToMend", Languages{video(), audio("eng")}, StreamSummary{1, 1, 0, 60}, {"eng"}, {}, false,
                  true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
