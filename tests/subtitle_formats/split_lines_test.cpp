// Lines are cut at "\n", "\r\n" and a lone "\r", wherever the break falls in the eight-byte
// words the splitter passes over.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "subtitle_formats/reader_detail.h"

namespace quillora::subtitle::detail {
namespace {

// One byte at a time, as the rule reads.
std::vector<std::string_view> reference_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(begin, i - begin));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

TEST(SplitLines, EveryBreakAtEveryPlaceOfAWord) {
  for (std::string_view line_break : {"\n", "\r\n", "\r", "\n\n", "\r\r\n", "\n\r"}) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string text = "0123456789abcdefghi";
      text.insert(at, line_break);
      text += "tail of more than eight bytes";
      text += line_break;
      EXPECT_EQ(split_lines(text), reference_lines(text)) << testing::PrintToString(text);
    }
  }
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("no break at all, longer than a word"),
            std::vector<std::string_view>{"no break at all, longer than a word"});
}

}  // namespace
}  // namespace quillora::subtitle::detail
