// Casts: saving, deleting and the membership steps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/temp_dir.h"
#include "voice_library.h"

namespace quillora {
namespace {

using testing::TempDir;
using testing::write_file;
using Ids = std::vector<std::string>;

// Exercises casts on two levels: through save_cast and delete_cast on a library in a temporary
// folder, and through the membership steps on a LibraryFile in memory. The fixture first saves an
// index with the voices "a" and "b"; after an operation load() reads the index again, so the
// expectations describe what reached the disk. The clock is fixed, which makes the saved time
// predictable.
Voice voice(const std::string& id) { return Voice{.id = id, .name = id}; }

class CastsTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Always 5000 ms, the value the delete test expects in changed_at.
  LibraryClock clock{[] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(5000)); }};
  // Built from dir and clock, so it has to be declared after both.
  Library library{dir.path(), clock};

  void SetUp() override {
    LibraryFile file;
    file.voices = {voice("a"), voice("b")};
    ASSERT_TRUE(save_library(library, file));
  }
  LibraryFile load() { return *load_library(library.folder); }
};

TEST_F(CastsTest, MembersAreKnownVoicesOnceInTheGivenOrder) {
  // The second "b" is dropped as a repeat and "x" as an unknown voice, leaving b, a. In the name,
  // outer spaces go and inner runs shrink to one.
  auto cast = save_cast(library, std::nullopt, "  The  Series ", {"b", "a", "b", "x"});
  ASSERT_TRUE(cast) << cast.error();
  EXPECT_EQ(cast->name, "The Series");
  EXPECT_EQ(cast->voice_ids, (Ids{"b", "a"}));
  EXPECT_EQ(load().casts, std::vector<Cast>{*cast});
}

TEST_F(CastsTest, SavingAnExistingCastKeepsItsIdAndPlace) {
  auto first = save_cast(library, std::nullopt, "First", {"a"});
  auto second = save_cast(library, std::nullopt, "Second", {"b"});
  ASSERT_TRUE(first && second);
  // An empty member list is allowed and clears the cast instead of leaving its members alone.
  auto emptied = save_cast(library, first->id, "Renamed", {});
  ASSERT_TRUE(emptied);
  EXPECT_EQ(load().casts, (std::vector<Cast>{Cast{first->id, "Renamed", {}}, *second}));
  EXPECT_EQ(save_cast(library, std::string("cast_gone"), "X", {}).error(), "That cast is no longer in the library.");
}

TEST_F(CastsTest, ABlankNameIsRefusedBeforeTheIndexIsRead) {
  // With a damaged index each call shows which check comes first: a blank name is reported without
  // reading the file, a proper name gets as far as the damage.
  write_file(dir / "library.json", "{ damaged");
  EXPECT_EQ(save_cast(library, std::nullopt, " \t ", {"a"}).error(), "Give the cast a name.");
  EXPECT_EQ(save_cast(library, std::nullopt, "Named", {"a"}).error(),
            "The voice library file is damaged and cannot be read. Restore it from a backup (.voicepack).");
}

TEST_F(CastsTest, DeletingAnUnknownCastStillSaves) {
  // This index has no change time, so the 5000 found below must come from the save.
  write_file(dir / "library.json", R"({"version":1,"voices":[],"casts":[{"id":"c","name":"C","voiceIds":[]}]})");
  ASSERT_TRUE(delete_cast(library, "not-there"));
  LibraryFile file = load();
  EXPECT_EQ(file.changed_at, 5000u);
  EXPECT_EQ(file.casts.size(), 1u);
  ASSERT_TRUE(delete_cast(library, "c"));
  EXPECT_TRUE(load().casts.empty());
}

TEST(CastMembership, StepsOfTheVoiceOperations) {
  auto file_with = [](std::vector<Cast> casts) {
    LibraryFile file;
    file.casts = std::move(casts);
    return file;
  };
  LibraryFile joined = file_with({{"c1", "1", {"v"}}, {"c2", "2", {"w"}}, {"c3", "3", {}}});
  // "v" is already in c1 and is not added twice, c2 is named twice but gains it once, and "nope"
  // is ignored.
  join_casts(joined, "v", {"c1", "c2", "c2", "nope"});
  EXPECT_EQ(joined.casts[0].voice_ids, Ids{"v"});
  EXPECT_EQ(joined.casts[1].voice_ids, (Ids{"w", "v"}));
  EXPECT_TRUE(joined.casts[2].voice_ids.empty());

  LibraryFile set = file_with({{"c1", "1", {"v"}}, {"c2", "2", {"v", "w"}}, {"c3", "3", {}}});
  // The list is the complete membership: "v" stays in c1 and leaves c2, where "w" is untouched.
  set_voice_casts(set, "v", {"c1"});
  EXPECT_EQ(set.casts[0].voice_ids, Ids{"v"});
  EXPECT_EQ(set.casts[1].voice_ids, Ids{"w"});
  set_voice_casts(set, "v", {"c3"});
  EXPECT_TRUE(set.casts[0].voice_ids.empty());
  EXPECT_EQ(set.casts[2].voice_ids, Ids{"v"});
  set_voice_casts(set, "v", {});
  EXPECT_TRUE(set.casts[2].voice_ids.empty());

  LibraryFile removed = file_with({{"c1", "1", {"v", "w", "v"}}});
  // Removes every occurrence, not just the first: v, w, v becomes w.
  remove_voice_from_casts(removed, "v");
  EXPECT_EQ(removed.casts[0].voice_ids, Ids{"w"});
}

}  // namespace
}  // namespace quillora
