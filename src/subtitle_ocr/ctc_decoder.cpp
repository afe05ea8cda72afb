/*
 * Turns a character dictionary into a class-indexed label table and uses that table to turn score
 * rows into text. The table's size is also the row length in decoding, so it must match the
 * model's class count, or the rows are cut at the wrong places.
 */
#include "subtitle_ocr/ctc_decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace quillora::subtitle {

std::vector<std::string> ctc_labels(std::string_view dictionary) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (dictionary.starts_with(kByteOrderMark)) dictionary.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> labels{""};
  while (!dictionary.empty()) {
    std::size_t end = dictionary.find('\n');
    std::string_view line = dictionary.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Empty lines inside the dictionary keep their entry, since dropping one would shift every
    // later class. "a\nb" gives "", "a", "b", " ".
    labels.emplace_back(line);
    dictionary.remove_prefix(end == std::string_view::npos ? dictionary.size() : end + 1);
  }
  labels.emplace_back(" ");
  return labels;
}

Result<std::vector<std::string>> read_ctc_labels(const std::filesystem::path& dictionary) {
  std::ifstream in(dictionary, std::ios::binary);
  if (!in)
    return fail(fmt::format("Cannot read the character dictionary {}: {}", dictionary.string(),
                            system_error_text(errno)));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(fmt::format("Cannot read the character dictionary {}", dictionary.string()));
  std::vector<std::string> labels = ctc_labels(text);
  // Two labels are just the blank and the space, so the dictionary had no lines.
  if (labels.size() <= 2) return fail(fmt::format("The character dictionary {} is empty", dictionary.string()));
  return labels;
}

std::string ctc_greedy_decode(std::span<const float> scores, std::span<const std::string> labels,
                              std::size_t max_labels) {
  const std::size_t classes = labels.size();
  std::string text;
  if (classes == 0) return text;
  std::size_t taken = 0;
  std::size_t previous = 0;
  // An incomplete row at the end is ignored.
  for (std::size_t step = 0; (step + 1) * classes <= scores.size() && taken < max_labels; ++step) {
    auto row = scores.subspan(step * classes, classes);
    auto best = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
    if (best != 0 && best != previous) {
      text += labels[best];
      ++taken;
    }
    // Blanks are remembered too, so a blank between equal classes separates them: best classes 3 3
    // 0 3 yield label 3 twice, 3 3 3 only once.
    previous = best;
  }
  return text;
}

}  // namespace quillora::subtitle
