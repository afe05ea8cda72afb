// The Bible commands through quillora-cli, with the World English Bible that the build
// makes beside the program (build/resources/bible/web.json).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

// Sends five Bible commands to one quillora-cli process and checks the answers, so arguments and
// results are tried along the whole path from JSON call to translation file and back. The fixture
// turns the calls into input, runs the program in a temporary home and returns the answers in a
// map keyed by call id. Each check looks up the id it gave, under ok for a result or err for a
// failure. This list is compared as a whole with the ids the program gives, so a missing, extra or
// misplaced book fails.
const std::vector<std::string> kCanonicalIds = {
    "genesis", "exodus", "leviticus", "numbers", "deuteronomy", "joshua", "judges", "ruth", "1samuel", "2samuel",
    "1kings", "2kings", "1chronicles", "2chronicles", "ezra", "nehemiah", "esther", "job", "psalms", "proverbs",
    "ecclesiastes", "songofsolomon", "isaiah", "jeremiah", "lamentations", "ezekiel", "daniel", "hosea", "joel",
    "amos", "obadiah", "jonah", "micah", "nahum", "habakkuk", "zephaniah", "haggai", "zechariah", "malachi",
    "matthew", "mark", "luke", "john", "acts", "romans", "1corinthians", "2corinthians", "galatians", "ephesians",
    "philippians", "colossians", "1thessalonians", "2thessalonians", "1timothy", "2timothy", "titus", "philemon",
    "hebrews", "james", "1peter", "2peter", "1john", "2john", "3john", "jude", "revelation"};

class BibleCli : public ::testing::Test {
 protected:
  std::map<Json, Json> run(const std::vector<Json>& calls) {
    CliOptions options = cli_home(home_.path());
    options.unset.push_back("QUILLORA_RESOURCES_DIR");  // the resources folder beside the program
    CliRun run = run_cli(cli_input(calls), options);
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one. The test goes on with whatever lines came out.
    EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
    return cli_answers(run.lines);
  }

  TempDir home_;
};

TEST_F(BibleCli, AnswersTheTranslationsBooksAndAPassage) {
  auto answers = run({{{"id", 1}, {"cmd", "bible_list_translations"}, {"args", Json::object()}},
                      {{"id", 2}, {"cmd", "bible_list_books"}, {"args", {{"translation_id", "web"}}}},
                      {{"id", 3},
                       {"cmd", "bible_get_passage"},
                       {"args", {{"translation_id", "web"}, {"book_id", "john"}, {"chapter", 3}, {"start_verse", 16}, {"end_verse", 16}}}},
                      {{"id", 4},
                       {"cmd", "bible_get_passage"},
                       {"args", {{"translation_id", "web"}, {"book_id", "psalms"}, {"chapter", 23}, {"start_verse", 1}, {"end_verse", nullptr}}}},
                      {{"id", 5},
                       {"cmd", "bible_get_passage"},
                       {"args", {{"translation_id", "web"}, {"book_id", "John"}, {"chapter", 3}, {"start_verse", 16}}}}});

  EXPECT_EQ(json_text(answers[1]["ok"]),
            R"([{"schemaVersion":1,"translationId":"web","language":"en","name":"World English Bible"}])");

  // An id without an answer gives null here, since operator[] on the map adds an empty entry; the
  // ASSERT then stops the test before the indexing below.
  const Json& books = answers[2]["ok"];
  ASSERT_TRUE(books.is_array()) << json_text(answers[2]);
  std::vector<std::string> ids;
  for (const Json& book : books) {
    ids.push_back(book["id"]);
    EXPECT_EQ(book["versesPerChapter"].size(), book["chapterCount"].get<std::size_t>()) << book["id"];
  }
  EXPECT_EQ(ids, kCanonicalIds);
  EXPECT_EQ(books[18]["name"], "Psalms");
  EXPECT_EQ(books[18]["chapterCount"], 150);
  EXPECT_EQ(books[18]["versesPerChapter"][118], 176);  // Psalm 119
  EXPECT_EQ(books[21]["name"], "Song of Solomon");
  EXPECT_EQ(books[65]["name"], "Revelation");

  const Json& verse = answers[3]["ok"];
  ASSERT_TRUE(verse.is_object()) << json_text(answers[3]);
  EXPECT_EQ(verse["bookId"], "john");
  EXPECT_EQ(verse["bookName"], "John");
  ASSERT_EQ(verse["verses"].size(), 1u);
  EXPECT_EQ(verse["verses"][0]["verse"], 16);
  EXPECT_TRUE(verse["verses"][0]["text"].get<std::string>().starts_with("For God so loved the world"))
      << verse["verses"][0]["text"];

  const Json& psalm = answers[4]["ok"];
  ASSERT_TRUE(psalm.is_object()) << json_text(answers[4]);
  // A null end_verse asks for the whole chapter, hence all six verses and not just verse 1.
  ASSERT_EQ(psalm["verses"].size(), 6u);
  EXPECT_EQ(psalm["verses"][0]["text"], "Yahweh is my shepherd; I shall lack nothing.");

  // Book ids are case-sensitive: John is refused where john in call 3 was found. The failure is a
  // plain string and leaves the other answers of the run intact.
  EXPECT_EQ(answers[5]["err"], "Unknown book 'John' in translation 'web'.");
}

}  // namespace
}  // namespace quillora::testing
