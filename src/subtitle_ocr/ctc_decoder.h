#pragma once
// Text from a recognition model's per-step class scores: the class labels read from the
// character dictionary, and greedy CTC decoding.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora::subtitle {

// The label of every class: class 0 is the CTC blank (""), class i is the dictionary's line i
// (counted from 1), and one class after the dictionary is a space. Lines end at "\n" (a "\r"
// before it is dropped); a last line without a final line break counts, an empty text after the
// final line break does not. A byte-order mark at the start is skipped.
std::vector<std::string> ctc_labels(std::string_view dictionary);

// The labels of a dictionary file. Fails with a sentence naming the file when it cannot be read
// or holds no line.
Result<std::vector<std::string>> read_ctc_labels(const std::filesystem::path& dictionary);

// One line's text from its scores (steps × labels.size(), row-major): the best class of each step
// (the first of equal scores), runs of the same class read once, blanks dropped, at most
// `max_labels` labels.
std::string ctc_greedy_decode(std::span<const float> scores, std::span<const std::string> labels,
                              std::size_t max_labels);

}  // namespace quillora::subtitle
