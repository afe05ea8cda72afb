// Loading through AppState::bible_cache: what is cached, what is not, concurrent first
// loads, and ids that try to leave the resources folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bible.h"
#include "bible/loading.h"
#include "bible_files.h"
#include "types.h"

namespace quillora::testing {
namespace {

// The same state is used before and after the file appears, so a remembered failure would make the
// second call fail too.
TEST(BibleCache, AMissingFileIsNotCachedAndIsFoundOnceWritten) {
  BibleResources resources;
  AppState state;
  auto missing = bible_list_books(state, "xyz");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Bible translation 'xyz' could not be read: No such file or directory");
  EXPECT_TRUE(state.bible_cache.empty());

  resources.write("xyz", sample_translation("xyz"));
  auto found = bible_list_books(state, "xyz");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->size(), 2u);
  EXPECT_EQ(state.bible_cache.count("xyz"), 1u);
}

// The second request is for another book after the file has gone, so it succeeds only if the first
// load kept the whole translation and not just the passage asked for.
TEST(BibleCache, ALoadedTranslationIsNotReadAgain) {
  BibleResources resources;
  resources.write("test", sample_translation("test"));
  AppState state;
  ASSERT_TRUE(bible_get_passage(state, "test", "john", 3, 16, 16u).has_value());
  std::filesystem::remove(resources.file("test"));
  auto again = bible_get_passage(state, "test", "genesis", 1, 2, 2u);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->verses, (std::vector<BibleVerse>{{2, "Genesis 1:2"}}));
}

TEST(BibleCache, ACorruptFileIsNotCached) {
  BibleResources resources;
  // Naming std::string picks the overload that writes the text as it stands, not the one that
  // takes Json.
  resources.write("test", std::string(R"({"schemaVersion":1.5})"));
  AppState state;
  ASSERT_FALSE(bible_list_books(state, "test").has_value());
  resources.write("test", sample_translation("test"));
  EXPECT_TRUE(bible_list_books(state, "test").has_value());
}

// The list names "web" although the resources folder has no such file, so being listed does not
// mean that a translation can be loaded.
TEST(BibleCache, ListingTranslationsReadsNoFile) {
  BibleResources resources;  // empty: no translation file at all
  AppState state;
  auto list = bible_list_translations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].translation_id, "web");
  EXPECT_TRUE(state.bible_cache.empty());
}

TEST(BibleCache, AReaderThatStopsAbnormallyIsAFailureAndNothingIsCached) {
  BibleResources resources;
  AppState state;
  // The reader's return type is spelled out because a body that only throws would be deduced as
  // void. The loader has to catch the exception and turn it into an ordinary error.
  auto load = load_bible_translation_with(state, "test", [](const auto&, auto) -> Result<BibleTranslation> {
    throw std::runtime_error("out of memory");
  });
  ASSERT_FALSE(load.has_value());
  EXPECT_EQ(load.error(), "Failed to load Bible translation: out of memory");
  EXPECT_TRUE(state.bible_cache.empty());
}

