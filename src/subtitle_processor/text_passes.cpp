/*
 * Cleans the text of one cue. The strip, repair and normalise functions take a view and return a
 * new string, and the is_ functions only answer whether the cue should go; clean_cue_text runs
 * both kinds in a fixed order, each working on what the earlier ones left. That order matters,
 * since several patterns are anchored to the start or the whole of the text and match only once
 * markup or notes in front are gone. The regexes are static, and counts go to the caller's
 * ProcessingStats.
 */
#include "subtitle_processor/text_passes.h"

#include "core/regex.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "subtitle_processor/unicode_text.h"

namespace quillora::cleanup {
namespace {

// Fixed patterns, compiled on first use and shared by every call.
const Regex& double_space() {
  // A whole run of spaces is one match, so one replacement leaves a single space. Tabs and line
  // breaks do not match, which keeps the cue's lines apart.
  static const Regex re = Regex::fixed("  +");
  return re;
}

// A domain name such as "example.org": a literal dot between two parts.
#define QUILLORA_DOMAIN R"([\p{L}\p{N}-]+\.\p{L}{2,})"

// Words that name a subtitle credit; a credit line begins with them.
#define QUILLORA_CREDIT_WORDS                                                                        \
  R"((?:subtitl(?:es?|ed)|caption(?:s|ed)?|transcri(?:bed?|ption)|(?:re)?synch?(?:ed|ronized)?|)" \
  R"(translat(?:ed|ion)|ripped|encoded|corrected|proofread|edit(?:ed|ing)?|fixed|improved))"

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// What "Ã" + c and "Â" + c stand for, or nothing.
const char* latin1_pair(char32_t lead, char32_t c) {
  // The two UTF-8 bytes C3 A9 of "é", each read as a Latin-1 character, arrive as U+00C3 and
  // U+00A9; the row for that pair gives "é" back.
  struct Pair {
    char32_t lead, second;
    const char* text;
  };
  static constexpr Pair kPairs[] = {
      {U'Ã', 0xA0, "à"}, {U'Ã', 0xA4, "ä"}, {U'Ã', 0xA8, "è"}, {U'Ã', 0xA9, "é"},
      {U'Ã', 0xB1, "ñ"}, {U'Ã', 0xB6, "ö"}, {U'Ã', 0xBC, "ü"}, {U'Â', 0xA0, " "},
  };
  for (const Pair& p : kPairs)
    if (p.lead == lead && p.second == c) return p.text;
  return nullptr;
}

// What "â" + U+0080 + c stands for, or nothing.
const char* latin1_triple(char32_t c) {
  // The en dash, bytes E2 80 93, arrives as "â", U+0080, U+0093. The answers are plain ASCII
  // forms, so this case gives "-" rather than the dash itself.
  switch (c) {
    case 0x93: case 0x94: return "-";
    case 0x99: return "'";
    case 0x9C: case 0x9D: return "\"";
    case 0xA6: return "...";
    default: return nullptr;
  }
}

// A single character that is rewritten on its own, or nothing.
const char* single_replacement(char32_t c) {
  // These characters are correctly encoded already; they are brought to the same ASCII forms that
  // the broken sequences get.
  switch (c) {
    case 0xA0: return " ";
    case 0x2013: case 0x2014: return "-";
    case 0x2026: return "...";
    default: return nullptr;
  }
}

// Lower-cases the line, then raises the first letter and the first letter after each ".", "!" or
// "?". "STOP. GO HOME" becomes "Stop. Go home". Names lose their capitals, and the state starts
// afresh on each line.
std::string sentence_case(std::string_view line) {
  std::string lower = to_lower(line);
  std::string out;
  out.reserve(lower.size());
  bool capitalize = true;
  for (std::size_t i = 0; i < lower.size();) {
    std::size_t at = i;
    char32_t c = next_code_point(lower, i);
    std::string_view ch(lower.data() + at, i - at);
    // U+00AA is the first alphabetic character beyond ASCII, so the characters from U+0080 to
    // U+00A9 skip the property lookup.
    bool letter = (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || (c >= 0xAA && is_alphabetic(c));
    if (letter && capitalize) {
      out += to_upper(ch);
      capitalize = false;
      continue;
    }
    if (c == '.' || c == '!' || c == '?') capitalize = true;
    out.append(ch);
  }
  return out;
}

// One lower-case letter rules the line out, and at least one letter is needed: "ROOM 12"
// qualifies, "12:30" does not.
bool is_all_caps_line(std::string_view line) {
  bool has_letter = false;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = next_code_point(line, i);
    if (is_lowercase(c)) return false;
    if ((c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || (c >= 0xAA && is_alphabetic(c)))
      has_letter = true;
  }
  return has_letter;
}

// The search resumes after the inserted text, so a replacement is not itself searched again.
// "from" must not be empty, or the search would match at each position without end.
std::string replace_literal(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

// Markers that open a line vanish with the white space around them. One inside a line becomes a
// space so the words stay apart: "Yes.>>No." gives "Yes. No.". Line starts go first, or the inline
// pattern would leave a space there.
std::string strip_speaker_markers(std::string_view text) {
  static const Regex line_start = Regex::fixed(R"((?m)^\s*(?:>>|[|\-]?\s*\])\s*)");
  // [^\S\r\n] is white space other than a line break, so a marker at the end of a line does not
  // pull up the next one.
  static const Regex inline_marker = Regex::fixed(R"([^\S\r\n]*>>[^\S\r\n]*)");
  std::string out = line_start.replace_all(text, "");
  out = inline_marker.replace_all(out, " ");
  out = double_space().replace_all(out, " ");
  return trimmed(out);
}

// Walks the text once, looking ahead only after a lead character, and does not scan its output
// again. "cafÃ©" gives "café". Where no sequence fits, the original bytes are copied.
std::string repair_encoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = next_code_point(text, i);
    if (c == U'Ã' || c == U'Â') {
      std::size_t j = i;
      // The look-ahead uses its own offset; i moves on only after a match, so a following
      // character that does not fit is examined by itself in the next round.
      if (j < text.size()) {
        if (const char* pair = latin1_pair(c, next_code_point(text, j))) {
          out += pair;
          i = j;
          continue;
        }
      }
    } else if (c == U'â') {
      std::size_t j = i;
      if (j < text.size() && next_code_point(text, j) == 0x80) {
        std::size_t k = j;
        if (k < text.size()) {
          if (const char* triple = latin1_triple(next_code_point(text, k))) {
            out += triple;
            i = k;
            continue;
          }
        }
        // "â" + U+0080 followed by anything else: both stay as they are.
        out.append(text.substr(at, j - at));
        // The third character is left for the next round, where it may be rewritten on its own.
        i = j;
        continue;
      }
    } else if (const char* single = single_replacement(c)) {
      out += single;
      continue;
    }
    out.append(text.substr(at, i - at));
  }
  return out;
}

// Markup only, never the text between a lone "<" and a later ">" ("x<3 and y>1"):
// an opening or closing tag whose name follows "<" or "</" at once and starts with a letter,
// with WebVTT classes (<c.yellow>) and name="value" attributes (<font color="#fff">);
// the WebVTT voice and language tags with their free annotation (<v Bob>, <lang en-US>);
// and WebVTT timestamp tags (<00:01.500>).
std::string strip_html_tags(std::string_view text) {
  // Attributes need an "=", so "<b and c>" stays while "<b>" goes. Nothing is put in a tag's
  // place, and the result is not trimmed here.
  static const Regex tag = Regex::fixed(
      R"((?i)<(?:)"
      R"(/?[a-z][a-z0-9]*(?:\.[\w-]+)*(?:\s+[a-z_:][\w:.-]*\s*=\s*(?:"[^"<>]*"|'[^'<>]*'|[^\s"'<>=]+))*\s*/?)"
      R"(|(?:v|lang)(?:\.[\w-]+)*[ \t][^<>\n]*)"
      R"(|(?:\d+:)?\d{2}:\d{2}\.\d{3})"
      R"()>)");
  return tag.replace_all(text, "");
}

