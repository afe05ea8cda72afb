// ASS and SSA scripts: the Dialogue lines of the [Events] section, read by its Format line.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "subtitle_formats/reader_detail.h"

namespace quillora::subtitle::detail {
namespace {

// Used when a script has no Format line before its first Dialogue line.
const std::vector<std::string> kDefaultEventFormat = {
    "layer", "start", "end", "style", "name", "marginl", "marginr", "marginv", "effect", "text"};

std::vector<std::string> read_format(std::string_view fields) {
  std::vector<std::string> names;
  for (std::string_view name : split_trimmed(fields, ',')) names.push_back(to_lower_ascii(name));
  return names;
}

struct FieldIndexes {
  std::size_t start, end, text;
  std::optional<std::size_t> effect;
};

std::optional<FieldIndexes> find_fields(const std::vector<std::string>& format) {
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::find(format.begin(), format.end(), name);
    if (it == format.end()) return std::nullopt;
    return static_cast<std::size_t>(it - format.begin());
  };
  auto start = find("start"), end = find("end"), text = find("text");
  if (!start || !end || !text) return std::nullopt;
  return FieldIndexes{*start, *end, *text, find("effect")};
}

// The values of a Dialogue line: as many as the format has, the last taking every comma
// left. Fills fields (its storage is reused line after line); false when there are fewer.
bool split_fields(std::string_view values, std::size_t count, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t begin = 0;
  while (fields.size() + 1 < count) {
    std::size_t comma = values.find(',', begin);
    if (comma == std::string_view::npos) return false;
    fields.push_back(values.substr(begin, comma - begin));
    begin = comma + 1;
  }
  fields.push_back(values.substr(begin));
  return true;
}

std::string_view after_colon(std::string_view line) { return line.substr(line.find(':') + 1); }

}  // namespace

Result<SubtitleDocument> parse_ass(Lines lines, std::optional<DocumentKind> kind) {
  std::string section;
  bool script_info = false, events_section = false, v4_plus = false;
  std::vector<std::string> format = kDefaultEventFormat;
  std::optional<FieldIndexes> indexes = find_fields(format);
  SubtitleDocument document;
  std::vector<std::string_view> fields;
  // A line that cannot be read is left out with its reason; the others are read.
  auto skip = [&](std::string reason) { document.skipped.push_back(std::move(reason)); };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = to_lower_ascii(line);
      script_info |= section == "[script info]";
      events_section |= section == "[events]";
      v4_plus |= section == "[v4+ styles]";
      continue;
    }
    if (section == "[script info]") {
      if (starts_with_ci(line, "ScriptType:") &&
          to_lower_ascii(trim(after_colon(line))).find("v4.00+") != std::string::npos)
        v4_plus = true;
      continue;
    }
    if (section != "[events]") continue;
    if (starts_with_ci(line, "Format:")) {
      format = read_format(after_colon(line));
      indexes = find_fields(format);
      if (!indexes) skip(fmt::format("line {}: the Format line has no Start, End or Text field", i + 1));
      continue;
    }
    if (!starts_with_ci(line, "Dialogue:")) continue;  // Comment, Picture, Sound, Movie, Command
    if (!indexes) continue;  // under a Format line that was already noted as unreadable

    // The text keeps its trailing white space: take the line untrimmed at the end.
    std::string_view raw = trim_start(lines[i]);
    if (!split_fields(trim_start(after_colon(raw)), format.size(), fields)) {
      skip(fmt::format("line {}: the Dialogue line has fewer fields than its Format line", i + 1));
      continue;
    }
    auto start = parse_clock(fields[indexes->start]);
    auto end = parse_clock(fields[indexes->end]);
    if (!start) {
      skip(fmt::format("line {}: invalid start time \"{}\"", i + 1, trim(fields[indexes->start])));
      continue;
    }
    if (!end) {
      skip(fmt::format("line {}: invalid end time \"{}\"", i + 1, trim(fields[indexes->end])));
      continue;
    }
    SubtitleEvent event{*start, *end, std::string(fields[indexes->text]), {}};
    if (indexes->effect) event.effect = std::string(trim(fields[*indexes->effect]));
    document.events.push_back(std::move(event));
  }

  if (!script_info && !events_section) return fail("no [Script Info] or [Events] section found");
  document.kind = kind.value_or(v4_plus ? DocumentKind::Ass : DocumentKind::Ssa);
  return document;
}

}  // namespace quillora::subtitle::detail
