// The reader of translation files: the strict JSON reader (a repeated key makes the file
// corrupt), then the four records, each fault named with its record and its place in the
// file so that whoever edits a file by hand can find it.
#include <fmt/format.h>

#include <deque>

#include "bible.h"
#include "core/arguments.h"
#include "core/file_read.h"
#include "core/strict_json.h"
#include "core/text.h"

namespace quillora {
namespace {

constexpr std::string_view kFileRecord = "BibleTranslationFile";
constexpr std::string_view kBookRecord = "BibleBook";
constexpr std::string_view kChapterRecord = "BibleChapter";
constexpr std::string_view kVerseRecord = "BibleVerse";

// Where a value lies, as a chain of steps from the top of the file; turned into a JSON
// pointer only when a fault is reported.
struct Trail {
  const Trail* parent = nullptr;
  std::string_view key;   // a member of an object, or
  std::size_t index = 0;  // an element of an array when key is empty

  Json::json_pointer pointer() const {
    std::deque<std::string> steps;
    for (const Trail* step = this; step != nullptr && step->parent != nullptr; step = step->parent) {
      steps.push_front(step->key.empty() ? std::to_string(step->index) : std::string(step->key));
    }
    Json::json_pointer at;
    for (const auto& step : steps) at.push_back(step);
    return at;
  }
};

// A refusal: what is wrong, in which record or field, and where.
struct Fault {
  std::string cause;
  std::string where;  // "struct BibleVerse", "field `verse` of struct BibleVerse", or empty
  Json::json_pointer at;
};

template <class T>
using Read = std::expected<T, Fault>;

// One record of the file: a JSON object whose listed keys are required.
class Record {
 public:
  Record(const Json& object, std::string_view name, const Trail& trail) : object_(object), name_(name), trail_(trail) {}

  Read<std::uint32_t> number(std::string_view key) const {
    auto member = field(key);
    if (!member) return std::unexpected(std::move(member.error()));
    auto read = read_value(ArgType{ArgKind::U32}, **member, no_records());
    if (!read) return refuse_field(key, std::move(read.error()));
    return read->get<std::uint32_t>();
  }

  Read<std::string> text(std::string_view key) const {
    auto member = field(key);
    if (!member) return std::unexpected(std::move(member.error()));
    auto read = read_value(ArgType{ArgKind::String}, **member, no_records());
    if (!read) return refuse_field(key, std::move(read.error()));
    return (*member)->get<std::string>();
  }

  // A list of records of the kind `element_name`, each read by read_one(record).
  template <class T, class ReadOne>
  Read<std::vector<T>> list(std::string_view key, std::string_view element_name, ReadOne read_one) const {
    auto member = field(key);
    if (!member) return std::unexpected(std::move(member.error()));
    const Json& items = **member;
    if (!items.is_array()) return refuse_field(key, fmt::format("invalid type: {}, expected a sequence", describe_json(items)));
    const Trail list_trail{&trail_, key};
    std::vector<T> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Trail item_trail{&list_trail, {}, i};
      if (!items[i].is_object()) {
        return std::unexpected(Fault{
            fmt::format("invalid type: {}, expected struct {}", describe_json(items[i]), element_name),
            fmt::format("field `{}` of struct {}", key, name_), item_trail.pointer()});
      }
      auto value = read_one(Record(items[i], element_name, item_trail));
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    return values;
  }

 private:
  static const RecordReaders& no_records() {
    static const RecordReaders none;
    return none;
  }

  Read<const Json*> field(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end()) {
      return std::unexpected(Fault{fmt::format("missing field `{}`", key), fmt::format("struct {}", name_), trail_.pointer()});
    }
    return &*found;
  }

  std::unexpected<Fault> refuse_field(std::string_view key, std::string cause) const {
    const Trail member{&trail_, key};
    return std::unexpected(Fault{std::move(cause), fmt::format("field `{}` of struct {}", key, name_), member.pointer()});
  }

