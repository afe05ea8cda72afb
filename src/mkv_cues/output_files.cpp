// The reader's output files, each written whole beside its final path and renamed into place
// (write_file_atomically): a device or pipe at the path is refused, a link written through.
#include <fmt/format.h>

#include "mkv_cues/writers.h"
#include "utils.h"

namespace quillora::mkv {

Status write_output_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = write_file_atomically(path, bytes); !written)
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
