// library.json: the reader's refusals, the byte-exact writer, and the loading of a folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/temp_dir.h"
#include "voice_library.h"

namespace quillora {
namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

// The one answer to a text that is not a proper library file. A file with another version number
// gets its own message.
constexpr const char* kDamaged =
    "The voice library file is damaged and cannot be read. Restore it from a backup (.voicepack).";

// A clock that stands still at `millis`, so the save time in the written bytes is known
// beforehand.
LibraryClock fixed_clock(std::int64_t millis, std::uint32_t counter = 0) {
  return LibraryClock([millis] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis)); },
                      counter);
}

// Two voices, a cast, an accented name, a control character and a tab in the notes, a float
// length, an empty list and an absent backup time: what the writer writes byte for byte.
const std::string kGolden = R"({
  "version": 1,
  "voices": [
    {
      "id": "voice_193c5b7e880002a",
      "name": "Zoë Ångström",
      "notes": "line\tone\u001fend \"quoted\" \\ ü",
      "origin": "own",
      "speakingSample": "1111111111111111111111111111111111111111111111111111111111111111",
      "samples": [
        {
          "hash": "1111111111111111111111111111111111111111111111111111111111111111",
          "durationSec": 5.0,
          "label": "",
          "addedAt": 1734188984448
        },
        {
          "hash": "2222222222222222222222222222222222222222222222222222222222222222",
          "durationSec": 2.345,
          "label": "Interview",
          "addedAt": 1734188984449
        }
      ],
      "createdAt": 1734188984448,
      "updatedAt": 1734188984449
    },
    {
      "id": "voice_193c5b7e880002b",
      "name": "Bob",
      "notes": "",
      "origin": "from-video",
      "speakingSample": "3333333333333333333333333333333333333333333333333333333333333333",
      "samples": [
        {
          "hash": "3333333333333333333333333333333333333333333333333333333333333333",
          "durationSec": 60.0,
          "label": "",
          "addedAt": 1
        }
      ],
      "createdAt": 1,
      "updatedAt": 2
    }
  ],
  "casts": [
    {
      "id": "cast_193c5b7e880002c",
      "name": "Series",
      "voiceIds": [
        "voice_193c5b7e880002b",
        "voice_193c5b7e880002a"
      ]
    },
    {
      "id": "cast_2",
      "name": "Empty",
      "voiceIds": []
    }
  ],
  "changedAt": 1700000000000,
  "lastBackupAt": null
})";

TEST(LibraryFile, AResavedGoldenFileKeepsEveryByteButItsSaveTime) {
  TempDir dir;
  write_file(dir / "library.json", kGolden);
  auto loaded = load_library(dir.path());
  ASSERT_TRUE(loaded) << loaded.error();
  // The literal is split after \x1f because a hex escape takes in as many hex digits as follow,
  // and the e of "end" is one.
  EXPECT_EQ(loaded->voices[0].notes, "line\tone\x1f" "end \"quoted\" \\ ü");
  LibraryClock clock = fixed_clock(1800000000000);
  // The save must stamp its time on the record passed in as well as in the file; the comparison at
  // the end of this test would otherwise differ in changed_at.
  ASSERT_TRUE(save_library(Library{dir.path(), clock}, *loaded));
  std::string expected = kGolden;
  // 1700000000000 stands once in the golden text, as changedAt, and both numbers have 13 digits,
  // so nothing else moves.
  expected.replace(expected.find("1700000000000"), 13, "1800000000000");
  EXPECT_EQ(read_file(dir / "library.json"), expected);
  // Read back, the records are the same.
  auto again = load_library(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

// The voice also carries an unknown key, "future", with nested values, which the reader passes
// over. The whole number 5 is a valid length but is written back as 5.0.
TEST(LibraryFile, MissingNotesAndLabelReadEmptyAndWholeLengthsGetAPoint) {
  auto file = parse_library(R"({"version":1,"casts":[],"voices":[{"id":"v","name":"A","origin":"own",
    "speakingSample":"h","samples":[{"hash":"h","durationSec":5,"addedAt":0}],"createdAt":0,"updatedAt":0,
    "future":{"x":[1,2]}}],"lastBackupAt":7})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->voices[0].notes, "");
  EXPECT_EQ(file->voices[0].samples[0].label, "");
  // A missing changedAt reads as no value, and the writer then spells it out as null instead of
  // leaving the key out.
  EXPECT_FALSE(file->changed_at);
  EXPECT_EQ(file->last_backup_at, 7u);
  std::string bytes = library_bytes(*file);
  EXPECT_NE(bytes.find("\"durationSec\": 5.0,"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\"notes\": \"\","), std::string::npos);
  EXPECT_NE(bytes.find("\"label\": \"\","), std::string::npos);
  EXPECT_NE(bytes.find("\"changedAt\": null,"), std::string::npos);
  // The file ends with its closing brace, without a newline, as the golden text does.
  EXPECT_NE(bytes.back(), '\n');
}

TEST(LibraryFile, ARecordMayBeAnArrayOfItsValues) {
  // Values stand in the order in which the writer puts the keys. For the sample, "h" is the hash,
  // 1.5 the length, "x" the label and 3 the time it was added; 4 and 5 are then the voice's
  // createdAt and updatedAt.
  auto file = parse_library(R"([1, [["v","A","","consented","h",[["h",1.5,"x",3]],4,5]], [["c","C",["v"]]], null, null])");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->voices[0].origin, VoiceOrigin::Consented);
  EXPECT_EQ(file->voices[0].samples[0].duration_sec, 1.5);
  EXPECT_EQ(file->casts[0].voice_ids, std::vector<std::string>{"v"});
}

