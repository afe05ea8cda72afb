#pragma once
// What a command body receives, typed from the command table. A body is bound by the
// command's name as a template argument and reads each argument by its key the same way:
//
//   bindings.bind<"cancel_transcribe">([](const auto& call) -> Result<Json> {
//     return Json(cancel_transcribe(call.state, arg<"video_path">(call)));
//   });
//
// The name and every key are looked up in the table while compiling, and an argument comes
// back as the C++ type of its table type (std::optional of it when the argument is
// optional), so a misspelt command or key, or a value used as the wrong type, does not
// compile. The dispatcher has read and checked the arguments before the body runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/command_table.h"
#include "core/json.h"

namespace quillora {

struct AppState;
class Host;

// What the dispatcher hands a body: the injected values and its read arguments ({key:
// value}, optional arguments that were not given are null). Bodies under src/commands read
// the arguments through Call below, never by their keys as text.
struct CommandInput {
  AppState& state;
  Host& host;
  const std::string& window;
  const Json& args;
};

// A command name or argument key as a template argument: bind<"transcribe_video">, arg<"model">.
template <std::size_t N>
struct TableName {
  char text[N]{};
  consteval TableName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace command_call_detail {

inline constexpr std::size_t kNoArgument = static_cast<std::size_t>(-1);
inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Used only to initialise constexpr values below, so they always run at compile time. Not
// consteval: clang 16 (the fuzz build) refuses a consteval call in a static member's initialiser.
// The row is found by index, not by address: GCC's UBSan instrumentation makes a comparison of
// a table row's address with nullptr not a constant expression.
constexpr std::size_t find_row(std::string_view name) {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    if (kCommandTable[i].name == name) return i;
  }
  return kNoRow;
}

constexpr std::size_t find_argument(const CommandSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    if (spec.args[i].key == key) return i;
  }
  return kNoArgument;
}

// The C++ type of a table type, as the argument reader leaves it (core/arguments.h).
template <ArgKind Kind, ArgKind Element>
struct Value;
template <ArgKind E> struct Value<ArgKind::String, E> { using type = std::string; };
template <ArgKind E> struct Value<ArgKind::Path, E> { using type = std::string; };
template <ArgKind E> struct Value<ArgKind::PreviewMode, E> { using type = std::string; };
template <ArgKind E> struct Value<ArgKind::Bool, E> { using type = bool; };
template <ArgKind E> struct Value<ArgKind::U32, E> { using type = std::uint32_t; };
template <ArgKind E> struct Value<ArgKind::U64, E> { using type = std::uint64_t; };
template <ArgKind E> struct Value<ArgKind::I32, E> { using type = std::int32_t; };
template <ArgKind E> struct Value<ArgKind::F64, E> { using type = double; };
template <ArgKind E> struct Value<ArgKind::F32, E> { using type = float; };
// A record arrives as the JSON object its owner's reader produced.
template <ArgKind E> struct Value<ArgKind::Record, E> { using type = Json; };
// A list of records is the JSON array of them; a list of plain values a vector.
template <> struct Value<ArgKind::List, ArgKind::Record> { using type = Json; };
template <ArgKind E> struct Value<ArgKind::List, E> { using type = std::vector<typename Value<E, E>::type>; };

}  // namespace command_call_detail

template <TableName Name>
class Call;

// The argument `Key` of a call: arg<"video_path">(call). The same as call.arg<Key>(),
// without the `template` keyword a generic body would need.
template <TableName Key, TableName Name>
decltype(auto) arg(const Call<Name>& call) {
  return call.template arg<Key>();
}

// One call of the command `Name`, as its body sees it.
template <TableName Name>
class Call {
 public:
  static constexpr std::size_t row_index = command_call_detail::find_row(Name.view());
  static_assert(row_index != command_call_detail::kNoRow,
                "no command of this name in the command table (core/command_rows.h)");
  static constexpr const CommandSpec* row =
      row_index == command_call_detail::kNoRow ? nullptr : &kCommandTable[row_index];

  explicit Call(const CommandInput& input)
      : state(input.state), host(input.host), window(input.window), args_(input.args) {}

  AppState& state;
  Host& host;
  const std::string& window;

  // The argument `Key` as its table type; std::optional of it for an optional argument. A
  // required record or list of records is the call's own JSON, not a copy of it (a list may
  // hold thousands of records); it lives as long as the call.
  template <TableName Key>
  decltype(auto) arg() const {
    constexpr std::size_t index = command_call_detail::find_argument(*row, Key.view());
    static_assert(index != command_call_detail::kNoArgument,
                  "this command has no argument of this key in the command table (core/command_rows.h)");
    constexpr ArgSpec spec = row->args[index];
    using T = typename command_call_detail::Value<spec.type.kind, spec.type.element>::type;
    auto found = args_.find(spec.key);
    if constexpr (spec.optional) {
      if (found == args_.end() || found->is_null()) return std::optional<T>();
      return std::optional<T>(found->template get<T>());
    } else if constexpr (std::is_same_v<T, Json>) {
      return static_cast<const Json&>(*found);
    } else {
      return found->template get<T>();
    }
  }

 private:
  const Json& args_;
};

}  // namespace quillora
