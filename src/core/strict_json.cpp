#include "core/strict_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillora {

Result<Json> parse_json_strict(std::string_view text) { return parse_json_strict_to_depth(text, kMaxJsonDepth); }

Result<Json> parse_json_strict_to_depth(std::string_view text, int max_depth) {
  std::vector<std::set<std::string, std::less<>>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
          repeated = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  auto value = parse_json_watched(text, watch, max_depth);
  if (value && repeated) return fail(fmt::format("duplicate field `{}`", *repeated));
  return value;
}

}  // namespace quillora

namespace quillora {
namespace {

// A character iterator that remembers how far the parser has read, so that the events of a
// SAX walk can be given a place in the text.
class ReadingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReadingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  ReadingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  ReadingIterator operator++(int) {
    ReadingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ReadingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// The place of the byte before `end` (the last one read); line 1 column 0 before any byte.
JsonPlace place_before(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  JsonPlace place{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n' && i + 1 < end) {
      ++place.line;
      line_start = i + 1;
    }
  }
  place.column = end - line_start;
  return place;
}

bool is_number_character(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Walks a text with the parser's SAX events, keeping the path of the value being read.
// It finds the first repeated key, the end of the value at a given path, or the parser's
// own fault, each with the number of bytes read when it was seen.
class PlaceWalk final : public nlohmann::json_sax<Json> {
 public:
  explicit PlaceWalk(std::string_view text, std::optional<Json::json_pointer> target = std::nullopt)
      : text_(text), furthest_(text.data()), target_(std::move(target)) {}

  void run() {
    Json::sax_parse(ReadingIterator(text_.data(), &furthest_), ReadingIterator(text_.data() + text_.size(), &furthest_),
                    this);
  }

  std::optional<std::size_t> target_end;
  std::optional<std::string> repeated_key;
  Json::json_pointer repeated_in;
  std::size_t repeated_end = 0;
  std::optional<std::string> syntax_error;
  std::size_t syntax_end = 0;

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(true); }
  bool number_unsigned(number_unsigned_t) override { return scalar(true); }
  bool number_float(number_float_t, const string_t&) override { return scalar(true); }
  bool string(string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    frame.key = name;
    if (!frame.keys.insert(name).second && !repeated_key) {
      repeated_key = name;
      repeated_in = path_;
      repeated_end = read();
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: {what went wrong}"
    std::string_view what = error.what();
    std::size_t column = what.find(", column ");
    std::size_t colon = column == std::string_view::npos ? std::string_view::npos : what.find(": ", column);
    syntax_error = std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
    syntax_end = position;
    return false;
  }

 private:
  struct Frame {
    bool object = true;
    std::string key;
    std::size_t index = 0;
    std::set<std::string, std::less<>> keys;
  };

  std::size_t read() const { return static_cast<std::size_t>(furthest_ - text_.data()); }

  // The path of the value that starts or ends now inside the innermost container.
  Json::json_pointer child_path() const {
    Json::json_pointer child = path_;
    if (!frames_.empty()) child.push_back(frames_.back().object ? frames_.back().key : std::to_string(frames_.back().index));
    return child;
  }

  // A value inside an array moves the array to its next index once it ends.
  void next_in_parent() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }

  // Stops the walk once the target is found.
  bool ended(const Json::json_pointer& path, std::size_t end) {
    if (!target_ || path != *target_) return true;
    target_end = end;
    return false;
  }

  bool scalar(bool number) {
    std::size_t end = read();
    // The parser reads one character past a number to see where it ends.
    if (number && end > 0 && !is_number_character(text_[end - 1])) --end;
    bool go_on = ended(child_path(), end);
    next_in_parent();
    return go_on;
  }

  bool open(bool object) {
    if (!frames_.empty()) path_ = child_path();
    frames_.push_back(Frame{object, {}, 0, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    bool go_on = ended(path_, read());
    if (!frames_.empty()) {
      path_.pop_back();
      next_in_parent();
    }
    return go_on;
  }

  std::string_view text_;
  const char* furthest_;
  std::optional<Json::json_pointer> target_;
  Json::json_pointer path_;
  std::vector<Frame> frames_;
};

}  // namespace

std::string JsonFault::text() const {
  if (!place) return cause;
  return fmt::format("{} at line {} column {}", cause, place->line, place->column);
}

std::expected<Json, JsonFault> parse_json_strict_placed(std::string_view text) {
  // Too deep a text is refused by the linear bracket count alone: the walk below keeps the
  // path of every open container, which costs time in proportion to the depth at each level.
  if (auto past = json_nesting_past_limit(text)) {
    return std::unexpected(JsonFault{json_nesting_sentence(), place_before(text, *past), std::nullopt});
  }
  auto value = parse_json_strict(text);
  if (value) return std::move(*value);
  // Refused: walk the text again to learn where. A fault of the parser itself comes first,
  // as it does in parse_json_strict.
  PlaceWalk walk(text);
  walk.run();
  if (walk.syntax_error) return std::unexpected(JsonFault{*walk.syntax_error, place_before(text, walk.syntax_end), {}});
  if (walk.repeated_key) {
    return std::unexpected(JsonFault{fmt::format("duplicate field `{}`", *walk.repeated_key),
                                     place_before(text, walk.repeated_end), walk.repeated_in});
  }
  return std::unexpected(JsonFault{std::move(value.error()), std::nullopt, std::nullopt});
}

std::optional<JsonPlace> json_value_place(std::string_view text, const Json::json_pointer& at) {
  PlaceWalk walk(text, at);
  walk.run();
  if (!walk.target_end) return std::nullopt;
  return place_before(text, *walk.target_end);
}

}  // namespace quillora
