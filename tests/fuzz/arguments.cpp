// The argument reader and the record readers, as the dispatcher uses them: a byte choosing a
// command, a byte choosing a record kind, then the call's arguments as JSON text.
#include "commands.h"
#include "core/arguments.h"
#include "core/command_table.h"
#include "fuzz_support.h"

using namespace quillora;

namespace {

constexpr int kRecordKinds = static_cast<int>(RecordKind::ExportSelection) + 1;

// A path that reached a command body holds no NUL: the system would end the name there.
void check_paths(const CommandSpec& spec, const Json& read) {
  for (const ArgSpec& arg : spec.args) {
    auto value = read.find(std::string(arg.key));
    if (value == read.end()) continue;
    bool path = arg.type.kind == ArgKind::Path;
    bool path_list = arg.type.kind == ArgKind::List && arg.type.element == ArgKind::Path;
    if (path && value->is_string() && value->get_ref<const std::string&>().find('\0') != std::string::npos)
      fuzz::broken("a path argument with a NUL was read");
    if (path_list && value->is_array()) {
      for (const Json& item : *value) {
        if (item.is_string() && item.get_ref<const std::string&>().find('\0') != std::string::npos)
          fuzz::broken("a path in a list argument with a NUL was read");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const RecordReaders records = make_record_readers();
  std::span<const CommandSpec> table = command_table();
  const CommandSpec& spec = table[data[0] % table.size()];
  auto kind = static_cast<RecordKind>(data[1] % kRecordKinds);
  auto args = parse_json(fuzz::as_text(data + 2, size - 2));
  if (!args) return 0;

  auto read = read_arguments(spec, *args, records);
  if (read) {
    check_paths(spec, *read);
  } else {
    (void)read.error().text();
  }
  auto record = records.read(kind, *args);
  if (!record) (void)record.error();
  (void)describe_json(*args);
  return 0;
}
