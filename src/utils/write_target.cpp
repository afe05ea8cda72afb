/*
 * Finds the path a write to a destination would really land on, and what kind of file is there
 * now. Links are followed by hand, one per round, so that a link to a name that does not exist yet
 * still gives that name. An empty kind in the answer means nothing was found there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text.h"
#include "utils.h"

namespace quillora {
namespace fs = std::filesystem;
namespace {

// The system's own limit on links followed in one path lookup.
constexpr int kMaxLinks = 40;

Result<std::string> link_text(const fs::path& link) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return fail(system_error_text(errno));
    // readlink cuts a long target short without an error, so a completely filled buffer may hold
    // only part of it. A target of 256 bytes is therefore read again with room for 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::string_view file_kind_words(FileKind kind) {
  switch (kind) {
    case FileKind::Regular: return "a regular file";
    case FileKind::Folder: return "a folder";
    case FileKind::CharacterDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::Pipe: return "a named pipe";
    case FileKind::Socket: return "a socket";
    case FileKind::Other: break;
  }
  return "a special file";
}

// A symbolic link would come out as Other; write_target tests for links first.
FileKind file_kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

Result<WriteTarget> write_target(const fs::path& destination) {
  fs::path current = destination;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Nothing there: the name is free, or a folder on the way is a file (the writer's own
      // steps then report that).
      if (errno == ENOENT || errno == ENOTDIR) return WriteTarget{current, std::nullopt};
      return fail(system_error_text(errno));
    }
    // lstat looks at the link itself, where stat would follow it and fail on a dangling one.
    if (!S_ISLNK(info.st_mode)) return WriteTarget{current, file_kind_of(info.st_mode)};
    auto text = link_text(current);
    if (!text) return fail(text.error());
    fs::path next(*text);
    // A relative target counts from the folder that holds the link: /a/b pointing to c.txt leads
    // to /a/c.txt.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(system_error_text(ELOOP));
}

}  // namespace quillora