// The anchors cover the whole text, not one line: "[door opens]" passes, even when broken over two
// lines, but "[sighs] Fine" and "[a] [b]" do not.
bool is_metadata_line(std::string_view text) {
  static const Regex brackets = Regex::fixed(R"((?i)^\s*\[[^\]]*\]\s*$)");
  static const Regex parentheses = Regex::fixed(R"((?i)^\s*\([^)]*\)\s*$)");
  return brackets.search(text) || parentheses.search(text);
}

// Any non-empty square-bracketed note goes, but a parenthesis only with a listed sound word. The
// gap left is closed afterwards: "No (door slams) way" first has two spaces, then gives "No way".
std::string strip_sdh(std::string_view text) {
  static const Regex note = Regex::fixed(R"(\[[^\]]+\])");
  // The sound word starts a word, so "(whispering)" and "(phone rings)" go while
  // "(during the war)" stays.
  static const Regex sound = Regex::fixed(
      R"((?i)\([^)]*\b(?:sighs?|laughs?|gasps?|coughs?|groans?|screams?|whispers?|chuckles?|sobs?|sniffs?|)"
      R"(clears?\s*throat|door|phone|music|singing|footsteps|applause|cheering|crying|breathing|thunder|)"
      R"(explosion|gunshot|crash|thud|bang|beep|ring|knock|buzzer|alarm|siren)[^)]*\))");
  std::string out = note.replace_all(text, "");
  out = sound.replace_all(out, "");
  out = double_space().replace_all(out, " ");
  return trimmed(out);
}

