// The reader of translation files: what it accepts, and each refusal with the record and
// the line and column of the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "bible.h"
#include "bible_files.h"

namespace quillora::testing {
namespace {

// A small file, one record per line; each case changes one line.
struct FileLines {
  std::string top = R"({"schemaVersion":1,"translationId":"bad","language":"en","name":"Bad","books":[)";
  std::string book = R"({"id":"john","name":"John","chapters":[)";
  std::string chapter = R"({"chapter":3,"verses":[)";
  // The comma is needed because verse follows in the same list. A case that puts one after verse
  // as well gets a syntax error at the first bracket of end.
  std::string first_verse = R"({"verse":16,"text":"For God"},)";
  std::string verse = R"({"verse":17,"text":"x"})";
  std::string end = "]}]}]}";

  std::string text() const { return top + "\n" + book + "\n" + chapter + "\n" + first_verse + "\n" + verse + "\n" + end + "\n"; }
};

FileLines with_top(std::string line) { FileLines f; f.top = std::move(line); return f; }
FileLines with_book(std::string line) { FileLines f; f.book = std::move(line); return f; }
FileLines with_chapter(std::string line) { FileLines f; f.chapter = std::move(line); return f; }
FileLines with_verse(std::string line) { FileLines f; f.verse = std::move(line); return f; }

// The reader's answer, which must come within a second: files that would make it wait
// forever, fill the memory or spend its time on nesting are refused at once.
Result<BibleTranslation> read_within_a_second(const std::filesystem::path& path, std::string_view id) {
  // launch::async starts the reader in its own thread; with a deferred launch wait_for would
  // report deferred and the check would fail. The lambda borrows path and id, which stay alive
  // because get() waits for the reader before this function returns.
  auto answer = std::async(std::launch::async, [&] { return read_bible_translation_file(path, id); });
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "still reading";
  return answer.get();
}

struct CorruptCase {
  const char* name;
  std::string text;
  std::string reason;  // after "Bible translation 'bad' is corrupt: "
};

class CorruptFile : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFile, IsRefusedNamingTheRecordLineAndColumn) {
  TempDir dir;
  write_file(dir / "bad.json", GetParam().text);
  auto read = read_within_a_second(dir / "bad.json", "bad");
  ASSERT_FALSE(read.has_value());
  // The whole message is compared, so rewording a failure or moving its reported position breaks
  // the case.
  EXPECT_EQ(read.error(), "Bible translation 'bad' is corrupt: " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptFile,
    ::testing::Values(
        CorruptCase{"HundredThousandLevelsDeep", std::string(100'000, '[') + std::string(100'000, ']'),
                    "JSON nests deeper than 512 levels at line 1 column 513"},
        CorruptCase{"DeepBelowTheFirstKey", "{\"books\":\n" + std::string(100'000, '{'),
                    "JSON nests deeper than 512 levels at line 2 column 512"},
        CorruptCase{"RepeatedKeyInAVerse", with_verse(R"({"verse":17,"verse":18,"text":"x"})").text(),
                    "struct BibleVerse: duplicate field `verse` at line 5 column 19"},
        CorruptCase{"RepeatedKeyInsideAnUnlistedKey",
                    with_book(R"({"id":"john","note":{"a":1,"a":2},"name":"John","chapters":[)").text(),
                    "struct BibleBook: duplicate field `a` at line 2 column 30"},
        CorruptCase{"FractionalVerseNumber", with_verse(R"({"verse":1.5,"text":"x"})").text(),
                    "field `verse` of struct BibleVerse: invalid type: floating point `1.5`, expected u32 at line 5 column 12"},
        CorruptCase{"NegativeChapterNumber", with_chapter(R"({"chapter":-1,"verses":[)").text(),
                    "field `chapter` of struct BibleChapter: invalid value: integer `-1`, expected u32 at line 3 column 13"},
        CorruptCase{"NumberPastThirtyTwoBits",
                    with_top(R"({"schemaVersion":4294967296,"translationId":"bad","language":"en","name":"Bad","books":[)").text(),
                    "field `schemaVersion` of struct BibleTranslationFile: invalid value: integer `4294967296`, expected u32 at "
                    "line 1 column 27"},
        CorruptCase{"MissingVerseText", with_verse(R"({"verse":17})").text(),
                    "struct BibleVerse: missing field `text` at line 5 column 12"},
        CorruptCase{"BookThatIsNotARecord", with_book(R"("john",{"id":"john","name":"John","chapters":[)").text(),
                    "field `books` of struct BibleTranslationFile: invalid type: string \"john\", expected struct BibleBook "
                    "at line 2 column 6"},
        CorruptCase{"BookNameNotText", with_book(R"({"id":"john","name":5,"chapters":[)").text(),
                    "field `name` of struct BibleBook: invalid type: integer `5`, expected a string at line 2 column 21"},
        CorruptCase{"VersesNotAList", with_chapter(R"({"chapter":3,"verses":{}},{"chapter":4,"verses":[)").text(),
                    "field `verses` of struct BibleChapter: invalid type: map, expected a sequence at line 3 column 24"},
        CorruptCase{"MissingBooks", R"({"schemaVersion":1,"translationId":"bad","language":"en","name":"Bad"})",
                    "struct BibleTranslationFile: missing field `books` at line 1 column 70"},
        CorruptCase{"NotAnObject", "[1]\n", "invalid type: sequence, expected struct BibleTranslationFile at line 1 column 3"},
        CorruptCase{"TrailingCommaInAList", with_verse(R"({"verse":17,"text":"x"},)").text(),
                    "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 6 column 1"},
        CorruptCase{"TextAfterTheFile", FileLines{}.text() + "{}",
                    "syntax error while parsing value - unexpected '{'; expected end of input at line 7 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranslationFile, ReadsEveryRecordInFileOrderAndIgnoresUnlistedKeys) {
  // The unlisted keys hold a list and a nested map, so ignoring one means passing over a whole
  // value, and the listed keys after it must still be read.
  FileLines lines = with_book(R"({"id":"john","abbrev":["Jn"],"name":"John","extra":{"a":[1,{"b":null}]},"chapters":[)");
  // 4294967295 is the largest u32, one below the number refused among the corrupt cases, and has
  // to come through unchanged.
  lines.top = R"({"schemaVersion":4294967295,"translationId":"bad","language":"en","name":"Bad","comment":"x","books":[)";
  // Verse 0 is accepted: the number has to fit u32, not to start at 1.
  lines.first_verse = R"({"verse":0,"text":"zero","note":1},)";
  TempDir dir;
  write_file(dir / "bad.json", lines.text());
  auto read = read_bible_translation_file(dir / "bad.json", "bad");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->meta.schema_version, 4294967295u);
  EXPECT_EQ(read->meta.translation_id, "bad");
  EXPECT_EQ(read->meta.language, "en");
  EXPECT_EQ(read->meta.name, "Bad");
  ASSERT_EQ(read->books.size(), 1u);
  EXPECT_EQ(read->books[0].id, "john");
  EXPECT_EQ(read->books[0].name, "John");
  ASSERT_EQ(read->books[0].chapters.size(), 1u);
  EXPECT_EQ(read->books[0].chapters[0].chapter, 3u);
  // Order and content are both compared, and the note key of verse 0 leaves no trace in the
  // record.
  EXPECT_EQ(read->books[0].chapters[0].verses, (std::vector<BibleVerse>{{0, "zero"}, {17, "x"}}));
}

struct UnreadableCase {
  const char* name;
  // Puts something at the path it is given, or nothing for the missing file. The test calls it
  // once the temporary folder exists.
  std::function<void(const std::filesystem::path&)> make;
  std::string reason;
};

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFile, IsRefusedWithTheReason) {
  TempDir dir;
  GetParam().make(dir / "x.json");
  auto read = read_within_a_second(dir / "x.json", "x");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Bible translation 'x' could not be read: " + GetParam().reason);
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so both have
// to be refused by their file type and not by reading them. The link also shows that its target is
// judged, not the link itself. A missing file and a folder get the system's own wording. In the
// last case the byte E4 opens a three-byte UTF-8 sequence, which the r after it cannot continue.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFile,
    ::testing::Values(UnreadableCase{"Missing", [](const auto&) {}, "No such file or directory"},
                      UnreadableCase{"Folder", [](const auto& path) { std::filesystem::create_directories(path); },
                                     "Is a directory"},
                      UnreadableCase{"LinkToDevZero",
                                     [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
                                     "not a regular file"},
                      UnreadableCase{"NamedPipeWithoutWriter",
                                     [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                                     "not a regular file"},
                      UnreadableCase{"NotUtf8", [](const auto& path) { write_file(path, "{\"name\":\"B\xE4r\"}"); },
                                     "the file is not UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::testing
