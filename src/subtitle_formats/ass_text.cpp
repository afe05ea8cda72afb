/*
 * Turns the text of ASS events into SRT text in separate passes, and tells drawings and effect
 * lines from spoken text. ass_text_to_srt goes first: it writes HTML-like tags in front of each
 * override block but keeps the block. strip_ass_overrides then deletes the blocks; run earlier, it
 * would take the styling with it. close_unclosed_tags ends whatever is still open, and
 * remove_formatting_tags gives the bare text, which shows whether anything is left to display. No
 * state outlives a call: the list of open tags belongs to a TagWriter made for one text.
 */
#include "subtitle_formats/ass_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/text.h"

namespace quillora::subtitle {
namespace {

bool is_word_char(char c) {
  // The cast is needed because isalnum is undefined for negative values, which bytes of non-ASCII
  // text can have where char is signed.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The search string must not be empty, or the search would hit the same place forever.
// Replacements go to a separate string and are not searched again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  while (true) {
    std::size_t hit = text.find(from, begin);
    if (hit == std::string::npos) break;
    out.append(text, begin, hit - begin);
    out.append(to);
    begin = hit + from.size();
  }
  out.append(text, begin);
  return out;
}

// One HTML-like formatting tag: "<" "/"? (font|i|b|u) followed by a non-word character,
// anything but ">", then ">". Names are compared without case.
struct FormattingTag {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past ">"
  bool closing = false;
  std::string name;     // lower case
};

// The position must be that of a "<". For "</i>" at 0 the name starts at 2, ">" is found at 3 and
// the tag's end is 4.
std::optional<FormattingTag> match_formatting_tag_at(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  bool closing = i < text.size() && text[i] == '/';
  if (closing) ++i;
  for (std::string_view name : {"font", "i", "b", "u"}) {
    // The start of the name is at most text.size(), since a "<" or "/" stands just before it, so
    // this unsigned subtraction cannot wrap.
    if (text.size() - i < name.size()) continue;
    if (to_lower_ascii(text.substr(i, name.size())) != name) continue;
    std::size_t after = i + name.size();
    // Keeps longer names apart: "<br>" is not a b tag, because "r" follows the "b".
    if (after < text.size() && is_word_char(text[after])) continue;
    std::size_t close = text.find('>', after);
    if (close == std::string_view::npos) return std::nullopt;
    return FormattingTag{at, close + 1, closing, std::string(name)};
  }
  return std::nullopt;
}

std::vector<FormattingTag> formatting_tags(std::string_view text) {
  std::vector<FormattingTag> tags;
  std::size_t at = text.find('<');
  while (at != std::string_view::npos) {
    if (auto tag = match_formatting_tag_at(text, at)) {
      tags.push_back(*tag);
      at = text.find('<', tag->end);
    } else {
      // Resumes one character on, not after a ">", so that the tag in "<<i>" is still found.
      at = text.find('<', at + 1);
    }
  }
  return tags;
}

// "fx" as a whole word, in any case.
bool has_fx_word(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "FX" and "Fx" match as
    // well.
    if ((text[i] | 0x20) != 'f' || (text[i + 1] | 0x20) != 'x') continue;
    bool left = i == 0 || !is_word_char(text[i - 1]);
    bool right = i + 2 == text.size() || !is_word_char(text[i + 2]);
    if (left && right) return true;
  }
  return false;
}

// Only the digits 1 to 9 count: \p0 ends drawing mode, and \pos has a letter after the "p".
bool has_drawing_command(std::string_view text) {
  for (std::size_t i = text.find("\\p"); i != std::string_view::npos; i = text.find("\\p", i + 1))
    if (i + 2 < text.size() && text[i + 2] >= '1' && text[i + 2] <= '9') return true;
  return false;
}

// --- ASS override tags to HTML-like tags ---

