/*
 * Builds each line whole and writes it under one lock, so lines from different threads do not mix.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace quillora {

void log_line(std::string_view tag, std::string_view message) {
  static std::mutex mutex;
  std::string line;
  // Four covers the brackets, space and newline.
  line.reserve(tag.size() + message.size() + 4);
  line.append("[").append(tag).append("] ").append(message).append("\n");
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quillora
