#pragma once
// Bible passages from the translation files that ship in the resources folder
// ("resources/bible/{id}.json"): the built-in list of translations, the books of one
// translation with their chapter and verse counts, and the verses of one passage.
//
// A translation file is read on the first call that names it and kept, shared and
// read-only, in AppState::bible_cache for the rest of the run. The cache lock is held for
// one lookup or one insertion only, never while a file is read; a load that fails leaves
// nothing behind, so the next call reads the disk again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

struct AppState;

// ===== the translation file ==================================================
// The file's records. Books, chapters and verses keep the file's order; numbers may repeat
// (lookups take the first match).

struct BibleVerse {
  std::uint32_t verse = 0;
  std::string text;
  bool operator==(const BibleVerse&) const = default;
};

struct BibleChapter {
  std::uint32_t chapter = 0;
  std::vector<BibleVerse> verses;
};

struct BibleBook {
  std::string id;    // the id the commands take ("john")
  std::string name;  // the display name ("John")
  std::vector<BibleChapter> chapters;
};

struct BibleTranslationMeta {
  std::uint32_t schema_version = 0;
  std::string translation_id;
  std::string language;
  std::string name;
};

// A whole translation file. Every key of each record is required, keys the records do not
// name are ignored, and numbers are whole and fit in 32 bits.
struct BibleTranslation {
  BibleTranslationMeta meta;
  std::vector<BibleBook> books;
};

// The file at `path` read for the translation `id`. Failures:
//   "Bible translation '{id}' could not be read: {reason}" (a missing file included),
//   "Bible translation '{id}' is corrupt: {reason}", where the reason names the fault, the
//   record it lies in ("struct BibleBook" ...) when it lies in one, and its line and column.
Result<BibleTranslation> read_bible_translation_file(const std::filesystem::path& path, std::string_view id);

// ===== lookups ===============================================================

struct BibleBookSummary {
  std::string id;
  std::string name;
  std::uint32_t chapter_count = 0;                  // chapter entries of the book
  std::vector<std::uint32_t> verses_per_chapter;    // verse entries of each chapter, in order
};

struct BiblePassage {
  std::string book_id;
  std::string book_name;
  std::uint32_t chapter = 0;
  std::vector<BibleVerse> verses;
};

// One summary per book, in file order. The counts are entries, not the largest numbers.
std::vector<BibleBookSummary> bible_book_summaries(const BibleTranslation& translation);

// The verses start_verse..end_verse of the chapter in file order, or with no end verse the
// whole chapter. The book id is compared exactly. Failures name the book for the user:
//   "Unknown book '{book_id}' in translation '{translationId}'.", "{name} has no chapter {n}.",
//   "{name} {n} has no verses {start}-{end}.", "{name} {n} has no verse {start}."
Result<BiblePassage> find_bible_passage(const BibleTranslation& translation, std::string_view book_id,
                                        std::uint32_t chapter, std::uint32_t start_verse,
                                        std::optional<std::uint32_t> end_verse);

// ===== the commands ==========================================================

// The translations this build ships; reads no file.
std::vector<BibleTranslationMeta> bible_list_translations();

// The translation from the cache, or read from "resources/bible/{id}.json" and cached.
// The id is used in the path as given; the resources folder is never left.
// "Bible translation '{id}' not found — reinstall the application." when the resources
// folder is unknown; "Failed to load Bible translation: {description}" when reading stopped
// abnormally; the reader's failures otherwise.
Result<std::shared_ptr<const BibleTranslation>> load_bible_translation(AppState& state, std::string_view id);

Result<std::vector<BibleBookSummary>> bible_list_books(AppState& state, std::string_view translation_id);

Result<BiblePassage> bible_get_passage(AppState& state, std::string_view translation_id, std::string_view book_id,
                                       std::uint32_t chapter, std::uint32_t start_verse,
                                       std::optional<std::uint32_t> end_verse);

// The answers as the page receives them, keys in this order:
// {schemaVersion, translationId, language, name}; {id, name, chapterCount, versesPerChapter};
// {bookId, bookName, chapter, verses: [{verse, text}]}.
Json bible_translations_json(const std::vector<BibleTranslationMeta>& translations);
Json bible_books_json(const std::vector<BibleBookSummary>& books);
Json bible_passage_json(const BiblePassage& passage);

}  // namespace quillora