// Matches capitals only, up to 31 characters before the colon: "MAN: Hi" gives "Hi", while "Man:
// Hi" stays. A hyphen before the label goes with it.
std::string strip_speaker_labels(std::string_view text) {
  static const Regex tagged = Regex::fixed(R"((?i)<[^>]*speaker[^>]*>[^<]*</[^>]*>)");
  // The label stays on the first line and is not a clock time ("AT 10:30").
  static const Regex label = Regex::fixed(R"(^(?:\s*-?\s*)?[A-Z][A-Z0-9 \t'.-]{0,30}:(?!\d)\s*)");
  // Removes the element together with the text it encloses, not just its tags.
  std::string out = tagged.replace_all(text, "");
  out = label.replace_all(out, "");
  return trimmed(out);
}

// A line goes when it opens with a note sign, "#" or "*" and nothing follows the closing signs.
// "Hi\n♪ la ♪\nBye" becomes "Hi\nBye", but "♪ la ♪ Hi" stays. Trimming removes the break left
// behind by a first line.
std::string strip_music(std::string_view text) {
  // A music line goes with the line break before it (the first line: the one after it),
  // so the lines around it stay apart.
  static const Regex line = Regex::fixed(
      R"((?:^|\n)\s*[\x{266A}\x{266B}#*]+[^\x{266A}\x{266B}#*\n]*[\x{266A}\x{266B}#*]*[^\S\n]*(?=\n|$))");
  static const Regex note = Regex::fixed(R"((?i)\[(?:music|singing|song|instrumental)[^\]]*\])");
  std::string out = line.replace_all(text, "");
  out = note.replace_all(out, "");
  return trimmed(out);
}

// One matching line is enough for the whole cue to count. "Synced and corrected by ..." matches
// through the list of joined words, while "Fixed it at last" has neither ":" nor "by" after the
// credit word.
bool is_credit_line(std::string_view text) {
  // A line that begins with credit words (after an optional "English", "Original" ...)
  // and names the credited with ":" or "by".
  static const Regex credit = Regex::fixed(
      R"((?im)^[^\p{L}\p{N}\n]*(?:(?:english|original|official)\s+|re-?)?)" QUILLORA_CREDIT_WORDS
      R"(\b(?:\s*(?:&|\band\b|,|/)\s*[\p{L}-]+)*(?:\s*:|\s+by\b)[^.\n]{0,50}(?:\.|$))");
  static const Regex site = Regex::fixed(
      R"((?i)(?:www\.|http|@\w|\w\.(?:com|org|net)\b|addic7ed|opensubtitles|subscene|yifysubtitles|podnapisi))");
  return credit.search(text) || site.search(text);
}

