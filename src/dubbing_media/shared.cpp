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

Json media_progress_json(std::string_view project_dir, std::string_view status, std::optional<std::int32_t> percentage,
                         std::string_view message) {
  return progress_payload("project_dir", project_dir, status, percentage, message);
}

void emit_media_progress(const MediaProgressSink& sink, std::string_view status, std::optional<std::int32_t> percentage,
                         std::string_view message) {
  if (!sink.host) return;
  sink.host->emit_to_window(sink.window, kMediaProgressEvent, media_progress_json(sink.project_dir, status, percentage, message));
}

void emit_media_ending(const MediaProgressSink& sink, const Failure* failure, std::string_view done,
                       std::string_view cancelled_sentence) {
  if (!failure) {
    emit_media_progress(sink, "completed", 100, done);
  } else {
    emit_media_progress(sink, "error", std::nullopt, failure->cancelled() ? cancelled_sentence : std::string_view(failure->sentence));
  }
}

std::string media_job_key(const fs::path& project) { return "dubbing-media:" + project.string(); }

TempOutput temp_output_path(const fs::path& final_path) {
  const std::string name = "." + final_path.filename().string() + ".writing-" + next_run_stamp().text() + ".tmp";
  return TempOutput(final_path.parent_path() / name);
}

Status finish_temp_output(TempOutput& temp, const fs::path& final_path) {
  std::error_code error;
  fs::rename(temp.path(), final_path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temp.path(), ignored);
    temp.disarm();
    return fail(fmt::format("Could not save {}: {}", lossy_utf8(final_path.native()), error.message()));
  }
  temp.disarm();
  return {};
}

}  // namespace quillora
