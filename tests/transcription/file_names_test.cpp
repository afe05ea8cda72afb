/*
 * Checks the rules that turn a request into file names and settings: the stem of work files, the
 * cleaning of names, the default subtitle path, the choice of engine and the cleaning of the
 * initial prompt. Most rules are tables of inputs with the expected result, where an empty or
 * absent expectation can mean that the input must be refused. The cases lean on awkward input such
 * as invalid UTF-8, path separators, non-ASCII letters and over-long text.
 */
#include "transcription/file_names.h"

#include <gtest/gtest.h>

#include "transcription.h"
#include "transcription/options.h"

namespace quillora {
namespace {

// Takes what follows the last underscore, so underscores within the name do no harm:
// "calisma_Gunu_" plus a hash gives just the hash. Without an underscore, npos + 1 wraps to 0 and
// the whole stem comes back.
std::string hash_part(const std::string& stem) { return stem.substr(stem.rfind('_') + 1); }

// A fixed value catches a change of the hash itself, which comparing two fresh results could not.
TEST(WorkFileStem, KnownHashOfAShortPath) { EXPECT_EQ(work_file_stem("a.mp4"), "a_fdb7f66e9daf8728"); }

TEST(WorkFileStem, TurkishNameBecomesPlainAscii) {
  std::string stem = work_file_stem("/media/Çalışma Günü.mp4");
  // The capital Ç becomes a small c, while the plain G keeps its case and the space turns into an
  // underscore.
  EXPECT_TRUE(stem.starts_with("calisma_Gunu_")) << stem;
  EXPECT_EQ(hash_part(stem).size(), 16u);
}

TEST(WorkFileStem, LongStemKeepsOneHundredCharacters) {
  std::string name(150, 'x');
  std::string stem = work_file_stem("/m/" + name + ".wav");
  // The hash is taken from the result itself, so this checks the cut to 100 characters and the
  // separator, not the hash.
  EXPECT_EQ(stem, std::string(100, 'x') + "_" + hash_part(stem));
}

TEST(WorkFileStem, SameNameInOtherFoldersDiffersAndSameInputRepeats) {
  // Both names reduce to "talk", so the difference has to come from the folder through the hash.
  EXPECT_NE(work_file_stem("/a/talk.mp4"), work_file_stem("/b/talk.mp4"));
  EXPECT_EQ(work_file_stem("/a/talk.mp4"), work_file_stem("/a/talk.mp4"));
}

struct StemCase {
  std::string path;
  std::string stem_prefix;
};

class WorkFileStemFallbackTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(WorkFileStemFallbackTest, PathsWithoutAUsableStemGiveOutput) {
  std::string stem = work_file_stem(GetParam().path);
  // Removes 17 characters from the end: the underscore and the 16 characters of the hash.
  EXPECT_EQ(stem.substr(0, stem.size() - 17), GetParam().stem_prefix) << stem;
}

// A leading dot does not start an extension, so ".hidden" stays whole, and "a.tar.gz" loses just
// its last extension.
INSTANTIATE_TEST_SUITE_P(Paths, WorkFileStemFallbackTest,
                         ::testing::Values(StemCase{"/", "output"}, StemCase{"/media/..", "output"},
                                           StemCase{"/media/bad\xff.mp4", "output"},
                                           StemCase{"/media/.hidden", ".hidden"},
                                           StemCase{"a.tar.gz", "a.tar"}));

struct SanitizeCase {
  std::string text;
  std::size_t max;
  std::string expected;
};

class SanitizeFileStemTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeFileStemTest, KeepsSafeCharactersOnly) {
  EXPECT_EQ(sanitize_file_stem(GetParam().text, GetParam().max), GetParam().expected);
}

// Each character outside the kept set becomes one underscore, however many bytes it has: three
// Japanese characters give three. Dots stay but slashes do not, so "../../etc" ends as a single
// name. The limit counts characters: "çabc" cut to 2 gives "ca", where two bytes of input would
// hold the ç alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, SanitizeFileStemTest,
    ::testing::Values(SanitizeCase{"Ab-9._z", 100, "Ab-9._z"}, SanitizeCase{"ÇçĞğİıÖöŞşÜü", 100, "ccggiioossuu"},
                      SanitizeCase{"a b/c\\d:é", 100, "a_b_c_d__"}, SanitizeCase{"日本語.x", 100, "___.x"},
                      SanitizeCase{"../../etc", 100, ".._.._etc"}, SanitizeCase{"çabc", 2, "ca"}));

