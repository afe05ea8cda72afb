/*
 * Answers the page's file calls by looking up the service name in one table and running the
 * handler found there. Each handler first passes its path arguments through PathAccess and works
 * only with the path that comes back. Reading and writing contents go through read_whole and
 * write_whole, which the text and base64 variants share. Failures come back as Result values, and
 * no state is kept between calls.
 */
#include "platform/file_service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <fmt/format.h>

#include "core/text.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

std::string os_error(int number) { return fmt::format("{} (os error {})", system_error_text(number), number); }
// Only the number is used; on this platform the file-system library's errors carry errno values.
std::string os_error(const std::error_code& error) { return os_error(error.value()); }

Result<std::string> text_arg(const Json& args, std::string_view key) {
  auto value = json_string(args, key);
  if (!value) return fail(fmt::format("The argument {} must be text.", key));
  return *value;
}

Result<fs::path> path_arg(const Json& args, std::string_view key, const PathAccess& access) {
  auto text = text_arg(args, key);
  if (!text) return fail(text.error());
  return access.check(*text);
}

// The entry itself, for removing and renaming: a link is removed or moved, never its target.
Result<fs::path> entry_arg(const Json& args, std::string_view key, const PathAccess& access) {
  auto text = text_arg(args, key);
  if (!text) return fail(text.error());
  return access.check_entry(*text);
}

bool recursive_arg(const Json& args) { return json_bool(args, "recursive").value_or(false); }

std::string not_a_file(const fs::path& path) { return fmt::format("{} is not a regular file.", path.string()); }

