// The commands: the built-in list, and loads through AppState::bible_cache.
#include <fmt/format.h>

#include <exception>
#include <mutex>

#include "bible.h"
#include "bible/loading.h"
#include "paths.h"
#include "types.h"

namespace quillora {
namespace {

// Runs the reader; a reader that stops abnormally (the allocator, a library that throws)
// gives its description instead of taking the command down.
Result<BibleTranslation> read_guarded(const BibleFileReader& read, const std::filesystem::path& path,
                                      std::string_view id) {
  try {
    return read(path, id);
  } catch (const std::exception& error) {
    return fail(fmt::format("Failed to load Bible translation: {}", error.what()));
  } catch (...) {
    return fail("Failed to load Bible translation: the reader stopped unexpectedly");
  }
}

}  // namespace

std::vector<BibleTranslationMeta> bible_list_translations() {
  return {BibleTranslationMeta{1, "web", "en", "World English Bible"}};
}

Result<std::shared_ptr<const BibleTranslation>> load_bible_translation_with(AppState& state, std::string_view id,
                                                                           const BibleFileReader& read) {
  {
    std::lock_guard lock(state.bible_mutex);
    auto cached = state.bible_cache.find(std::string(id));
    if (cached != state.bible_cache.end()) return cached->second;
  }
  auto path = resolve_resource_path(fmt::format("resources/bible/{}.json", id));
  if (!path) return fail(fmt::format("Bible translation '{}' not found — reinstall the application.", id));
  // Read with the lock released: another first load of the same id may read at the same
  // time, and the later insertion replaces the earlier one; both are complete.
  auto translation = read_guarded(read, *path, id);
  if (!translation) return fail(std::move(translation.error()));
  auto shared = std::make_shared<const BibleTranslation>(std::move(*translation));
  std::lock_guard lock(state.bible_mutex);
  state.bible_cache.insert_or_assign(std::string(id), shared);
  return shared;
}

Result<std::shared_ptr<const BibleTranslation>> load_bible_translation(AppState& state, std::string_view id) {
  return load_bible_translation_with(state, id, read_bible_translation_file);
}

Result<std::vector<BibleBookSummary>> bible_list_books(AppState& state, std::string_view translation_id) {
  auto translation = load_bible_translation(state, translation_id);
  if (!translation) return fail(std::move(translation.error()));
  return bible_book_summaries(**translation);
}

Result<BiblePassage> bible_get_passage(AppState& state, std::string_view translation_id, std::string_view book_id,
                                       std::uint32_t chapter, std::uint32_t start_verse,
                                       std::optional<std::uint32_t> end_verse) {
  auto translation = load_bible_translation(state, translation_id);
  if (!translation) return fail(std::move(translation.error()));
  return find_bible_passage(**translation, book_id, chapter, start_verse, end_verse);
}

}  // namespace quillora
