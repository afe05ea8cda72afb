// Entry ids, the clock, names and the cut-down of free texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "voice_library.h"

namespace quillora {
namespace {

// The lambda holds `when` by value, so each reading of the clock gives the same instant and ids
// made from it differ by their counter alone.
LibraryClock clock_at(std::chrono::system_clock::time_point when, std::uint32_t counter) {
  return LibraryClock([when] { return when; }, counter);
}

std::chrono::system_clock::time_point millis(std::int64_t value) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(value));
}

TEST(EntryIds, AreKindTimeAndFourCounterDigits) {
  // 1,734,188,984,448 is 193c5b7e880 in hex, and the starting counter 42 follows it as 002a.
  LibraryClock clock = clock_at(millis(1'734'188'984'448), 42);
  EXPECT_EQ(clock.new_entry_id("voice"), "voice_193c5b7e880002a");
  EXPECT_EQ(clock.new_entry_id("cast"), "cast_193c5b7e880002b") << "the same millisecond, the next counter value";
}

TEST(EntryIds, TheCounterWrapsAfterFourHexDigits) {
  // 255 ms is written ff with no padding, so only the counter has a fixed width. After ffff it
  // starts again at 0000.
  LibraryClock clock = clock_at(millis(255), 0xffff);
  EXPECT_EQ(clock.new_entry_id("voice"), "voice_ffffff");
  EXPECT_EQ(clock.new_entry_id("voice"), "voice_ff0000");
}

TEST(EntryIds, AClockBefore1970ReadsZero) {
  LibraryClock clock = clock_at(millis(-5'000), 7);
  // Five seconds before the epoch would be a huge number if the negative count were cast to
  // unsigned. The time part is therefore a single 0, followed by 0007.
  EXPECT_EQ(clock.now_millis(), 0u);
  EXPECT_EQ(clock.new_entry_id("voice"), "voice_00007");
}

TEST(EntryIds, MillisecondsRoundDown) {
  // 1999.999999 ms would become 2000 if rounded to nearest. The conversion compiles where
  // system_clock ticks in nanoseconds, as in libstdc++.
  auto when = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'999'999'999));
  EXPECT_EQ(clock_at(when, 0).now_millis(), 1999u);
}

TEST(EntryIds, CheckAcceptsOnlyShortAsciiWords) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"voice_193c5b7e880002a", true}, {std::string(64, 'a'), true}, {"A-z_09", true},
      {"", false},                     {std::string(65, 'a'), false}, {"voice.1", false},
      {"voice 1", false},              {"vé", false},                 {"../x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_entry_id(c.id), c.valid) << c.id;
    // Both checks must agree on each row; this one adds the message for the user.
    auto checked = check_entry_id(c.id);
    EXPECT_EQ(checked.has_value(), c.valid) << c.id;
    if (!checked) {
      EXPECT_EQ(checked.error(), "That voice library entry has an invalid id.");
    }
  }
}

TEST(EntryNames, AreCleanedAndBounded) {
  // é takes two bytes in UTF-8, so e100 has 200 bytes and passes only because the limit counts
  // characters.
  std::string e100, e101;
  for (int i = 0; i < 100; ++i) e100 += "é";
  e101 = e100 + "é";
  // Whitespace inside a name shrinks to one space and vanishes at the ends, the no-break,
  // ideographic and em spaces included. The kind is put into the message.
  struct Case {
    std::string text;
    const char* kind;
    Result<std::string> expected;
  } cases[] = {
      {"  Anna\t\n Maria  ", "voice", std::string("Anna Maria")},
      {"\u00a0Ida\u3000Lo\u2003", "voice", std::string("Ida Lo")},
      {e100, "voice", e100},
      {e101, "voice", fail("The voice name is longer than 100 characters.")},
      {"   ", "voice", fail("Give the voice a name.")},
      {"\n", "cast", fail("Give the cast a name.")},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_entry_name(c.text, c.kind), c.expected) << c.text;
}

TEST(FreeTexts, AreTrimmedAndCutByCharacters) {
  // Unlike an entry name, a free text keeps its inner double space.
  EXPECT_EQ(trim_and_cut("  a  b \n", 200), "a  b");
  // Trimming comes first: cutting " éééé " to three characters before trimming would leave just
  // "éé".
  EXPECT_EQ(trim_and_cut(" éééé ", 3), "ééé");
  std::string notes(2500, 'n');
  EXPECT_EQ(trim_and_cut(notes, kMaxNotesChars).size(), 2000u);
}

TEST(SampleHashes, AreLowerCaseSha256) {
  EXPECT_EQ(sample_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sample_hash(sample_hash("")));
  // The digest of "abc" again, refused for its upper-case letters alone.
  EXPECT_FALSE(is_sample_hash("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sample_hash(std::string(63, 'a')));
}

}  // namespace
}  // namespace quillora
