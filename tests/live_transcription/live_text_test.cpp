// The phrase's audio as hexadecimal text, and whisper.cpp's plain text made into one line of speech.
#include <gtest/gtest.h>

#include <string>

#include "live_transcription.h"

namespace quillora {
namespace {

// Every malformed input gives this same sentence, whatever is wrong with it.
constexpr const char* kUnreadable = "The recorded audio could not be read.";

struct HexCase {
  const char* name;
  std::string hex;
  Result<std::string> expected;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class DecodeAudioHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(DecodeAudioHex, GivesTheBytesOrTheUnreadableSentence) {
  // Compares whole results, so a failing case must match in its error text and not merely fail.
  EXPECT_EQ(decode_audio_hex(GetParam().hex), GetParam().expected);
}

// Empty text is a success with no bytes, not an error. "-1" has an even length but must fail,
// although common number parsers accept a sign. Two digits make one byte, high half first:
// "0080ff7f" gives 4 bytes, and the explicit length is needed because the expected bytes contain a
// zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAudioHex,
    ::testing::Values(HexCase{"empty", "", std::string()},
                      HexCase{"odd_length", "0", fail(kUnreadable)},
                      HexCase{"bad_digits", "zz", fail(kUnreadable)},
                      HexCase{"bad_low_digit", "0g", fail(kUnreadable)},
                      HexCase{"sign_is_no_digit", "-1", fail(kUnreadable)},
                      HexCase{"high_half_first", "0080ff7f", std::string("\x00\x80\xff\x7f", 4)},
                      HexCase{"upper_case", "ABcd", std::string("\xab\xcd", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct CleanCase {
  const char* name;
  std::string output;
  std::string expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanLiveText : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanLiveText, KeepsOnlyTheSpeech) { EXPECT_EQ(clean_live_text(GetParam().output), GetParam().expected); }

// A bracket goes when it holds one or two words, as in "(upbeat music)"; three words or a digit,
// as in "(3 cats)", keep it. The note sign, ™ and – all start with the UTF-8 byte E2, so removing
// notes byte by byte would damage the other two. The stray byte FF becomes U+FFFD, written EF BF
// BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanLiveText,
    ::testing::Values(
        CleanCase{"blank_audio_marker", "[BLANK_AUDIO]\n", ""},
        CleanCase{"lines_joined_and_laughter_removed", " Hello there.\n (laughs) How are you?\n",
                  "Hello there. How are you?"},
        CleanCase{"note_signs", "♪♪ la la ♪", "la la"},
        CleanCase{"other_symbols_kept_whole", "Copyright™ – x", "Copyright™ – x"},
        CleanCase{"asterisk_sound", "*coughs* Well.", "Well."},
        CleanCase{"bracket_with_digits_kept", "I have (3 cats) here", "I have (3 cats) here"},
        CleanCase{"two_words_in_brackets", "(upbeat music) Welcome", "Welcome"},
        CleanCase{"three_words_in_brackets_kept", "(a b c)", "(a b c)"},
        CleanCase{"crlf_and_blank_lines", "One.\r\n\r\n  Two.  \r\n", "One. Two."},
        CleanCase{"doubled_space_inside_collapsed", "so   it\tgoes", "so it goes"},
        CleanCase{"invalid_bytes_replaced", "caf\xff ok", "caf\xef\xbf\xbd ok"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