struct OutputPathCase {
  std::string input;
  std::string language;
  std::string expected;  // empty: refused
};

class DefaultOutputPathTest : public ::testing::TestWithParam<OutputPathCase> {};

TEST_P(DefaultOutputPathTest, NamesTheSubtitleBesideTheInput) {
  const auto& c = GetParam();
  auto path = default_output_path(c.input, c.language);
  if (c.expected.empty()) {
    // The streamed text is evaluated when the assertion fails, which is when path does hold a
    // value.
    ASSERT_FALSE(path.has_value()) << path->string();
    EXPECT_TRUE(path.error().starts_with("Unknown language '")) << path.error();
  } else {
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->string(), c.expected);
  }
}

// The language becomes part of the file name, so text with path parts must be refused. A known
// code keeps its case, "EN" giving ".EN.srt", but is not trimmed: "en " is refused. A name that is
// not UTF-8 becomes "output" in the same folder.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DefaultOutputPathTest,
    ::testing::Values(OutputPathCase{"/media/talk.mp4", "en", "/media/talk.en.srt"},
                      OutputPathCase{"/a/b.mkv", "und", "/a/b.und.srt"},
                      OutputPathCase{"/a/b.mkv", "yue", "/a/b.yue.srt"},
                      OutputPathCase{"/a/b.mkv", "EN", "/a/b.EN.srt"},
                      OutputPathCase{"talk.mp4", "de", "./talk.de.srt"},
                      OutputPathCase{"/a/bad\xff.mkv", "fr", "/a/output.fr.srt"},
                      OutputPathCase{"/a/b.mkv", "../../etc/x", ""}, OutputPathCase{"/a/b.mkv", "..", ""},
                      OutputPathCase{"/a/b.mkv", "en/../../x", ""}, OutputPathCase{"/a/b.mkv", "", ""},
                      OutputPathCase{"/a/b.mkv", "xx", ""}, OutputPathCase{"/a/b.mkv", "en ", ""}));

struct EngineCase {
  std::optional<std::string> engine;
  std::string model;
  std::optional<TranscriptionEngine> expected;  // none: refused
};

class ParseEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(ParseEngineTest, ChoosesTheEngine) {
  const auto& c = GetParam();
  auto engine = parse_engine(c.engine, c.model);
  if (c.expected) {
    ASSERT_TRUE(engine.has_value()) << engine.error();
    EXPECT_EQ(*engine, *c.expected);
  } else {
    ASSERT_FALSE(engine.has_value());
    // Reads the engine without a check, so a case that expects refusal must name one.
    EXPECT_EQ(engine.error(), "Unknown transcription engine '" + *c.engine + "'.");
  }
}

// A named engine wins over the model, so "whisper" with model "parakeet" gives Whisper. The model
// decides when no engine is given, and an empty string counts as a given, unknown one.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseEngineTest,
    ::testing::Values(EngineCase{"whisper", "parakeet", TranscriptionEngine::Whisper},
                      EngineCase{"qwen3-asr", "base", TranscriptionEngine::Qwen3Asr},
                      EngineCase{"parakeet", "base", TranscriptionEngine::Parakeet},
                      EngineCase{"Whisper", "base", std::nullopt}, EngineCase{"", "base", std::nullopt},
                      EngineCase{std::nullopt, "parakeet", TranscriptionEngine::Parakeet},
                      EngineCase{std::nullopt, "qwen3-asr", TranscriptionEngine::Qwen3Asr},
                      EngineCase{std::nullopt, "large-v3", TranscriptionEngine::Whisper}));

TEST(CleanInitialPrompt, TrimsCutsAndDropsEmpty) {
  EXPECT_EQ(clean_initial_prompt("   \t "), std::nullopt);
  EXPECT_EQ(clean_initial_prompt("  names: Ada, Grace \n"), "names: Ada, Grace");
  EXPECT_EQ(clean_initial_prompt(std::string(1000, 'a')), std::string(900, 'a'));
  // 900 characters, not bytes: two-byte letters are kept whole.
  std::string umlauts;
  // The letter takes two bytes in UTF-8, so 900 kept letters are 1800 bytes.
  for (int i = 0; i < 1000; ++i) umlauts += "ü";
  EXPECT_EQ(clean_initial_prompt(umlauts)->size(), 1800u);
  // A cut that ends in white space is trimmed again.
  EXPECT_EQ(clean_initial_prompt(std::string(899, 'a') + "  bbb"), std::string(899, 'a'));
}

}  // namespace
}  // namespace quillora
