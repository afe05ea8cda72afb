#include "commands/records.h"

namespace quillora {

void add_shape_reader(RecordReaders& readers, RecordKind kind, Shape shape) {
  readers.add_reader(kind, [shape = std::move(shape)](const Json& value) { return read_record(*shape, value); });
}

}  // namespace quillora
