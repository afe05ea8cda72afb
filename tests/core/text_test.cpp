#include "core/text.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsUnicodeWhiteSpaceOnBothEnds) { EXPECT_EQ(trim(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"ascii", "  a b \t\n", "a b"},
                                           TrimCase{"nbsp", "\xC2\xA0hi\xC2\xA0", "hi"},
                                           TrimCase{"ideographic", "\xE3\x80\x80x\xE3\x80\x80", "x"},
                                           TrimCase{"empty", "   ", ""},
                                           TrimCase{"keeps_inner_accents", " caf\xC3\xA9 ", "caf\xC3\xA9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LossyUtf8, ReplacesEachInvalidByteAndKeepsValidText) {
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("Stra\xDF" "e"), "Stra\xEF\xBF\xBD" "e");  // Windows-1252 byte, not UTF-8
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate half
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(utf8_length("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace quillora
