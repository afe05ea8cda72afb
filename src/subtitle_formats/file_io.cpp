/*
 * Reads subtitle files whole, with kMaxTextFileBytes as the limit handed to the reader, and writes
 * text files; the UTF-8 variant refuses bytes that are not valid UTF-8 rather than repairing them.
 */
#include "subtitle_formats.h"

#include <sys/stat.h>

#include "core/file_read.h"
#include "core/text.h"
#include "utils.h"

namespace quillora::subtitle {

Result<std::string> read_file_bytes(const std::string& path) { return read_regular_file(path, kMaxTextFileBytes); }

Result<std::string> read_utf8_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Status write_text_file(const std::string& path, std::string_view text) { return write_file_atomically(path, text); }

}  // namespace quillora::subtitle