// Both first loads must be reading at the same time: each reader waits until the other has
// started, which never happens if the cache lock is held while a file is read.
TEST(BibleCache, TwoConcurrentFirstLoadsBothAnswerCompletePassages) {
  BibleResources resources;
  resources.write("test", sample_translation("test"));
  AppState state;
  std::mutex mutex;
  std::condition_variable changed;
  int reading = 0;
  BibleFileReader overlapping = [&](const std::filesystem::path& path, std::string_view id) -> Result<BibleTranslation> {
    std::unique_lock lock(mutex);
    // The count only grows, so a thread that wakes late still sees 2. The first reader waits at 1
    // and releases the mutex; the second raises the count, wakes it and passes its own check at
    // once.
    ++reading;
    changed.notify_all();
    // The time limit makes a loader that reads one file at a time fail with a message instead of
    // hanging the test.
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return reading >= 2; })) {
      return fail("the other first load never started reading");
    }
    // Released before the real read, so that the other reader can take the mutex again, leave its
    // wait and read at the same time.
    lock.unlock();
    return read_bible_translation_file(path, id);
  };
  Result<std::shared_ptr<const BibleTranslation>> first, second;
  std::thread a([&] { first = load_bible_translation_with(state, "test", overlapping); });
  std::thread b([&] { second = load_bible_translation_with(state, "test", overlapping); });
  // Both threads must be joined before the results are looked at, since each writes its own
  // without a lock.
  a.join();
  b.join();
  for (const auto* load : {&first, &second}) {
    ASSERT_TRUE(load->has_value()) << load->error();
    // Without a last verse the passage runs to the end of the chapter, so a complete load gives
    // all 36 verses.
    auto passage = find_bible_passage(***load, "john", 3, 1, std::nullopt);
    ASSERT_TRUE(passage.has_value()) << passage.error();
    EXPECT_EQ(passage->verses.size(), 36u);
  }
  // Both threads read the file, yet only one entry may remain for the id.
  EXPECT_EQ(state.bible_cache.size(), 1u);
  // Later loads answer the cached one without reading.
  auto cached = load_bible_translation_with(state, "test", [](const auto&, auto) -> Result<BibleTranslation> {
    return fail("read again");
  });
  ASSERT_TRUE(cached.has_value()) << cached.error();
  // Comparing addresses shows that callers share the cached object rather than getting a copy.
  EXPECT_EQ(cached->get(), state.bible_cache.at("test").get());
}

// Each id is paired with the one place it may lead to, so the test checks both what is refused and
// what is still found.
struct EscapeCase {
  const char* name;
  std::string id;
  std::filesystem::path inside;  // relative to the resources folder: the only file that may be read
};

class IdOutsideTheFolder : public ::testing::TestWithParam<EscapeCase> {};

// A valid translation waits where each id would lead outside the folder; only the file
// inside resources/bible may be read.
TEST_P(IdOutsideTheFolder, ReadsNothingOutsideTheResourcesFolder) {
  TempDir outside;
  ScopedEnv env;
  // The resources folder sits one level down, which leaves room for bait above it that still
  // belongs to this test.
  const std::filesystem::path resources = outside / "app";
  env.set("QUILLORA_RESOURCES_DIR", resources.string());
  const std::string text = json_pretty(sample_translation("escaped"));
  // From app/resources/bible, "../x" would reach app/resources/x.json and "../../../outside" would
  // reach outside.json above app. Reading either would succeed and fail the assertion below.
  for (const auto& bait : {outside / "x.json", outside / "outside.json", resources / "x.json",
                           resources / "resources" / "x.json", resources / "etc" / "x.json"}) {
    write_file(bait, text);
  }
  AppState state;
  auto refused = bible_list_books(state, GetParam().id);
  ASSERT_FALSE(refused.has_value());
  // The message repeats the id as the caller gave it, not the path that was tried.
  EXPECT_EQ(refused.error(), "Bible translation '" + GetParam().id + "' could not be read: No such file or directory");

  // Once the inside file exists the same id loads, so the earlier refusal came from a lookup at
  // this very place and was not cached.
  write_file(resources / GetParam().inside, text);
  auto found = bible_list_books(state, GetParam().id);
  EXPECT_TRUE(found.has_value()) << (found ? "" : found.error());
}

// Parent parts are dropped and the other parts kept: "a/../../x" becomes a/x.json, where resolving
// the dots would have removed the "a". A leading slash is dropped too, so "/etc/x" stays below the
// folder as etc/x.json.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdOutsideTheFolder,
    ::testing::Values(EscapeCase{"ParentFolder", "../x", "resources/bible/x.json"},
                      EscapeCase{"ManyParents", "../../../outside", "resources/bible/outside.json"},
                      EscapeCase{"AbsolutePath", "/etc/x", "resources/bible/etc/x.json"},
                      EscapeCase{"InnerParent", "a/../../x", "resources/bible/a/x.json"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::testing
