// Reading a voice pack's manifest from archives Python's zipfile writes.
#include <gtest/gtest.h>

#include <string>

#include "pack_fixtures.h"
#include "testsupport/temp_dir.h"
#include "voice_library.h"

namespace quillora {
namespace {

using testing::TempDir;
using testing::ZipEntry;
using testing::manifest_json;
using testing::pack_voice_json;
using testing::write_file;
using testing::write_python_zip;

constexpr const char* kNotAPack = "This file is not a voice pack.";
// This text is expected where the manifest has the right shape but holds a value that cannot be
// used, such as an empty sample list or a repeated id.
constexpr const char* kDamaged = "This voice pack is damaged.";
// This one is expected where the shape itself does not fit: a required key is absent, or the
// version is negative or fractional. A later format could look the same, so the text leaves both
// readings open.
constexpr const char* kDamagedOrNewer = "This voice pack is damaged or from a newer version of the app.";
constexpr const char* kTooLarge = "This voice pack's list of voices is too large.";

// Both are well-formed hashes: 64 digits, each a lower-case hex digit. The refused cases below
// break one of these conditions at a time.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

Json one_voice() { return Json::array({pack_voice_json("voice_1", "Anna", {kHashA})}); }

// A manifest text padded with trailing blanks to exactly `size` bytes.
std::string padded(const Json& manifest, std::size_t size) {
  // Blanks after the closing brace are still valid JSON, so size is the one thing that changes.
  // `size` must be at least the length of the dumped text, as the unsigned subtraction would
  // otherwise wrap to a huge count.
  std::string text = manifest.dump();
  text.append(size - text.size(), ' ');
  return text;
}

class PackManifestTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path pack = dir / "p.voicepack";
  // Every call writes to the same path, so a test can run many manifests through one fixture, but
  // a pack has to be read before the next one is written.
  Result<PackManifest> read_with(const std::string& manifest_text, bool deflated = true) {
    write_python_zip(pack, {ZipEntry{"manifest.json", manifest_text, deflated}});
    return read_pack_manifest(pack);
  }
};

TEST_F(PackManifestTest, FilesThatAreNoPack) {
  // A genuine archive that lacks manifest.json gets the same answer as a file that is no archive
  // at all, down to one of zero bytes.
  write_python_zip(dir / "nomanifest.voicepack", {ZipEntry{"samples/x.wav", "abc"}});
  write_file(dir / "text.voicepack", "This is a text file, not an archive.\n");
  write_file(dir / "empty.voicepack", "");
  for (const char* name : {"nomanifest.voicepack", "text.voicepack", "empty.voicepack"}) {
    auto read = read_pack_manifest(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), kNotAPack) << name;
  }
  // A file that cannot be opened is told apart from one that is no pack: the error carries the
  // system's own reason.
  auto missing = read_pack_manifest(dir / "none.voicepack");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not open the voice pack: No such file or directory");
}

TEST_F(PackManifestTest, TheManifestIsReadUpTo4MiB) {
  // The limit is inclusive: a manifest of exactly kMaxManifestBytes is parsed, and one byte more
  // is refused.
  auto at_limit = read_with(padded(manifest_json(one_voice()), kMaxManifestBytes));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->voices.at(0).name, "Anna");
  // This entry is stored, not deflated, so the limit is shown to hold for both ways of packing.
  auto over = read_with(padded(manifest_json(one_voice()), kMaxManifestBytes + 1), false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kTooLarge);
  // 100 MB of blanks deflate to a small entry; the read stops after 4 MiB + 1 bytes.
  auto bomb = read_with(padded(manifest_json(one_voice()), 100'000'000));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), kTooLarge);
}

