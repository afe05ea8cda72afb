// Lookups in a loaded translation and the answers' JSON.
#include <fmt/format.h>

#include <algorithm>

#include "bible.h"

namespace quillora {

// Turns a loaded translation into the answers of the Bible commands, in two steps. A lookup copies
// what it needs out of the translation into a plain record, then a JSON builder copies that record
// under the page's key names. The summaries walk each book once and count entries: a chapter whose
// verses are numbered 1, 2 and 4 counts as 3. The passage lookup narrows from book to chapter to
// verses and fails at the first step that finds nothing. No state is kept between calls.
std::vector<BibleBookSummary> bible_book_summaries(const BibleTranslation& translation) {
  std::vector<BibleBookSummary> summaries;
  summaries.reserve(translation.books.size());
  for (const BibleBook& book : translation.books) {
    BibleBookSummary summary{book.id, book.name, static_cast<std::uint32_t>(book.chapters.size()), {}};
    summary.verses_per_chapter.reserve(book.chapters.size());
    for (const BibleChapter& chapter : book.chapters) {
      summary.verses_per_chapter.push_back(static_cast<std::uint32_t>(chapter.verses.size()));
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

Result<BiblePassage> find_bible_passage(const BibleTranslation& translation, std::string_view book_id,
                                        std::uint32_t chapter, std::uint32_t start_verse,
                                        std::optional<std::uint32_t> end_verse) {
  // Compares the id of each book in file order and stops at the first match, so a repeated id
  // hides the later book. Case counts: "John" does not find "john".
  auto book = std::ranges::find(translation.books, book_id, &BibleBook::id);
  if (book == translation.books.end()) {
    return fail(fmt::format("Unknown book '{}' in translation '{}'.", book_id, translation.meta.translation_id));
  }
  auto found = std::ranges::find(book->chapters, chapter, &BibleChapter::chapter);
  if (found == book->chapters.end()) return fail(fmt::format("{} has no chapter {}.", book->name, chapter));

  BiblePassage passage{book->id, book->name, chapter, {}};
  if (end_verse) {
    for (const BibleVerse& verse : found->verses) {
      // Both ends are inclusive, and the loop runs to the end of the chapter because verses may be
      // out of order or repeated. Asking for 3-9 in a chapter of verses 1 to 5 gives 3, 4 and 5;
      // 5-3 matches nothing and fails below.
      if (verse.verse >= start_verse && verse.verse <= *end_verse) passage.verses.push_back(verse);
    }
    if (passage.verses.empty()) {
      return fail(fmt::format("{} {} has no verses {}-{}.", book->name, chapter, start_verse, *end_verse));
    }
  } else {
    // A whole-chapter reference: the start verse is only named when there is nothing.
    passage.verses = found->verses;
    if (passage.verses.empty()) return fail(fmt::format("{} {} has no verse {}.", book->name, chapter, start_verse));
  }
  return passage;
}

Json bible_translations_json(const std::vector<BibleTranslationMeta>& translations) {
  // Starts as an array, not a default value, so that an empty list is answered as [] instead of
  // null.
  Json list = Json::array();
  for (const BibleTranslationMeta& meta : translations) {
    list.push_back(Json{{"schemaVersion", meta.schema_version},
                        {"translationId", meta.translation_id},
                        {"language", meta.language},
                        {"name", meta.name}});
  }
  return list;
}

Json bible_books_json(const std::vector<BibleBookSummary>& books) {
  Json list = Json::array();
  for (const BibleBookSummary& book : books) {
    list.push_back(Json{{"id", book.id},
                        {"name", book.name},
                        {"chapterCount", book.chapter_count},
                        {"versesPerChapter", book.verses_per_chapter}});
  }
  return list;
}

Json bible_passage_json(const BiblePassage& passage) {
  Json verses = Json::array();
  for (const BibleVerse& verse : passage.verses) verses.push_back(Json{{"verse", verse.verse}, {"text", verse.text}});
  return Json{{"bookId", passage.book_id},
              {"bookName", passage.book_name},
              {"chapter", passage.chapter},
              {"verses", std::move(verses)}};
}

}  // namespace quillora