std::string nested(int depth) {
  // depth levels in all: the top object and its lists of casts.
  std::string inner = "[]";
  // The innermost list is one level, the loop adds depth - 2 and the object one more. For 128 that
  // is 1 + 126 + 1. A depth below 2 still gives two levels.
  for (int i = 2; i < depth; ++i) inner = "[" + inner + "]";
  return R"({"version":1,"voices":[],"casts":[],"extra":)" + inner + "}";
}

TEST(LibraryFile, TextsTheReaderRefusesAreDamaged) {
  // An opened voice without its samples. Rows that use it add the list and close the voice, the
  // voices and the whole object.
  const std::string voice_head = R"({"version":1,"casts":[],"voices":[{"id":"v","name":"A","origin":"own",)"
                                 R"("speakingSample":"h","createdAt":0,"updatedAt":0,)";
  // Rows stay close to what is accepted, which shows where the limits lie. A label may be missing
  // but not null, and 1e3 is refused as a time although it is a whole number.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\":1,\"voices\":[],\"casts\":[]}"},
      {"duplicate key", R"({"version":1,"voices":[],"casts":[],"casts":[]})"},
      {"null label", voice_head + R"("samples":[{"hash":"h","durationSec":1,"label":null,"addedAt":0}]}]})"},
      {"fractional time", voice_head + R"("samples":[{"hash":"h","durationSec":1,"addedAt":1.5}]}]})"},
      {"exponent time", voice_head + R"("samples":[{"hash":"h","durationSec":1,"addedAt":1e3}]}]})"},
      {"negative time", R"({"version":1,"casts":[],"voices":[{"id":"v","name":"A","origin":"own","speakingSample":"h",)"
                        R"("samples":[],"createdAt":-1,"updatedAt":0}]})"},
      {"unknown origin", R"({"version":1,"casts":[],"voices":[{"id":"v","name":"A","origin":"mine","speakingSample":"h",)"
                         R"("samples":[],"createdAt":0,"updatedAt":0}]})"},
      {"missing casts", R"({"version":1,"voices":[]})"},
      {"text after the value", R"({"version":1,"voices":[],"casts":[]} x)"},
      {"nested 129 levels", nested(129)},
  };
  for (const Case& c : cases) {
    auto file = parse_library(c.text);
    // This ends the test at the first text that is accepted, since error() below needs a failed
    // result.
    ASSERT_FALSE(file) << c.what;
    EXPECT_EQ(file.error(), kDamaged) << c.what;
  }
  // The deep lists sit under a key the reader does not know, so the depth limit counts in skipped
  // values too. 128 passes and 129 does not.
  EXPECT_TRUE(parse_library(nested(128))) << "128 levels are read";
}

TEST(LibraryFile, AnotherVersionIsNamed) {
  // The shape is otherwise that of a valid empty library, so the version number alone decides. The
  // message sends the user to an update, not to a backup.
  auto file = parse_library(R"({"version":2,"voices":[],"casts":[]})");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(),
            "The voice library was saved by a different version of the app (format 2). Update the app to open it.");
}

TEST(LibraryFile, AFolderWithoutAnIndexIsAnEmptyLibraryAndStaysEmpty) {
  TempDir dir;
  // The folder itself does not exist yet, which is the state before a first save and therefore no
  // error.
  auto file = load_library(dir / "voice_library");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, LibraryFile{});
  auto view = list_library(dir / "voice_library");
  ASSERT_TRUE(view);
  Json json = library_view_json(*view);
  EXPECT_EQ(json["voices"], Json::array());
  EXPECT_TRUE(json["changedAt"].is_null());
  EXPECT_TRUE(json["lastBackupAt"].is_null());
  // Neither loading nor listing may create the folder; both are plain reads.
  EXPECT_FALSE(std::filesystem::exists(dir / "voice_library"));
}

// An index that exists but cannot be read must not pass for a missing one. A missing index loads
// as an empty library, and the user's voices would seem to be gone.
TEST(LibraryFile, AnUnreadableIndexSaysWhy) {
  TempDir dir;
  std::filesystem::create_directories(dir / "library.json");  // a folder where the file should be
  auto file = load_library(dir.path());
  ASSERT_FALSE(file);
  // The part after the colon is the system's own text for the failure.
  EXPECT_EQ(file.error(), "Could not read the voice library: Is a directory");
}

TEST(LibraryFile, WritingMakesTheFoldersOrSaysWhyNot) {
  TempDir dir;
  ASSERT_TRUE(write_library_file(dir / "a" / "b" / "c.wav", "x"));
  EXPECT_EQ(read_file(dir / "a" / "b" / "c.wav"), "x");
  // An ordinary file in the place of a parent folder makes it impossible to create that folder.
  write_file(dir / "plain", "");
  auto blocked = write_library_file(dir / "plain" / "c.wav", "x");
  ASSERT_FALSE(blocked);
  // Only the start is compared, because the rest is the system's reason.
  EXPECT_TRUE(blocked.error().starts_with("Could not create the voice library folder: ")) << blocked.error();
  // A bare file name has an empty parent path. It is refused rather than written into whatever
  // folder the process runs in.
  auto bare = write_library_file("c.wav", "x");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "The voice library has no folder.");
}

}  // namespace
}  // namespace quillora
