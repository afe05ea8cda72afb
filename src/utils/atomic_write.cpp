/*
 * Replaces a file by writing a hidden sibling, syncing it, closing it and renaming it over the
 * resolved target, in that order, so an error at any of these steps leaves the old content in
 * place. A guard object owns the descriptor and the temporary name until the rename has succeeded.
 * The name carries the process id and a counter, and two cleanups parse it back: one runs after a
 * successful write and asks whether the writing process still exists, the other sweeps a folder by
 * modification time.
 */
#include "utils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Shared by all threads, so two writes of the same destination at once get different temporary
// names; it restarts at 0 in each process, which is why the name holds the process id too.
std::atomic<std::uint64_t> g_write_counter{0};

// Closes the descriptor and removes the temporary file unless released after the rename.
class PendingTempFile {
 public:
  PendingTempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PendingTempFile() {
    close_fd();
    if (!renamed_) ::unlink(path_.c_str());
  }
  PendingTempFile(const PendingTempFile&) = delete;
  PendingTempFile& operator=(const PendingTempFile&) = delete;

  int fd() const { return fd_; }
  // Closes the file; the error of close() when it reports one.
  int close_fd() {
    // The descriptor is forgotten even when close() fails, so the destructor cannot close a number
    // that another thread has since been given.
    if (fd_ < 0) return 0;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void mark_renamed() { renamed_ = true; }

 private:
  fs::path path_;
  int fd_;
  bool renamed_ = false;
};

int fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

fs::path atomic_write_temp_path(const fs::path& destination) {
  std::string name = destination.filename().string();
  // A name that is not valid UTF-8 becomes "file"; remove_dead_writers_temps skips such targets,
  // so only the folder sweep collects their leftovers.
  if (name.empty() || !is_valid_utf8(name)) name = "file";
  std::uint64_t counter = g_write_counter.fetch_add(1);
  // Staying in the destination's folder keeps the later rename within one file system. For
  // "notes.txt", process 4321 and counter 7 the name is ".notes.txt.4321-7.tmp".
  return destination.parent_path() / fmt::format(".{}.{}-{}.tmp", name, ::getpid(), counter);
}

namespace {
// The process id and counter of ".{name}.{pid}-{counter}.tmp", the name atomic_write_temp_path
// gives; none for any other name.
struct TempName {
  // Both views point into the text given to read_temp_name, which must outlive them.
  std::string_view name;
  std::string_view pid;
};
std::optional<TempName> read_temp_name(std::string_view file) {
  // The length test also keeps size() - 5 from wrapping: ".tmp" alone passes the other two tests.
  if (file.size() < 8 || !file.starts_with('.') || !file.ends_with(".tmp")) return std::nullopt;
  std::string_view stem = file.substr(1, file.size() - 5);  // "{name}.{pid}-{counter}"
  // The last dot is the separator because the name may hold dots itself: "notes.txt.4321-7" splits
  // into "notes.txt" and "4321-7".
  auto dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view numbers = stem.substr(dot + 1);
  auto dash = numbers.find('-');
  auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1)))
    return std::nullopt;
  return TempName{stem.substr(0, dot), numbers.substr(0, dash)};
}

bool process_is_gone(std::string_view pid_text) {
  auto pid = parse_integer<pid_t>(pid_text);
  if (!pid || *pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for existence. Only ESRCH counts as gone; EPERM means
  // the process runs under another user, so its file stays.
  return *pid != ::getpid() && ::kill(*pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of `target` that writes of processes no longer running left beside it.
void remove_dead_writers_temps(const fs::path& target) {
  const std::string name = target.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return;
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    std::string file = it->path().filename().string();
    auto temp = read_temp_name(file);
    if (!temp || temp->name != name || !process_is_gone(temp->pid)) continue;
    std::error_code ignored;
    // symlink_status does not follow links, so a link bearing a matching name is left alone.
    if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
  }
}
}  // namespace

std::error_code write_whole_chunk(int fd, std::string_view chunk) {
  while (!chunk.empty()) {
    ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::system_category()};
    // write() may take only part of the bytes; the loop goes on with the rest.
    chunk.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::size_t sweep_stale_atomic_temps(const fs::path& folder, fs::file_time_type started) {
  std::error_code error;
  std::size_t removed = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (!read_temp_name(path.filename().string()) || !it->is_regular_file(error)) continue;
    std::error_code time_error;
    auto changed = fs::last_write_time(path, time_error);
    // A file whose time cannot be read is kept, as is one changed exactly at `started`.
    if (time_error || changed >= started) continue;
    if (fs::remove(path, time_error)) ++removed;
  }
  return removed;
}

Status write_file_atomically(const fs::path& destination, std::string_view bytes, const ChunkWriter& writer) {
  auto target = write_target(destination);
  if (!target) return fail(target.error());
  if (target->existing == FileKind::Folder) return fail(system_error_text(EISDIR));
  if (target->existing && *target->existing != FileKind::Regular) return fail("not a regular file");
  // Built from the resolved target, not from `destination`, so the rename replaces the file a link
  // leads to and not the link.
  fs::path temp = atomic_write_temp_path(target->path);
  // Created exclusively: a file or link planted under the temporary name is never written through.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  PendingTempFile pending(temp, fd);

  if (auto error = writer(pending.fd(), bytes)) return fail(system_error_text(error.value()));
  if (int error = fsync_retrying(pending.fd())) return fail(system_error_text(error));
  // Closed before the rename because close() can still report a failed write, and the old file
  // must survive that.
  if (int error = pending.close_fd()) return fail(system_error_text(error));
  if (::rename(temp.c_str(), target->path.c_str()) != 0) return fail(system_error_text(errno));
  pending.mark_renamed();
  // The new file is already in place, so trouble during this cleanup does not change the answer.
  remove_dead_writers_temps(target->path);
  return ok();
}

}  // namespace quillora
