#pragma once
// Regular expressions on PCRE2 in Unicode mode (UTF + UCP): \d, \s, \w, \b and
// case-insensitive matching follow Unicode, and without (?m) "$" matches only at the
// very end of the subject, never before a final line feed. Line feed is the only line
// break for "^", "$" and ".".
//
// A compiled Regex is immutable and may be shared by threads; keep fixed patterns in a
// function-local static so they are compiled once per process:
//   static const Regex& re = Regex::fixed(R"(\d+)");
// Subjects must be valid UTF-8; an invalid subject never matches.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

// One match: the whole match and each capture group as byte spans of the subject.
struct RegexMatch {
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;
  };
  std::vector<Span> groups;  // groups[0] is the whole match

  std::size_t begin() const { return groups[0].begin; }
  std::size_t end() const { return groups[0].end; }
  // The text of group i ("" when the group did not take part).
  std::string_view group(std::string_view subject, std::size_t i) const;
};

class Regex {
 public:
  // Compiles a pattern; the error names the pattern, the offset and PCRE2's reason.
  static Result<Regex> compile(std::string_view pattern);
  // For patterns fixed in the program: a pattern that does not compile is a programming
  // error and aborts with its reason.
  static Regex fixed(std::string_view pattern);

  // Whether the pattern matches anywhere in the subject.
  bool search(std::string_view subject) const;
  // The first match at or after byte offset start.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Every non-overlapping match replaced by the literal replacement (no "$" expansion).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  Regex(std::string pattern, std::shared_ptr<const Code> code);

  std::string pattern_;
  std::shared_ptr<const Code> code_;
};

}  // namespace quillora