// Most phrases need only begin a line, but "the end" must fill it: "The end." matches and "The end
// of the war" does not.
bool is_recap_line(std::string_view text) {
  static const Regex recap = Regex::fixed(
      R"((?im)^\s*(?:(?:previously\s+on|last\s+time\s+on|next\s+(?:time\s+)?on|coming\s+up\s+(?:next|on)|)"
      R"(coming\s+up\s*:|to\s+be\s+continued)\b|the\s+end\b[^\p{L}\p{N}\n]*$))");
  return recap.search(text);
}

bool is_promotion_line(std::string_view text) {
  static const Regex promotion = Regex::fixed(
      R"((?i)\b(?:watch\s+(?:more\s+)?(?:episodes?|videos?)\s+(?:at|on)\s+(?:our\b|www\.|)" QUILLORA_DOMAIN
      R"()|subscribe\s+(?:to\s+)?(?:our\s+)?channel|like\s+(?:and\s+)?subscribe|download\s+(?:our\s+)?app|)"
      R"(visit\s+(?:our\s+)?(?:website|site))\b)");
  return promotion.search(text);
}

// Anchored at both ends with only blanks and a few marks allowed around the phrase, so speech that
// merely quotes one is kept.
bool is_recogniser_filler(std::string_view text) {
  static const Regex filler = Regex::fixed(
      R"((?i)^[\s\-.\x{2026}]*(?:altyaz[ıi]\s*:?\s*m\.\s*k\.?|)"
      R"(subtitles\s+by\s+the\s+)" QUILLORA_DOMAIN R"(\s+community|)"
      R"(ondertiteld\s+door\s+de\s+)" QUILLORA_DOMAIN R"(\s+gemeenschap|)"
      R"(sous-titres\s+réalisés\s+par\s+la\s+communauté\s+d')" QUILLORA_DOMAIN R"(|)"
      R"(untertitel(?:ung)?\s+(?:im\s+auftrag\s+)?des\s+zdf(?:,?\s+\d{4})?|)"
      R"(sous-titrage\s+société\s+radio-canada)[\s.\x{2026}!]*$)");
  return filler.search(text);
}

// Runs are shortened, not removed: "Wait....." gives "Wait..." and "----" gives "--". Two hyphens
// are left on purpose of the turn rule: starts_turn rejects "--", whereas a single "-" would open
// a speaker's turn.
std::string normalize_punctuation_text(std::string_view text) {
  static const Regex double_quotes = Regex::fixed(R"([\x{201C}\x{201D}\x{201E}\x{201F}])");
  static const Regex single_quotes = Regex::fixed(R"([\x{2018}\x{2019}\x{201A}\x{201B}])");
  static const Regex dashes = Regex::fixed(R"(-{3,})");
  static const Regex dots = Regex::fixed(R"(\.{4,})");
  std::string out = double_quotes.replace_all(text, "\"");
  out = single_quotes.replace_all(out, "'");
  out = dashes.replace_all(out, "--");
  return dots.replace_all(out, "...");
}

std::string fix_ocr_confusions(std::string_view text) {
  std::string out = replace_literal(std::string(text), " l ", " I ");
  out = replace_literal(std::move(out), " l'", " I'");
  // At the start of the text there is no space in front for the patterns above to match.
  if (out.size() >= 2 && out[0] == 'l' && (out[1] == ' ' || out[1] == '\'')) out[0] = 'I';
  // Catches contractions that follow a line break or a quotation mark instead of a space.
  for (auto [from, to] : {std::pair{"l'm", "I'm"}, {"l've", "I've"}, {"l'll", "I'll"}, {"l'd", "I'd"}})
    out = replace_literal(std::move(out), from, to);
  return out;
}

