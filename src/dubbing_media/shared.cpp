// What the media jobs share: their progress event, their job key and their temporary outputs.
#include <fmt/format.h>

#include <system_error>

#include "core/host.h"
#include "core/progress_payload.h"
#include "core/text.h"
#include "dubbing_media.h"
#include "embed.h"

namespace quillora {

namespace fs = std::filesystem;

ProgressEvents media_progress_events(Host* host, std::string window, std::string project_dir) {
  return ProgressEvents{host, std::move(window), kMediaProgressEvent, "project_dir", std::move(project_dir)};
}

// Both jobs pass the path that resolve_dubbing_project answered, not the request's own text.
std::string media_job_key(const fs::path& project) { return "dubbing-media:" + project.string(); }

// Staying in the final file's folder keeps the later rename within one file system.
TempOutput temp_output_path(const fs::path& final_path) {
  const std::string name = "." + final_path.filename().string() + ".writing-" + next_run_stamp().text() + ".tmp";
  return TempOutput(final_path.parent_path() / name);
}

Status finish_temp_output(TempOutput& temp, const fs::path& final_path) {
  std::error_code error;
  // Replaces a file already at the final path.
  fs::rename(temp.path(), final_path, error);
  if (error) {
    // A second error code keeps the rename's own error for the message below.
    std::error_code ignored;
    fs::remove(temp.path(), ignored);
    temp.disarm();
    return fail(fmt::format("Could not save {}: {}", lossy_utf8(final_path.native()), error.message()));
  }
  // The temporary name is gone after the rename, so there is nothing left to delete.
  temp.disarm();
  return {};
}

}  // namespace quillora
