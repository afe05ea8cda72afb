// What is at a path, for the page: never an error, only "nothing readable there".
#include <sys/stat.h>

#include "workflow_files.h"

namespace quillora {
namespace {

std::uint64_t milliseconds_since_epoch(const timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000u + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000u;
}

}  // namespace

Json path_info_json(const PathInfo& info) {
  Json json = Json::object();
  json["exists"] = info.exists;
  json["is_file"] = info.is_file;
  json["is_directory"] = info.is_directory;
  json["size"] = info.size;
  json["modified"] = info.modified;
  return json;
}

PathInfo path_info(const std::string& path) {
  struct stat meta {};
  // A name with a NUL byte is no name the system can read (it would stop at that byte).
  if (path.empty() || path.find('\0') != std::string::npos || stat(path.c_str(), &meta) != 0) return {};
  PathInfo info;
  info.exists = true;
  info.is_file = S_ISREG(meta.st_mode);
  info.is_directory = S_ISDIR(meta.st_mode);
  info.size = info.is_directory ? 0 : static_cast<std::uint64_t>(meta.st_size);
  info.modified = milliseconds_since_epoch(meta.st_mtim);
  return info;
}

}  // namespace quillora