// The paths come resolved from PathAccess; O_NOFOLLOW refuses a link put in their place
// since the check. O_NONBLOCK keeps a named pipe from holding the call until a peer opens
// it (it has no effect on regular files); only regular files are read and written.
Result<std::string> read_whole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(os_error(errno));
  // Zeroed so that a failing fstat leaves a mode that matches no file type; the S_ISREG test below
  // then refuses the descriptor.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Opening a folder read-only succeeds, so the system's usual error for it is supplied here.
    return fail(os_error(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(not_a_file(path));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail(os_error(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status write_whole(const fs::path& path, std::string_view bytes) {
  // Opening already empties an existing regular file, so callers must have checked all their
  // arguments by now. A new file gets mode 0644 less the umask. A named pipe without a reader
  // fails here at once instead of waiting.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return fail(os_error(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(not_a_file(path));
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(os_error(error));
    }
    // One write may take fewer bytes than offered: if 65536 of 100000 are taken, the remaining
    // 34464 go into the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) return fail(os_error(errno));
  return ok();
}

std::string to_base64(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

Result<std::string> from_base64(const std::string& text) {
  // g_base64_decode skips characters outside the alphabet without reporting them, so they are
  // looked for beforehand. Spaces and line breaks are allowed and skipped in decoding.
  bool valid = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=' || std::isspace(c);
  });
  if (!valid) return fail("The bytes to write are not valid base64.");
  gsize length = 0;
  guchar* decoded = g_base64_decode(text.c_str(), &length);
  // Built with the explicit length because the decoded data may contain zero bytes.
  std::string bytes(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return bytes;
}

using Handler = std::function<Result<Json>(const Json&, const PathAccess&)>;

Result<Json> read_text(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  auto bytes = read_whole(*path);
  if (!bytes) return fail(bytes.error());
  return Json(lossy_utf8(*bytes));
}

Result<Json> read_bytes(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  auto bytes = read_whole(*path);
  if (!bytes) return fail(bytes.error());
  // Base64 carries the bytes unchanged, whereas read_text passes them through lossy_utf8.
  return Json(to_base64(*bytes));
}

Result<Json> write_text(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  auto contents = text_arg(args, "contents");
  if (!contents) return fail(contents.error());
  auto written = write_whole(*path, *contents);
  if (!written) return fail(written.error());
  return Json();
}

Result<Json> write_bytes(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  auto text = text_arg(args, "base64");
  if (!text) return fail(text.error());
  // Decoded before write_whole opens the file, so that refused base64 leaves the old contents in
  // place.
  auto bytes = from_base64(*text);
  if (!bytes) return fail(bytes.error());
  auto written = write_whole(*path, *bytes);
  if (!written) return fail(written.error());
  return Json();
}

Result<Json> exists(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  std::error_code error;
  bool found = fs::exists(*path, error);
  // A lookup that fails answers false, while a path refused by PathAccess is an error.
  return Json(found && !error);
}

Result<Json> make_dir(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  std::error_code error;
  // The recursive form also creates missing parents and succeeds if the folder already exists; the
  // plain form fails in both cases. Something other than a folder at the path gives EEXIST either
  // way.
  if (recursive_arg(args)) {
    if (fs::exists(*path, error) && !fs::is_directory(*path, error)) return fail(os_error(EEXIST));
    fs::create_directories(*path, error);
  } else if (::mkdir(path->c_str(), 0755) != 0) {
    return fail(os_error(errno));
  }
  if (error) return fail(os_error(error));
  return Json();
}

Result<Json> rename_path(const Json& args, const PathAccess& access) {
  auto from = entry_arg(args, "from", access);
  if (!from) return fail(from.error());
  auto to = entry_arg(args, "to", access);
  if (!to) return fail(to.error());
  if (access.is_scope_root(*from)) return fail(fmt::format("The folder {} cannot be moved.", from->string()));
  // Replaces an existing file at the target without asking, and fails when the two paths lie on
  // different file systems.
  if (::rename(from->c_str(), to->c_str()) != 0) return fail(os_error(errno));
  return Json();
}

Result<Json> remove_path(const Json& args, const PathAccess& access) {
  auto path = entry_arg(args, "path", access);
  if (!path) return fail(path.error());
  // Removing a whole scope folder (the home folder ...) is never what the page means.
  if (access.is_scope_root(*path)) return fail(fmt::format("The folder {} cannot be removed.", path->string()));
  std::error_code error;
  // Does not follow links, so a link to a folder is not taken for a folder and goes to unlink
  // below, which leaves the target alone.
  auto status = fs::symlink_status(*path, error);
  if (error) return fail(os_error(error));
  if (fs::is_directory(status)) {
    if (recursive_arg(args)) {
      fs::remove_all(*path, error);
    } else if (::rmdir(path->c_str()) != 0) {
      return fail(os_error(errno));
    }
  } else if (::unlink(path->c_str()) != 0) {
    return fail(os_error(errno));
  }
  // Reports a failure of remove_all, which may already have deleted part of the tree.
  if (error) return fail(os_error(error));
  return Json();
}

Result<Json> read_dir(const Json& args, const PathAccess& access) {
  auto path = path_arg(args, "path", access);
  if (!path) return fail(path.error());
  std::error_code error;
  fs::directory_iterator it(*path, error);
  if (error) return fail(os_error(error));
  std::vector<std::pair<std::string, Json>> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(os_error(error));
    // An entry that cannot be examined is still listed, with both flags false. The flags follow
    // links: a link to a folder counts as a folder, and a dangling link as neither.
    std::error_code kind_error;
    bool is_dir = it->is_directory(kind_error);
    bool is_file = it->is_regular_file(kind_error);
    std::string name = lossy_utf8(it->path().filename().string());
    entries.emplace_back(name, Json{{"name", name}, {"isDirectory", is_dir}, {"isFile", is_file}});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is caught here rather than returning a partial list.
  if (error) return fail(os_error(error));
  // The system gives entries in no fixed order; this sorts by byte value, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json list = Json::array();
  for (auto& entry : entries) list.push_back(std::move(entry.second));
  return list;
}

// The single list of services: is_file_service and run_file_service both consult it, so an entry
// added here is known to both. std::less<> lets a string_view be looked up without building a
// string.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table{
      {"host:fs.readText", read_text},   {"host:fs.writeText", write_text},
      {"host:fs.readBytes", read_bytes}, {"host:fs.writeBytes", write_bytes},
      {"host:fs.exists", exists},        {"host:fs.mkdir", make_dir},
      {"host:fs.rename", rename_path},   {"host:fs.remove", remove_path},
      {"host:fs.readDir", read_dir},
  };
  return table;
}

}  // namespace

bool is_file_service(std::string_view name) { return handlers().contains(name); }

Result<Json> run_file_service(std::string_view name, const Json& args, const PathAccess& access) {
  auto it = handlers().find(name);
  if (it == handlers().end()) return fail(fmt::format("The page service {} is not available in this build.", name));
  // Checked once here so that the handlers can rely on receiving an object.
  if (!args.is_object()) return fail("The arguments must be an object.");
  return it->second(args, access);
}

}  // namespace quillora
