// Passages and book lists read through the commands' functions from small files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bible.h"
#include "bible_files.h"
#include "types.h"

namespace quillora::testing {
namespace {

// Calls the Bible commands' functions directly on small translation files and checks how verses
// are chosen and books are counted. The parameterized test writes the file, asks for one case's
// passage and compares either the verse numbers or the failure text. The book list test takes the
// same steps with its own file, and the last test compares the JSON writers' text, where key order
// counts. A file has to be written before the command that reads it is called.
struct PassageCase {
  const char* name;
  std::string book;
  std::uint32_t chapter;
  std::uint32_t start;
  std::optional<std::uint32_t> end;
  std::variant<std::vector<std::uint32_t>, std::string> expected;  // verse numbers in answer order, or the failure
};

class Passage : public ::testing::TestWithParam<PassageCase> {};

// "john" 3 has verses 1..36 and a second entry for chapter 3 later; 4 is empty; 5 lists
// its verses out of order.
Json passage_translation() {
  // Verses 90 and 91 stand in the second entry for chapter 3 alone, so getting them in an answer
  // would show that the search went past the first entry.
  Json john = Json::array({chapter_json("John", 3, 1, 36), Json{{"chapter", 4}, {"verses", Json::array()}},
                           Json{{"chapter", 5},
                                {"verses", Json::array({Json{{"verse", 3}, {"text", "c"}}, Json{{"verse", 1}, {"text", "a"}},
                                                        Json{{"verse", 2}, {"text", "b"}}})}},
                           chapter_json("John", 3, 90, 91)});
  return translation_json("test", Json::array({book_json("john", "John", std::move(john))}));
}

TEST_P(Passage, AnswersTheVersesOrTheFailure) {
  const PassageCase& c = GetParam();
  BibleResources resources;
  resources.write("test", passage_translation());
  AppState state;
  auto passage = bible_get_passage(state, "test", c.book, c.chapter, c.start, c.end);
  // A string in expected marks a case that must fail. The return keeps the checks below from
  // touching a passage that is not there.
  if (const auto* failure = std::get_if<std::string>(&c.expected)) {
    ASSERT_FALSE(passage.has_value());
    EXPECT_EQ(passage.error(), *failure);
    return;
  }
  ASSERT_TRUE(passage.has_value()) << passage.error();
  EXPECT_EQ(passage->book_id, "john");
  EXPECT_EQ(passage->book_name, "John");
  EXPECT_EQ(passage->chapter, c.chapter);
  std::vector<std::uint32_t> numbers;
  // The numbers are collected in answer order, so an answer sorted by verse would fail the cases
  // on chapter 5.
  for (const BibleVerse& verse : passage->verses) numbers.push_back(verse.verse);
  EXPECT_EQ(numbers, std::get<std::vector<std::uint32_t>>(c.expected));
}

std::vector<std::uint32_t> one_to(std::uint32_t last) {
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t n = 1; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// The end decides how verses are chosen. With one, those from start to end are kept: 30 to 40
// gives 30 to 36, while 5 to 3 and 37 to 40 match nothing and fail. Without one, the start does
// not narrow the answer: 16 still gives verses 1 to 36, and 7 gives all three verses of chapter 5.
// For an empty chapter the start appears in the failure, as verse 1 without an end and verses 1-2
// with one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Passage,
    ::testing::Values(
        PassageCase{"SingleVerse", "john", 3, 16, 16u, std::vector<std::uint32_t>{16}},
        PassageCase{"NoEndIsTheWholeChapter", "john", 3, 16, std::nullopt, one_to(36)},
        PassageCase{"EndBelowStart", "john", 3, 5, 3u, std::string("John 3 has no verses 5-3.")},
        PassageCase{"RangePastTheLastVerseIsCut", "john", 3, 30, 40u, std::vector<std::uint32_t>{30, 31, 32, 33, 34, 35, 36}},
        PassageCase{"RangeBeyondTheChapter", "john", 3, 37, 40u, std::string("John 3 has no verses 37-40.")},
        PassageCase{"BookIdsAreComparedExactly", "John", 3, 16, 16u,
                    std::string("Unknown book 'John' in translation 'test'.")},
        PassageCase{"UnknownChapter", "john", 9, 1, 1u, std::string("John has no chapter 9.")},
        PassageCase{"WholeEmptyChapter", "john", 4, 1, std::nullopt, std::string("John 4 has no verse 1.")},
        PassageCase{"RangeInEmptyChapter", "john", 4, 1, 2u, std::string("John 4 has no verses 1-2.")},
        PassageCase{"VersesKeepFileOrder", "john", 5, 1, 3u, std::vector<std::uint32_t>{3, 1, 2}},
        PassageCase{"WholeChapterKeepsFileOrder", "john", 5, 7, std::nullopt, std::vector<std::uint32_t>{3, 1, 2}},
        PassageCase{"FirstOfARepeatedChapterWins", "john", 3, 90, 91u, std::string("John 3 has no verses 90-91.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BibleBooks, CountEntriesInFileOrderWithARepeatedChapterCountedTwice) {
  BibleResources resources;
  // The entries hold verses 1 to 2, 5 to 7 and none, which gives the counts 2, 3 and 0. The
  // chapter count is the number of entries, 3, and not the highest chapter number or the number of
  // different ones.
  Json chapters = Json::array({chapter_json("Ruth", 1, 1, 2), chapter_json("Ruth", 1, 5, 7),
                               Json{{"chapter", 9}, {"verses", Json::array()}}});
  resources.write("test", translation_json("test", Json::array({book_json("ruth", "Ruth", std::move(chapters)),
                                                                book_json("amos", "Amos", Json::array())})));
  AppState state;
  auto books = bible_list_books(state, "test");
  ASSERT_TRUE(books.has_value()) << books.error();
  EXPECT_EQ(json_text(bible_books_json(*books)),
            R"([{"id":"ruth","name":"Ruth","chapterCount":3,"versesPerChapter":[2,3,0]},)"
            R"({"id":"amos","name":"Amos","chapterCount":0,"versesPerChapter":[]}])");
}

TEST(BibleAnswers, KeepTheirKeyOrder) {
  BiblePassage passage{"john", "John", 3, {{16, "For God"}}};
  EXPECT_EQ(json_text(bible_passage_json(passage)),
            R"({"bookId":"john","bookName":"John","chapter":3,"verses":[{"verse":16,"text":"For God"}]})");
  EXPECT_EQ(json_text(bible_translations_json(bible_list_translations())),
            R"([{"schemaVersion":1,"translationId":"web","language":"en","name":"World English Bible"}])");
}

}  // namespace
}  // namespace quillora::testing
