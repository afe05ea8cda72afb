/*
 * Compiles patterns with PCRE2 and turns match results into byte spans of the subject. compile
 * builds the shared Code record; search, find and find_all hand it to match_at, which copies the
 * offsets from scratch match data into a RegexMatch. replace_all works on the spans that find_all
 * returns. A pattern that does not compile is an error value from compile but ends the process in
 * fixed.
 */
#include "core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/log.h"

namespace quillora {

struct Regex::Code {
  pcre2_code* code = nullptr;
  std::uint32_t group_count = 0;  // capture groups + the whole match
  ~Code() { pcre2_code_free(code); }
};

namespace {

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
constexpr std::uint32_t kReusedPairs = 32;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Match data reused per thread; patterns with many groups get their own.
class MatchData {
 public:
  explicit MatchData(std::uint32_t pairs) {
    // The shared block is overwritten by the next small match on the same thread, so results must
    // be copied out before another MatchData is used. Its 32 pairs hold the whole match and 31
    // groups.
    if (pairs <= kReusedPairs) {
      thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> shared(
          pcre2_match_data_create(kReusedPairs, nullptr), &pcre2_match_data_free);
      data_ = shared.get();
    } else {
      owned_ = pcre2_match_data_create(pairs, nullptr);
      data_ = owned_;
    }
  }
  ~MatchData() { pcre2_match_data_free(owned_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_ = nullptr;
  pcre2_match_data* owned_ = nullptr;
};

// Runs one match; fills out on success.
bool match_at(const pcre2_code* code, std::uint32_t group_count, std::string_view subject, std::size_t start,
              std::uint32_t options, RegexMatch& out) {
  MatchData data(group_count);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options,
                       data.get(), nullptr);
  if (rc < 0) return false;  // no match, or an invalid subject: never a match
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  out.groups.assign(group_count, {});
  // rc is one more than the highest group that took part. For (a)|(b) on "b" it is 3 and group 1
  // is unset, so it is skipped; on "a" it is 2 and group 2 keeps its unmatched default.
  for (std::uint32_t i = 0; i < group_count && i < static_cast<std::uint32_t>(rc); ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    out.groups[i] = {ovector[2 * i], ovector[2 * i + 1], true};
  }
  return true;
}

// Byte length of the UTF-8 character that starts at offset (1 past the end or on a
// stray continuation byte).
std::size_t char_length(std::string_view s, std::size_t offset) {
  // Answering 1 at the end lets find_all step past the subject and stop.
  if (offset >= s.size()) return 1;
  auto lead = static_cast<unsigned char>(s[offset]);
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - offset);
}

}  // namespace

std::string_view RegexMatch::group(std::string_view subject, std::size_t i) const {
  if (i >= groups.size() || !groups[i].matched) return {};
  return subject.substr(groups[i].begin, groups[i].end - groups[i].begin);
}

Regex::Regex(std::string pattern, std::shared_ptr<const Code> code)
    : pattern_(std::move(pattern)), code_(std::move(code)) {}

Result<Regex> Regex::compile(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                   &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    return fail(fmt::format("The pattern {} does not compile at offset {}: {}.", pattern, offset,
                            pcre2_message(error)));
  }
  // JIT is a speed-up only: without it pcre2_match interprets the pattern.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto owned = std::make_shared<Code>();
  owned->code = code;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  owned->group_count = captures + 1;
  return Regex(std::string(pattern), std::move(owned));
}

Regex Regex::fixed(std::string_view pattern) {
  auto compiled = compile(pattern);
  if (!compiled) {
    log_line("regex", compiled.error());
    std::abort();
  }
  return std::move(*compiled);
}

bool Regex::search(std::string_view subject) const {
  RegexMatch m;
  return match_at(code_->code, code_->group_count, subject, 0, 0, m);
}

// The whole subject is passed along with start, so lookbehind sees earlier text and "^" does not
// match merely because the search begins there. A start equal to the size is allowed and can give
// an empty match.
std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return std::nullopt;
  RegexMatch m;
  if (!match_at(code_->code, code_->group_count, subject, start, 0, m)) return std::nullopt;
  return m;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  std::size_t start = 0;
  bool after_empty = false;
  // For a* on "baac" an empty match is found at 0, the non-empty retry there fails, and start
  // moves to 1, where 1-3 matches. Empty matches at 3 and 4 follow, and the step to 5 ends the
  // loop; "<=" is what lets the one at 4 be found.
  while (start <= subject.size()) {
    RegexMatch m;
    // After an empty match, first try a non-empty match at the same place, as Perl does.
    std::uint32_t options = after_empty ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    if (!match_at(code_->code, code_->group_count, subject, start, options, m)) {
      if (!after_empty) break;
      after_empty = false;
      // A whole character is skipped, since PCRE2 refuses a start offset inside a UTF-8 sequence.
      start += char_length(subject, start);
      continue;
    }
    after_empty = m.begin() == m.end();
    start = m.end();
    matches.push_back(std::move(m));
  }
  return matches;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::vector<RegexMatch> matches = find_all(subject);
  if (matches.empty()) return std::string(subject);
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  // copied is the end of the previous match, so the text between matches is kept. Replacing a*
  // with "-" in "baac" gives "-b--c-".
  for (const RegexMatch& m : matches) {
    out.append(subject.substr(copied, m.begin() - copied));
    out.append(replacement);
    copied = m.end();
  }
  out.append(subject.substr(copied));
  return out;
}

}  // namespace quillora