  const Json& object_;
  std::string_view name_;
  const Trail& trail_;
};

Read<BibleVerse> read_verse(const Record& record) {
  auto verse = record.number("verse");
  if (!verse) return std::unexpected(std::move(verse.error()));
  auto text = record.text("text");
  if (!text) return std::unexpected(std::move(text.error()));
  return BibleVerse{*verse, std::move(*text)};
}

Read<BibleChapter> read_chapter(const Record& record) {
  auto number = record.number("chapter");
  if (!number) return std::unexpected(std::move(number.error()));
  auto verses = record.list<BibleVerse>("verses", kVerseRecord, read_verse);
  if (!verses) return std::unexpected(std::move(verses.error()));
  return BibleChapter{*number, std::move(*verses)};
}

Read<BibleBook> read_book(const Record& record) {
  auto id = record.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = record.text("name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto chapters = record.list<BibleChapter>("chapters", kChapterRecord, read_chapter);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  return BibleBook{std::move(*id), std::move(*name), std::move(*chapters)};
}

Read<BibleTranslation> read_translation(const Json& value) {
  const Trail top;
  if (!value.is_object()) {
    return std::unexpected(
        Fault{fmt::format("invalid type: {}, expected struct {}", describe_json(value), kFileRecord), {},
              Json::json_pointer()});
  }
  const Record record(value, kFileRecord, top);
  BibleTranslation translation;
  auto schema = record.number("schemaVersion");
  if (!schema) return std::unexpected(std::move(schema.error()));
  auto id = record.text("translationId");
  if (!id) return std::unexpected(std::move(id.error()));
  auto language = record.text("language");
  if (!language) return std::unexpected(std::move(language.error()));
  auto name = record.text("name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto books = record.list<BibleBook>("books", kBookRecord, read_book);
  if (!books) return std::unexpected(std::move(books.error()));
  translation.meta = {*schema, std::move(*id), std::move(*language), std::move(*name)};
  translation.books = std::move(*books);
  return translation;
}

// The record an object of the file belongs to, from its place: the file itself, then
// books/N, chapters/N and verses/N below it. An object inside an unlisted key belongs to
// the record that holds the key.
std::string_view record_at(Json::json_pointer at) {
  std::deque<std::string> steps;
  while (!at.empty()) {
    steps.push_front(at.back());
    at.pop_back();
  }
  constexpr std::pair<std::string_view, std::string_view> kLevels[] = {
      {"books", kBookRecord}, {"chapters", kChapterRecord}, {"verses", kVerseRecord}};
  std::string_view record = kFileRecord;
  for (const auto& [key, name] : kLevels) {
    if (steps.size() < 2 || steps[0] != key || !parse_integer<std::size_t>(steps[1])) break;
    record = name;
    steps.erase(steps.begin(), steps.begin() + 2);
  }
  return record;
}

std::string corrupt(std::string_view id, std::string_view reason) {
  return fmt::format("Bible translation '{}' is corrupt: {}", id, reason);
}

}  // namespace

Result<BibleTranslation> read_bible_translation_file(const std::filesystem::path& path, std::string_view id) {
  // Regular files of a bounded size only: a name that leads to a device or a pipe would
  // otherwise be read forever or never answer.
  auto bytes = read_regular_file(path);
  if (!bytes) return fail(fmt::format("Bible translation '{}' could not be read: {}", id, bytes.error()));
  if (!is_valid_utf8(*bytes)) {
    return fail(fmt::format("Bible translation '{}' could not be read: the file is not UTF-8 text", id));
  }
  auto json = parse_json_strict_placed(*bytes);
  if (!json) {
    const JsonFault& fault = json.error();
    if (!fault.object) return fail(corrupt(id, fault.text()));
    return fail(corrupt(id, fmt::format("struct {}: {}", record_at(*fault.object), fault.text())));
  }
  auto translation = read_translation(*json);
  if (!translation) {
    const Fault& fault = translation.error();
    JsonFault placed{fault.cause, json_value_place(*bytes, fault.at), std::nullopt};
    if (fault.where.empty()) return fail(corrupt(id, placed.text()));
    return fail(corrupt(id, fmt::format("{}: {}", fault.where, placed.text())));
  }
  return std::move(*translation);
}

}  // namespace quillora
