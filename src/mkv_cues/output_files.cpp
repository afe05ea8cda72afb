// The reader's output files, written whole to their final paths.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "mkv_cues/writers.h"

namespace quillora::mkv {
namespace {

Status write_whole(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_error_text(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return ok();
}

}  // namespace

Status write_output_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = write_whole(path, bytes); !written)
    return fail(fmt::format("Failed to write {}: {}", path.string(), written.error()));
  return ok();
}

Status write_vobsub_files(const std::filesystem::path& sub_path, const VobSubFiles& files,
                          const std::atomic<bool>* stop) {
  auto stopped = [&] { return stop && stop->load(); };
  std::filesystem::path idx_path = sub_path;
  idx_path.replace_extension("idx");
  if (stopped()) return fail("stopped");
  if (auto written = write_output_file(idx_path, files.idx); !written) return written;
  if (stopped()) return fail("stopped");
  return write_output_file(sub_path, files.sub);
}

}  // namespace quillora::mkv