// The tags of one override block ("\i1\pos(1,2)" gives "i1" and "pos(1,2)"); backslashes
// inside parentheses (\t animations, clips) do not start a tag.
std::vector<std::string_view> override_tags(std::string_view block) {
  std::vector<std::string_view> tags;
  int depth = 0;
  std::size_t begin = std::string_view::npos;
  for (std::size_t i = 0; i < block.size(); ++i) {
    char c = block[i];
    if (c == '(') ++depth;
    // A stray ")" must not push the depth below zero, or no later backslash would start a tag.
    if (c == ')' && depth > 0) --depth;
    // Anything before the first backslash is dropped as a comment. "\t(0,500,\fs20)\b1" gives
    // "t(0,500,\fs20)" and "b1", while an unclosed "(" keeps the rest of the block in one tag.
    if (c == '\\' && depth == 0) {
      if (begin != std::string_view::npos) tags.push_back(trim(block.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  if (begin != std::string_view::npos) tags.push_back(trim(block.substr(begin)));
  return tags;
}

bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "&HBBGGRR&" (an alpha byte before BB may be present) to "#rrggbb".
std::optional<std::string> html_colour(std::string_view value) {
  std::string hex;
  for (char c : value)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::tolower(c)));
    else if (c != '&' && c != 'H' && c != 'h') return std::nullopt;
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  // Scripts may leave out leading zeros: "&HFF&" is padded to 000000ff and becomes "#ff0000",
  // which is red.
  hex.insert(0, 8 - hex.size(), '0');
  return "#" + hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2);
}

// \b, \i and \u with a number: whether the style turns on. \b also takes a weight,
// bold from 700.
std::optional<bool> toggle_state(std::string_view tag) {
  // Requiring digits after the first letter keeps \bord2 and \be1 from being taken for bold.
  if (tag.size() < 2 || !digits_only(tag.substr(1))) return std::nullopt;
  std::string_view value = tag.substr(1);
  switch (tag[0]) {
    // Comparing as text is sound here because both sides have three digits. So 700 is bold and 400
    // is not, while a longer number counts as bold without a comparison.
    case 'b': return value == "1" || value.size() > 3 || (value.size() == 3 && value >= "700");
    case 'i':
    case 'u': return value != "0";
    default: return std::nullopt;
  }
}

// The value of a primary-colour tag (\c&H...& or \1c&H...&); empty for a reset.
std::optional<std::string_view> colour_value(std::string_view tag) {
  if (tag.starts_with("1c")) return tag.substr(2);
  // \clip also starts with "c", so the letter counts only when it stands alone or "&" or "H"
  // follows.
  if (tag == "c" || tag.starts_with("c&") || tag.starts_with("cH") || tag.starts_with("ch"))
    return tag.substr(1);
  return std::nullopt;
}

// Appends to the caller's string, which must outlive the writer. Each name is in open_ at most
// once, in the order of opening.
class TagWriter {
 public:
  explicit TagWriter(std::string& out) : out_(out) {}

  // Tags are tried as a toggle, then a colour, then a reset; the rest, such as \pos, write
  // nothing.
  void apply(std::string_view tag) {
    if (auto on = toggle_state(tag)) {
      std::string name(1, tag[0]);
      if (*on)
        open(name, "<" + name + ">");
      else
        close(name);
    } else if (auto colour = colour_value(tag)) {
      // The old colour has to close first, since open ignores a name that is already open and the
      // new colour would be lost. A reset or an unreadable value only closes.
      close("font");
      if (auto html = html_colour(*colour)) open("font", "<font color=\"" + *html + "\">");
    } else if (tag.starts_with("r") && !tag.starts_with("rnd")) {  // \r or \rStyle resets
      while (!open_.empty()) close(std::string(open_.back()));
    }
  }

 private:
  void open(const std::string& name, const std::string& html) {
    if (std::find(open_.begin(), open_.end(), name) != open_.end()) return;
    open_.push_back(name);
    out_.append(html);
  }
  void close(const std::string& name) {
    auto it = std::find(open_.begin(), open_.end(), name);
    // An \i0 with no italics on writes nothing, so no stray closing tag appears.
    if (it == open_.end()) return;
    out_.append("</" + name + ">");
    open_.erase(it);
  }

  std::string& out_;
  std::vector<std::string> open_;
};

}  // namespace

// "{\i1}Hi{\i0}" becomes "<i>{\i1}Hi</i>{\i0}", and stripping the blocks leaves "<i>Hi</i>".
// Styles still on at the end stay open here.
std::string ass_text_to_srt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  TagWriter tags(out);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '{') {
      std::size_t close = text.find('}', i);
      if (close == std::string_view::npos) {
        // A "{" without "}" is ordinary text, and strip_ass_overrides keeps it too.
        out.append(text.substr(i));
        break;
      }
      std::string_view block = text.substr(i, close + 1 - i);
      for (std::string_view tag : override_tags(block.substr(1, block.size() - 2))) tags.apply(tag);
      out.append(block);  // the block itself goes later, with every other override
      i = close + 1;
    } else if (text.substr(i, 2) == "\\N") {
      out.push_back('\n');
      i += 2;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string strip_ass_overrides(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      // Copies from i, not from the brace, because the text before the brace has not been written
      // yet.
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    i = close + 1;
  }
  out = replace_all(std::move(out), "\\N", "\n");
  out = replace_all(std::move(out), "\\n", "\n");
  return replace_all(std::move(out), "\\h", " ");
}

std::string close_unclosed_tags(std::string_view text) {
  std::vector<std::string> stack;
  for (const FormattingTag& tag : formatting_tags(text)) {
    if (!tag.closing) {
      stack.push_back(tag.name);
      continue;
    }
    auto it = std::find(stack.rbegin(), stack.rend(), tag.name);
    // Removes the latest open tag of that name. A reverse iterator's base lies one element further
    // on, hence the step with next. For "<i><b>x</b>" this drops b and leaves "</i>" to append; a
    // closing tag with no partner changes nothing.
    if (it != stack.rend()) stack.erase(std::next(it).base());
  }
  std::string out(text);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) out.append("</" + *it + ">");
  return out;
}

// The tags come in text order and do not overlap, so copying the gaps between them is enough.
std::string remove_formatting_tags(std::string_view text) {
  std::string out;
  std::size_t begin = 0;
  for (const FormattingTag& tag : formatting_tags(text)) {
    out.append(text.substr(begin, tag.begin - begin));
    begin = tag.end;
  }
  out.append(text.substr(begin));
  return out;
}

bool is_ass_drawing(const SubtitleEvent& event) {
  return has_drawing_command(event.text) || (!event.effect.empty() && has_fx_word(event.effect));
}

}  // namespace quillora::subtitle