TEST_F(PackManifestTest, ManifestsThatAreRefused) {
  // Replaces one field of an otherwise acceptable voice, so that a refusal can come from that
  // field alone. The voice has two samples, kHashA and kHashB.
  auto voice_with = [](const std::string& key, Json value) {
    Json voice = pack_voice_json("voice_1", "Anna", {kHashA, kHashB});
    voice[key] = std::move(value);
    return Json::array({voice});
  };
  auto sample = [](const std::string& hash) {
    return Json{{"hash", hash}, {"durationSec", 1}, {"addedAt", 0}};
  };
  // The key is removed, not set to null or to an unknown hash; the latter has its own case and a
  // different message.
  Json no_speaking = pack_voice_json("voice_1", "Anna", {kHashA});
  no_speaking.erase("speakingSample");
  // The rows also fix the order of the checks. The first has both a wrong format and version 7 and
  // expects the format's message, so the format is judged before the version. A whole version of 2
  // is named in the message, while -1 and 1.5 are not taken for a format number.
  struct Case {
    const char* what;
    Json manifest;
    std::string expected;
  } cases[] = {
      {"capital in format, wrong version", manifest_json(one_voice(), Json::array(), "Quillora-voices", 7), kNotAPack},
      {"trailing space in format", manifest_json(one_voice(), Json::array(), "quillora-voices "), kNotAPack},
      {"version 2", manifest_json(one_voice(), Json::array(), "quillora-voices", 2),
       "This voice pack was made by a different version of the app (format 2). Update the app to import it."},
      {"version -1", manifest_json(one_voice(), Json::array(), "quillora-voices", -1), kDamagedOrNewer},
      {"version 1.5", manifest_json(one_voice(), Json::array(), "quillora-voices", 1.5), kDamagedOrNewer},
      {"no speaking sample key", manifest_json(Json::array({no_speaking})), kDamagedOrNewer},
      {"no samples", manifest_json(voice_with("samples", Json::array())), kDamaged},
      {"a voice id twice",
       manifest_json(Json::array({pack_voice_json("v", "A", {kHashA}), pack_voice_json("v", "B", {kHashB})})),
       kDamaged},
      {"a voice id with a dot", manifest_json(Json::array({pack_voice_json("v.1", "A", {kHashA})})), kDamaged},
      {"upper-case hash", manifest_json(Json::array({pack_voice_json("v", "A", {std::string(64, 'A')})})), kDamaged},
      {"63-digit hash", manifest_json(Json::array({pack_voice_json("v", "A", {std::string(63, 'a')})})), kDamaged},
      {"a hash twice in a voice", manifest_json(voice_with("samples", Json::array({sample(kHashA), sample(kHashA)}))),
       kDamaged},
      {"unknown speaking sample", manifest_json(voice_with("speakingSample", std::string(64, 'c'))), kDamaged},
      {"cast id with a space",
       manifest_json(one_voice(), Json::array({{{"id", "cast 1"}, {"name", "C"}, {"voiceIds", Json::array()}}})),
       kDamaged},
      {"cast member with !",
       manifest_json(one_voice(), Json::array({{{"id", "c"}, {"name", "C"}, {"voiceIds", {"voice!"}}}})), kDamaged},
      {"blank voice name", manifest_json(voice_with("name", "   ")), "Give the voice a name."},
      {"blank cast name",
       manifest_json(one_voice(), Json::array({{{"id", "c"}, {"name", "\t"}, {"voiceIds", Json::array()}}})),
       "Give the cast a name."},
  };
  for (const Case& c : cases) {
    auto read = read_with(c.manifest.dump());
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.expected) << c.what;
  }
}

TEST_F(PackManifestTest, TextsAreCleanedAndUnknownKeysIgnored) {
  Json voice = pack_voice_json("voice_1", "  Anna \t  Maria ", {kHashA, kHashB});
  // Trimming has to come before cutting to 2000: if the text were cut first, the two leading
  // blanks would use up room and only 1998 letters would be left.
  voice["notes"] = "  " + std::string(2500, 'n') + "  ";
  voice["samples"][1]["label"] = std::string(250, 'l');
  voice["samples"][0].erase("label");
  // Unknown keys are placed at four levels, in a voice, a sample, a cast and the manifest itself,
  // and none of them may make the read fail.
  voice["future"] = {{"nested", Json::array({1, 2})}};
  voice["samples"][0]["loudness"] = -23;
  // This voice names the same hash as the first one. That is allowed between voices, though twice
  // within one voice is refused.
  Json shared = pack_voice_json("voice_2", "Bob", {kHashA});
  shared.erase("notes");
  Json manifest = manifest_json(Json::array({voice, shared}),
                                Json::array({{{"id", "c"}, {"name", " The  Cast "}, {"voiceIds", {"voice_1", "elsewhere"}}, {"x", 1}}}));
  manifest["extra"] = "ignored";
  auto read = read_with(manifest.dump());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->voices[0].name, "Anna Maria");
  EXPECT_EQ(read->voices[0].notes, std::string(2000, 'n'));
  // The label was erased above: an absent label reads as empty text and is no error, and the same
  // goes for the second voice's absent notes.
  EXPECT_EQ(read->voices[0].samples[0].label, "");
  EXPECT_EQ(read->voices[0].samples[1].label, std::string(200, 'l'));
  EXPECT_EQ(read->voices[1].notes, "");
  EXPECT_EQ(read->casts[0].name, "The Cast");
  // "elsewhere" is no voice of this pack, yet the cast keeps it: a member id must be well formed
  // but need not be found among the voices.
  EXPECT_EQ(read->casts[0].voice_ids, (std::vector<std::string>{"voice_1", "elsewhere"}));
}

}  // namespace
}  // namespace quillora
