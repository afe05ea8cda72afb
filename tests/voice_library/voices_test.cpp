// Samples and voices: the WAV check, the bounded source read, adding, removing, deleting,
// editing and copying, on a library in a temporary folder with a fixed clock.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>

#include "test_library.h"
#include "testsupport/temp_dir.h"
#include "voice_library.h"
#include "wav_fixtures.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WavForm;
using testing::read_file;
using testing::wav_bytes;
using testing::write_file;

constexpr const char* kNotWav = "This is not a WAV audio file the voice library can use.";
constexpr const char* kOddLayout = "This WAV file is not mono or stereo audio at a usual sample rate.";

// Each row expects either a length in seconds or the full error text. 60.0 s passes and 60.5 s
// does not. The "too long" message gives whole seconds with halves going to the even number, so
// 75.5 is reported as 76 but 60.5 as 60. The rate limits are inclusive too: 192000 Hz and 8000 Hz
// pass, 192001 and 7999 do not.
TEST(SampleWav, LengthsAndFormsAreJudged) {
  struct Case {
    const char* what;
    std::string bytes;
    Result<double> expected;
  } cases[] = {
      {"1.0 s", wav_bytes(1.0), 1.0},
      {"60.0 s", wav_bytes(60.0), 60.0},
      {"0.5 s", wav_bytes(0.5), fail("The voice sample is only 0.5 s long; it needs at least 1 s of speech.")},
      {"75.5 s", wav_bytes(75.5),
       fail("The voice sample is 76 s long; keep it under 60 s. 5 to 10 seconds of clear speech is what the voice "
            "is copied from.")},
      {"60.5 s", wav_bytes(60.5),
       fail("The voice sample is 60 s long; keep it under 60 s. 5 to 10 seconds of clear speech is what the voice "
            "is copied from.")},
      {"7999 Hz", wav_bytes(2, WavForm{.rate = 7999}), fail(kOddLayout)},
      {"192001 Hz", wav_bytes(2, WavForm{.rate = 192'001}), fail(kOddLayout)},
      {"192000 Hz", wav_bytes(2, WavForm{.rate = 192'000}), 2.0},
      {"3 channels", wav_bytes(2, WavForm{.channels = 3}), fail(kOddLayout)},
      {"stereo", wav_bytes(2, WavForm{.channels = 2}), 2.0},
      {"ADPCM", wav_bytes(2, WavForm{.bits = 4, .tag = 2}),
       fail("This WAV file is compressed in a way the voice library does not read. Save it as plain PCM WAV.")},
      {"11 bytes", "RIFF\x03\0\0\0WAV", fail(kNotWav)},
      {"text", "just some words, no audio at all", fail(kNotWav)},
      {"32-bit float", wav_bytes(3, WavForm{.bits = 32, .tag = 3}), 3.0},
      {"extensible PCM", wav_bytes(2.5, WavForm{.channels = 2, .bits = 24, .extensible = true}), 2.5},
      {"8-bit", wav_bytes(1.5, WavForm{.rate = 8000, .bits = 8}), 1.5},
  };
  for (const Case& c : cases) EXPECT_EQ(check_sample_wav(c.bytes), c.expected) << c.what;
}

TEST(SampleSource, IsReadUpTo25MiBAndNoFurther) {
  TempDir dir;
  // The content is no WAV at all, and the read still succeeds: this step judges size alone and
  // leaves the format to check_sample_wav.
  std::string bytes(kMaxSampleFileBytes, 'x');
  write_file(dir / "limit.wav", bytes);
  auto read = read_sample_source(dir / "limit.wav");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), kMaxSampleFileBytes);
  // One byte past the limit gives an error, not a shortened text that could pass for a whole
  // recording.
  bytes.push_back('x');
  write_file(dir / "over.wav", bytes);
  EXPECT_EQ(read_sample_source(dir / "over.wav"),
            Result<std::string>(fail("This file is too large to be a voice sample; keep it under a minute.")));
  auto missing = read_sample_source(dir / "none.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not open the voice sample: No such file or directory");
}

class VoicesTest : public ::testing::Test {
 protected:
  // The order of these members matters. The library's folder lies inside `dir`, and `library`
  // refers into `test`, so each must be built after the one it uses and destroyed before it.
  TempDir dir;
  // As each clock reading is later than the last, two saves never share a time, and the tests can
  // compare times with EXPECT_GT without waiting.
  testing::TestLibrary test{dir / "voice_library"};
  Library& library = test.library;

  LibraryFile load() { return test.load(); }
  // A failure is recorded without ending the test, and an empty AddedSample comes back, so later
  // checks on its id or samples may fail as a result of this one.
  AddedSample add(const AddSampleRequest& request, const std::string& bytes) {
    auto added = add_sample(library, request, bytes);
    EXPECT_TRUE(added) << added.error();
    return added ? *added : AddedSample{};
  }
  AddedSample new_voice(const std::string& name, const std::string& bytes) {
    AddSampleRequest request;
    request.name = name;
    return add(request, bytes);
  }
  // `speaking` asks for this sample to become the voice's speaking one; left false, the voice
  // keeps the one it has.
  AddedSample to_voice(const std::string& id, const std::string& bytes, bool speaking = false) {
    AddSampleRequest request;
    request.voice_id = id;
    request.make_speaking = speaking;
    return add(request, bytes);
  }
  // The path is made from both the voice id and the hash, so a recording held by two voices is two
  // files, which can be checked apart.
  std::string file_of(const std::string& voice_id, const std::string& hash) {
    return read_file(sample_file_path(library.folder, voice_id, hash));
  }
};

// The three differ only in their fill byte. Length and form are equal, so the tests tell them
// apart by content hash alone.
const std::string kWavA = wav_bytes(2, WavForm{.fill = 1});
const std::string kWavB = wav_bytes(2, WavForm{.fill = 2});
const std::string kWavC = wav_bytes(2, WavForm{.fill = 3});

TEST_F(VoicesTest, ANewVoiceTakesItsFirstSampleAsItsSpeakingOne) {
  AddSampleRequest request;
  request.name = "  Anna \t Maria ";
  request.label = "  first take  ";
  AddedSample added = add(request, kWavA);
  EXPECT_TRUE(added.speaking);
  EXPECT_EQ(added.voice.name, "Anna Maria");
  // The request names no origin, so this is the value a new voice gets by default.
  EXPECT_EQ(added.voice.origin, VoiceOrigin::FromVideo);
  EXPECT_EQ(added.voice.notes, "");
  EXPECT_EQ(added.voice.samples.at(0).label, "first take");
  EXPECT_EQ(added.voice.samples.at(0).duration_sec, 2.0);
  EXPECT_EQ(file_of(added.voice.id, added.hash), kWavA);
  // Compares the voice handed back with the one read again from disk, which shows that the caller
  // gets what was really saved.
  EXPECT_EQ(load().voices, std::vector<Voice>{added.voice});
}

TEST_F(VoicesTest, ANewVoiceWithoutANameSavesNothing) {
  // The WAV is acceptable, so the refusal comes from the missing name. The folder must not even
  // exist afterwards: the name is checked before anything is written.
  auto added = add_sample(library, AddSampleRequest{}, kWavA);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Give the voice a name.");
  EXPECT_FALSE(fs::exists(library.folder));
}

TEST_F(VoicesTest, OneRecordingTwiceInAVoiceIsKeptOnceAndInTwoVoicesTwice) {
  AddedSample anna = new_voice("Anna", kWavA);
  AddedSample bob = new_voice("Bob", kWavB);
  auto cast = save_cast(library, std::nullopt, "Series", {});
  ASSERT_TRUE(cast);

  AddSampleRequest again;
  again.voice_id = bob.voice.id;
  // The cast id is listed twice, and the request is sent twice below, yet the cast must end up
  // with Bob in it once.
  again.cast_ids = {cast->id, cast->id};
  AddedSample second = add(again, kWavA);
  EXPECT_FALSE(second.speaking) << "Bob's first sample still speaks";
  std::uint64_t updated = second.voice.updated_at;
  // The second addition of the same bytes adds no sample. Bob still has two, and the repeated one
  // keeps its first added_at, while the voice's updated_at moves on.
  AddedSample third = add(again, kWavA);
  EXPECT_FALSE(third.speaking);
  EXPECT_EQ(third.voice.samples.size(), 2u);
  EXPECT_GT(third.voice.updated_at, updated);
  EXPECT_EQ(third.voice.samples[1].added_at, second.voice.samples[1].added_at) << "the first addition stays";
  // Adding a recording the voice already has is not without effect: with make_speaking set, the
  // existing sample becomes the speaking one.
  EXPECT_TRUE(to_voice(bob.voice.id, kWavA, true).speaking);

  EXPECT_EQ(file_of(anna.voice.id, anna.hash), kWavA);
  EXPECT_EQ(file_of(bob.voice.id, anna.hash), kWavA);
  EXPECT_EQ(load().casts.at(0).voice_ids, std::vector<std::string>{bob.voice.id});
}

TEST_F(VoicesTest, AnUnknownVoiceIsReportedAfterTheWavCheck) {
  AddSampleRequest request;
  request.voice_id = "voice_gone";
  // The voice is unknown in both calls. Bad audio is reported first, and the missing voice shows
  // only once the WAV has passed.
  EXPECT_EQ(add_sample(library, request, "no wav").error(), kNotWav);
  EXPECT_EQ(add_sample(library, request, kWavA).error(), "That voice is no longer in the library.");
}

TEST_F(VoicesTest, RemovingSamples) {
  AddedSample anna = new_voice("Anna", kWavA);
  const std::string id = anna.voice.id;
  to_voice(id, kWavB);
  to_voice(id, kWavC);
  const std::string a = anna.hash, b = sample_hash(kWavB), c = sample_hash(kWavC);

  // An upper-case hash is not matched to its lower-case form. Its message also differs from the
  // one for 64 zeros, which is well formed but not among the samples.
  std::string upper = a;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_EQ(remove_sample(library, id, upper).error(), "That sample is not in this voice.");
  EXPECT_EQ(remove_sample(library, "voice.1", a).error(), "That voice library entry has an invalid id.");
  EXPECT_EQ(remove_sample(library, "voice_gone", a).error(), "That voice is no longer in the library.");
  EXPECT_EQ(remove_sample(library, id, std::string(64, '0')).error(), "That sample is no longer in this voice.");

  // The samples are a, b, c with a speaking. Once a is gone, b, the first of those left, has to
  // take over, or the voice would point to a sample it no longer has.
  ASSERT_TRUE(remove_sample(library, id, a)) << "the speaking sample";
  Voice voice = load().voices.at(0);
  EXPECT_EQ(voice.speaking_sample, b);
  EXPECT_EQ(voice.samples.size(), 2u);
  EXPECT_FALSE(fs::exists(sample_file_path(library.folder, id, a)));
  ASSERT_TRUE(remove_sample(library, id, c));
  // A voice must keep at least one sample, so the last one is refused here and its file has to
  // stay on disk.
  EXPECT_EQ(remove_sample(library, id, b).error(), "This is the voice's only sample. Delete the voice instead.");
  EXPECT_EQ(file_of(id, b), kWavB);
}

TEST_F(VoicesTest, DeletingVoices) {
  AddedSample anna = new_voice("Anna", kWavA);
  auto cast = save_cast(library, std::nullopt, "Only Anna", {anna.voice.id});
  ASSERT_TRUE(cast);
  EXPECT_EQ(delete_voice(library, "voice.1").error(), "That voice library entry has an invalid id.");

  // Taken after earlier saves, so changed_at is set and can be dereferenced.
  std::uint64_t before = *load().changed_at;
  // Deleting a voice that is not there counts as success, so a repeated delete does no harm. An id
  // with a dot is an error even so, as the form of the id is checked first.
  ASSERT_TRUE(delete_voice(library, "voice_unknown"));
  EXPECT_GT(*load().changed_at, before) << "an unknown id still saves";
  EXPECT_EQ(load().voices.size(), 1u);

  // Deletion reaches three places: the voice's entry, its membership in casts and its folder with
  // the sample files.
  ASSERT_TRUE(delete_voice(library, anna.voice.id));
  LibraryFile file = load();
  EXPECT_TRUE(file.voices.empty());
  ASSERT_EQ(file.casts.size(), 1u) << "the emptied cast stays";
  EXPECT_TRUE(file.casts[0].voice_ids.empty());
  EXPECT_FALSE(fs::exists(library.folder / "voices" / anna.voice.id));
}

TEST_F(VoicesTest, EditingAVoice) {
  AddedSample anna = new_voice("Anna", kWavA);
  to_voice(anna.voice.id, kWavB);
  auto c1 = save_cast(library, std::nullopt, "One", {anna.voice.id});
  auto c2 = save_cast(library, std::nullopt, "Two", {anna.voice.id});
  ASSERT_TRUE(c1 && c2);

  LibraryFile before = load();
  // Only the id is given. A field left unset means "keep as it is", which for cast_ids differs
  // from an empty list.
  ASSERT_TRUE(edit_voice(library, VoiceEdit{.voice_id = anna.voice.id}));
  LibraryFile only_time = load();
  EXPECT_GT(only_time.voices[0].updated_at, before.voices[0].updated_at);
  EXPECT_GT(*only_time.changed_at, *before.changed_at);
  // With the two times put back, comparing the whole library shows that no other field changed,
  // including ones this test does not name.
  only_time.voices[0].updated_at = before.voices[0].updated_at;
  only_time.changed_at = before.changed_at;
  EXPECT_EQ(only_time, before) << "nothing else moved";

  // cast_ids is the full list of casts the voice shall be in, not an addition. Anna is in One and
  // Two; with only One listed, she stays there and leaves Two.
  VoiceEdit edit{.voice_id = anna.voice.id,
                 .name = " Anna  B ",
                 .notes = std::string(2500, 'n'),
                 .origin = VoiceOrigin::Own,
                 .speaking_sample = sample_hash(kWavB),
                 .cast_ids = std::vector<std::string>{c1->id}};
  ASSERT_TRUE(edit_voice(library, edit));
  LibraryFile file = load();
  EXPECT_EQ(file.voices[0].name, "Anna B");
  EXPECT_EQ(file.voices[0].notes.size(), 2000u);
  EXPECT_EQ(file.voices[0].origin, VoiceOrigin::Own);
  EXPECT_EQ(file.voices[0].speaking_sample, sample_hash(kWavB));
  EXPECT_EQ(file.casts[0].voice_ids, std::vector<std::string>{anna.voice.id});
  EXPECT_TRUE(file.casts[1].voice_ids.empty()) << "out of the cast not listed, in the listed one only";

  // Each of these edits must be refused: a well-formed hash the voice does not have, a name that
  // is blank after trimming, and an unknown voice.
  EXPECT_EQ(edit_voice(library, VoiceEdit{.voice_id = anna.voice.id, .speaking_sample = std::string(64, 'f')}).error(),
            "That sample is not one of this voice's.");
  EXPECT_EQ(edit_voice(library, VoiceEdit{.voice_id = anna.voice.id, .name = " "}).error(), "Give the voice a name.");
  EXPECT_EQ(edit_voice(library, VoiceEdit{.voice_id = "gone"}).error(), "That voice is no longer in the library.");
}

TEST_F(VoicesTest, CopyingASampleOut) {
  AddedSample anna = new_voice("Anna", kWavA);
  // Neither "project" nor "refs" exists yet, so the copy has to create the folders above its
  // target.
  const fs::path target = dir / "project" / "refs" / "anna.wav";
  ASSERT_TRUE(copy_sample_to(library.folder, anna.voice.id, anna.hash, target));
  EXPECT_EQ(read_file(target), kWavA);
  EXPECT_EQ(copy_sample_to(library.folder, anna.voice.id, std::string(64, '0'), target).error(),
            "That sample is no longer in the library.");
  // The index still lists the sample while its file is gone. This gets its own message naming the
  // voice, unlike a hash the index does not know.
  fs::remove(sample_file_path(library.folder, anna.voice.id, anna.hash));
  EXPECT_EQ(copy_sample_out(library.folder, anna.voice.id, anna.hash).error(),
            "The sample file of \"Anna\" is missing from the voice library folder.");
}

TEST_F(VoicesTest, AHandEditedIndexNeverLeadsOutsideTheLibrary) {
  const std::string hash = sample_hash(kWavA);
  // The file outside is real and its name matches the hash, so following the path would succeed.
  // The expected error therefore shows that the id was refused, not that nothing was found.
  write_file(dir / "x" / (hash + ".wav"), kWavA);  // what "../../x" would reach from voices/
  // The first voice has a path as its id; the second has a proper id but a path as its hash. Both
  // parts end up in a file path, so each needs its own check, and being listed in the index does
  // not make an id acceptable.
  write_file(library.folder / "library.json",
             R"({"version":1,"casts":[],"voices":[{"id":"../../x","name":"Evil","origin":"own","speakingSample":")" +
                 hash + R"(","samples":[{"hash":")" + hash + R"(","durationSec":2,"addedAt":0}],"createdAt":0,"updatedAt":0},)" +
                 R"({"id":"v","name":"Odd","origin":"own","speakingSample":"../../../y","samples":[{"hash":"../../../y","durationSec":2,"addedAt":0}],"createdAt":0,"updatedAt":0}]})");
  EXPECT_EQ(copy_sample_out(library.folder, "../../x", hash).error(), "That voice library entry has an invalid id.");
  EXPECT_EQ(copy_sample_out(library.folder, "v", "../../../y").error(), "That voice library entry has an invalid id.");
  AddSampleRequest request;
  // The same id on the writing side. The sample is kWavB, which has not been put in the outside
  // folder, so its absence there afterwards shows that nothing was written.
  request.voice_id = "../../x";
  EXPECT_EQ(add_sample(library, request, kWavB).error(), "That voice library entry has an invalid id.");
  EXPECT_FALSE(fs::exists(dir / "x" / (sample_hash(kWavB) + ".wav")));
}

TEST_F(VoicesTest, ListingNamesEachSampleFile) {
  AddedSample anna = new_voice("Anna", kWavA);
  auto view = list_library(library.folder);
  ASSERT_TRUE(view);
  Json json = library_view_json(*view);
  EXPECT_EQ(json["folder"], library.folder.string());
  const Json& sample = json["voices"][0]["samples"][0];
  EXPECT_EQ(sample["path"], sample_file_path(library.folder, anna.voice.id, anna.hash).string());
  // The keys are compared in the order the object gives them, so the order is part of what is
  // tested. A sorted object would put addedAt first.
  std::vector<std::string> keys;
  for (const auto& [key, value] : sample.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "durationSec", "label", "addedAt", "path"}));
  EXPECT_TRUE(json["changedAt"].is_number());
}

}  // namespace
}  // namespace quillora