// Decides line by line, so a shouted line changes while its neighbour stays as it is. The last
// piece is handled before the loop ends, which keeps a trailing line break.
std::string lowercase_caps_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Only a "\r" that belongs to a line break is dropped, so "\r\n" comes out as "\n".
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    if (is_all_caps_line(line))
      out += sentence_case(line);
    else
      out.append(line);
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    pos = nl + 1;
  }
  return out;
}

std::optional<CleanupCue> clean_cue_text(CleanupCue cue, const ProcessingOptions& o, ProcessingStats& stats) {
  std::string& text = cue.text;
  // A counter rises at most once per cue and pass, however many places changed; a null counter
  // marks a pass that is not counted. The pass reads text through a view, so its result is stored
  // only after it has returned.
  auto rewrite = [&](bool on, auto pass, std::uint64_t* counter, auto changed) {
    if (!on) return;
    std::string next = pass(text);
    if (counter && changed(text, next)) ++*counter;
    text = std::move(next);
  };
  auto length_changed = [](const std::string& a, const std::string& b) { return a.size() != b.size(); };
  auto shorter = [](const std::string& a, const std::string& b) { return b.size() < a.size(); };
  // A size check would miss some rewrites: "…" and "..." are both three bytes long, and
  // lower-casing ASCII keeps the length.
  auto differs = [](const std::string& a, const std::string& b) { return a != b; };
  // Returns true when the cue must go, so the caller has to leave the function itself.
  auto drop_if = [&](bool on, bool (*test)(std::string_view), std::uint64_t& counter) {
    if (!on || !test(text)) return false;
    ++counter;
    return true;
  };

  rewrite(o.remove_speaker_markers, strip_speaker_markers, &stats.removed_speaker_markers, length_changed);
  // Comes before the tests that spell out accented letters; the filler phrases with "é" would not
  // match broken text.
  rewrite(o.fix_encoding, repair_encoding, &stats.fixed_encoding, differs);
  // Tags go before the note test: "<i>[Music]</i>" passes is_metadata_line only once it is
  // "[Music]".
  rewrite(o.remove_html_tags, strip_html_tags, nullptr, differs);
  // Comes before strip_sdh, so a cue that is one whole note counts as metadata instead of being
  // emptied there.
  if (drop_if(o.remove_metadata, is_metadata_line, stats.removed_metadata)) return std::nullopt;
  rewrite(o.remove_sdh, strip_sdh, &stats.removed_sdh, shorter);
  // Needs notes gone from the front: "[sighs] MAN: Hi" becomes "MAN: Hi" in strip_sdh and only
  // then loses its label.
  rewrite(o.remove_speaker_labels, strip_speaker_labels, &stats.removed_speaker_labels, shorter);
  rewrite(o.remove_music_lyrics, strip_music, &stats.removed_music, shorter);
  // The first test that matches ends the work, so a cue that fits several kinds is counted under
  // one of them.
  if (drop_if(o.remove_credits, is_credit_line, stats.removed_credits)) return std::nullopt;
  if (drop_if(o.remove_narrative, is_recap_line, stats.removed_narrative)) return std::nullopt;
  if (drop_if(o.remove_ads, is_promotion_line, stats.removed_ads)) return std::nullopt;
  // Trimmed for the test alone, since the trimming pass runs later and may be switched off.
  if (o.remove_whisper_hallucinations && is_recogniser_filler(trim(text))) {
    ++stats.removed_hallucinations;
    return std::nullopt;
  }
  rewrite(o.normalize_punctuation, normalize_punctuation_text, nullptr, differs);
  rewrite(o.fix_ocr_errors, fix_ocr_confusions, nullptr, differs);
  rewrite(o.lowercase_all_caps, lowercase_caps_lines, &stats.lowercased_entries, differs);
  if (o.trim_whitespace) text = double_space().replace_all(trim(text), " ");
  // Comes last to catch text emptied by an earlier pass; such a cue may count both there and in
  // removed_empty.
  if (text.empty()) {
    ++stats.removed_empty;
    return std::nullopt;
  }
  return cue;
}

}  // namespace quillora::cleanup
