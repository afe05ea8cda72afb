/*
 * Parses subtitle text in five formats into one SubtitleDocument of timed events. Control runs
 * from read_subtitle_file through parse_subtitle_bytes, which decodes, to parse_subtitle_text,
 * which picks the parser by extension or else by content, strips the byte-order mark and splits
 * the text into lines. The lines are views into the text, so it has to stay alive until the parser
 * returns; the events own their strings. parse_clock turns written times into milliseconds.
 */
#include "subtitle_formats/reader.h"

#include <bit>
#include <charconv>

#include "core/byte_words.h"
#include "core/log.h"
#include "core/text.h"
#include "subtitle_formats/detection.h"
#include "subtitle_formats/encoding.h"
#include "subtitle_formats.h"
#include "subtitle_formats/reader_detail.h"

namespace quillora::subtitle {
namespace detail {

namespace {

// How many bytes of the text are '\n', eight at a time.
std::size_t count_newlines(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  // i never passes the size, so the unsigned subtraction cannot wrap.
  for (; text.size() - i >= 8; i += 8) count += byte_words::count_marks(byte_words::all_equal(byte_words::load(text.data() + i), '\n'));
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // One line per "\n" (a text with old Mac "\r" breaks grows the vector as it goes).
  lines.reserve(count_newlines(text) + 1);
  const char* const last = text.data() + text.size();
  const char* begin = text.data();
  const char* p = begin;
  while (p < last) {
    // The next "\n" or "\r": eight bytes at a time, then byte by byte at the end.
    if (last - p >= 8) {
      const std::uint64_t word = byte_words::load(p);
      const std::uint64_t breaks = byte_words::first_equal(word, '\n') | byte_words::first_equal(word, '\r');
      if (breaks == 0) {
        p += 8;
        continue;
      }
      // The lowest mark is the earliest break, and its bit position divided by 8 is the byte
      // offset: a mark in bits 24 to 31 moves p by 3.
      p += std::countr_zero(breaks) / 8;
    } else {
      while (p < last && *p != '\n' && *p != '\r') ++p;
      if (p == last) break;
    }
    lines.emplace_back(begin, static_cast<std::size_t>(p - begin));
    // "\r\n" is one break, so the "\n" is stepped over here; otherwise each Windows line would be
    // followed by an empty one.
    if (*p == '\r' && p + 1 < last && p[1] == '\n') ++p;
    begin = ++p;
  }
  // Only text after the last break makes another line: "a\nb" and "a\nb\n" both give two, and
  // empty text gives none.
  if (begin < last) lines.emplace_back(begin, static_cast<std::size_t>(last - begin));
  return lines;
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

}  // namespace detail

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::int64_t> parse_count(std::string_view digits) {
  // Fifteen digits always fit in 64 bits; the multiplication into milliseconds is checked
  // separately in parse_clock.
  if (digits.size() > 15) return std::nullopt;
  return parse_integer<std::int64_t>(digits);
}

// Which parser reads a document: by extension first, else by the content rules.
std::optional<DocumentKind> kind_for_extension(std::string_view extension) {
  std::string ext = to_lower_ascii(extension);
  if (ext == "srt") return DocumentKind::Srt;
  if (ext == "vtt") return DocumentKind::WebVtt;
  if (ext == "ass") return DocumentKind::Ass;
  if (ext == "ssa") return DocumentKind::Ssa;
  if (ext == "sub") return DocumentKind::MicroDvd;
  return std::nullopt;
}

std::optional<DocumentKind> kind_for_content(std::string_view text) {
  switch (detect_from_content(text).format) {
    case SubtitleFormatDetected::Srt: return DocumentKind::Srt;
    case SubtitleFormatDetected::Vtt: return DocumentKind::WebVtt;
    case SubtitleFormatDetected::Ass: return DocumentKind::Ass;
    case SubtitleFormatDetected::Ssa: return DocumentKind::Ssa;
    case SubtitleFormatDetected::Sub: return DocumentKind::MicroDvd;
    case SubtitleFormatDetected::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

// A document keeps the cues that could be read; one where nothing could be read fails
// with its first problem.
Result<SubtitleDocument> unless_unreadable(Result<SubtitleDocument> document) {
  // No events and nothing skipped is a valid empty document and passes through.
  if (document && document->events.empty() && !document->skipped.empty())
    return fail(std::move(document->skipped.front()));
  return document;
}

}  // namespace

std::string_view path_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  // Only the last path component counts, so the dot in "v1.2/movie" is no extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // A name that merely starts with a dot, such as ".srt", has no extension; "movie.en.srt" gives
  // "srt".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

namespace {

bool is_digit_at(std::string_view text, std::size_t at) { return text[at] >= '0' && text[at] <= '9'; }

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// "HH:MM:SS,mmm" (or with a '.'), the shape nearly every SRT and WebVTT time has, read
// straight; anything else is left to the general rules, which give it the same value.
std::optional<std::int64_t> parse_usual_clock(std::string_view text) {
  if (text.size() != 12 || text[2] != ':' || text[5] != ':' || (text[8] != ',' && text[8] != '.')) return std::nullopt;
  for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 11})
    if (!is_digit_at(text, at)) return std::nullopt;
  const std::int64_t ms = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
  // "01:02:03,456" gives (62 * 60 + 3) * 1000 + 456 = 3,723,456.
  return ((two_digits(text, 0) * 60LL + two_digits(text, 3)) * 60 + two_digits(text, 6)) * 1000 + ms;
}

std::string_view trim_ascii_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> parse_clock(std::string_view text) {
  if (auto usual = parse_usual_clock(trim_ascii_blanks(text))) return usual;
  text = trim(text);
  // Split off the fraction: the last '.' or ',' after the last ':'.
  std::size_t last_colon = text.rfind(':');
  if (last_colon == std::string_view::npos) return std::nullopt;
  std::size_t frac_sep = std::string_view::npos;
  // The first separator after the last colon is taken. With a second one, as in "1:02.3.4", the
  // fraction holds a non-digit and the time is refused below.
  for (std::size_t k = last_colon + 1; k < text.size(); ++k) {
    if (text[k] == '.' || text[k] == ',') {
      frac_sep = k;
      break;
    }
  }
  std::string_view whole = text.substr(0, frac_sep);
  std::string_view fraction =
      frac_sep == std::string_view::npos ? std::string_view() : text.substr(frac_sep + 1);
  // A separator with no digits after it, as in "0:01.", is refused too, since all_digits rejects
  // an empty string.
  if (frac_sep != std::string_view::npos && !all_digits(fraction)) return std::nullopt;

  std::int64_t parts[3] = {0, 0, 0};
  int count = 0;
  for (std::size_t begin = 0; begin <= whole.size();) {
    std::size_t colon = begin;
    while (colon < whole.size() && whole[colon] != ':') ++colon;
    // A fourth field, as in "1:02:03:04", is refused before it could be written past the end of
    // parts.
    if (count == 3) return std::nullopt;
    auto value = parse_count(whole.substr(begin, colon - begin));
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (colon == whole.size()) break;
    begin = colon + 1;
  }
  if (count < 2) return std::nullopt;
  // Takes exactly three fraction digits, padded with zeros or cut without rounding: "5" is 500 ms,
  // "05" is 50 and "1239" is 123.
  std::int64_t ms = 0;
  for (std::size_t i = 0; i < 3; ++i)
    ms = ms * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // Hours, minutes and seconds in turn; a field that takes the time past the 64-bit
  // range is refused.
  constexpr std::int64_t kUnit[3] = {3'600'000, 60'000, 1000};
  // The index lines the fields up from the right, so two fields start at minutes: "02:03.5" is 500
  // + 2 * 60,000 + 3 * 1000 = 123,500.
  for (int i = 0; i < count; ++i) {
    std::int64_t field_ms = 0;
    if (__builtin_mul_overflow(parts[i], kUnit[3 - count + i], &field_ms) ||
        __builtin_add_overflow(ms, field_ms, &ms))
      return std::nullopt;
  }
  return ms;
}

Result<SubtitleDocument> parse_subtitle_text(std::string_view text, std::string_view extension) {
  std::optional<DocumentKind> kind = kind_for_extension(extension);
  // The content is looked at only when the extension is not one of the five known ones; "webvtt"
  // and "txt" both land here.
  if (!kind) kind = kind_for_content(text);
  if (!kind) return fail("the subtitle format could not be recognised");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines = detail::split_lines(text);
  switch (*kind) {
    case DocumentKind::Srt: return unless_unreadable(detail::parse_srt(lines));
    case DocumentKind::WebVtt: return unless_unreadable(detail::parse_webvtt(lines));
    case DocumentKind::MicroDvd: return unless_unreadable(detail::parse_microdvd(lines));
    case DocumentKind::Ass:
    case DocumentKind::Ssa: {
      // An extension fixes ASS or SSA for the parser; a kind found from the content is passed as
      // nullopt, leaving the choice to the script itself.
      bool by_extension = kind_for_extension(extension).has_value();
      return unless_unreadable(detail::parse_ass(lines, by_extension ? kind : std::nullopt));
    }
  }
  return fail("the subtitle format could not be recognised");
}

Result<SubtitleDocument> parse_subtitle_bytes(std::string_view bytes, std::string_view extension) {
  DecodedText decoded = decode_subtitle_bytes(bytes);
  return parse_subtitle_text(decoded.text, extension);
}

Result<SubtitleDocument> read_subtitle_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()));
  return parse_subtitle_bytes(*bytes, path_extension(path));
}

void log_skipped(std::string_view source, const SubtitleDocument& document) {
  for (const std::string& reason : document.skipped) logf("subtitles", "{}: left out {}", source, reason);
}

}  // namespace quillora::subtitle
