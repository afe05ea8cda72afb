#pragma once
// Small translation files written by the tests, in a resources folder of their own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

// A chapter with verses numbered `first`..`last`, each "{book} {chapter}:{verse}".
inline Json chapter_json(const std::string& book, std::uint32_t chapter, std::uint32_t first, std::uint32_t last) {
  Json verses = Json::array();
  for (std::uint32_t verse = first; verse <= last; ++verse) {
    verses.push_back(Json{{"verse", verse}, {"text", book + " " + std::to_string(chapter) + ":" + std::to_string(verse)}});
  }
  return Json{{"chapter", chapter}, {"verses", std::move(verses)}};
}

inline Json book_json(const std::string& id, const std::string& name, Json chapters) {
  return Json{{"id", id}, {"name", name}, {"chapters", std::move(chapters)}};
}

inline Json translation_json(const std::string& id, Json books) {
  return Json{{"schemaVersion", 1}, {"translationId", id}, {"language", "en"}, {"name", "Test Bible"},
              {"books", std::move(books)}};
}

// "john": chapter 3 with verses 1..36, chapter 4 with none; "genesis": chapter 1, 1..3.
inline Json sample_translation(const std::string& id) {
  return translation_json(
      id, Json::array({book_json("genesis", "Genesis", Json::array({chapter_json("Genesis", 1, 1, 3)})),
                       book_json("john", "John", Json::array({chapter_json("John", 3, 1, 36),
                                                              Json{{"chapter", 4}, {"verses", Json::array()}}}))}));
}

// A resources folder for one test: QUILLORA_RESOURCES_DIR points at it while the test runs.
class BibleResources {
 public:
  BibleResources() { env_.set("QUILLORA_RESOURCES_DIR", folder_.path().string()); }
  std::filesystem::path file(const std::string& id) const { return folder_ / "resources" / "bible" / (id + ".json"); }
  void write(const std::string& id, const std::string& text) const { write_file(file(id), text); }
  void write(const std::string& id, const Json& translation) const { write(id, json_pretty(translation)); }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  TempDir folder_;
  ScopedEnv env_;
};

}  // namespace quillora::testing
