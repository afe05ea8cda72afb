// Where an embedding run writes: the plan, free names, the temporary output and its shape.
#include <fmt/format.h>

#include <array>

#include "core/text.h"
#include "embed.h"
#include "embed/path_parts.h"
#include "subtitles.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

struct ContainerRow {
  std::string_view extension;
  EmbedContainer container;
};

// embed_container_for_extension compares a lower-cased extension with these keys, so a new row
// must be in lower case and carry no dot.
constexpr std::array<ContainerRow, 6> kContainers = {{
    {"mkv", EmbedContainer::Matroska},
    {"mk3d", EmbedContainer::Matroska},
    {"webm", EmbedContainer::Webm},
    {"mp4", EmbedContainer::Mp4},
    {"m4v", EmbedContainer::Mp4},
    {"mov", EmbedContainer::Mov},
}};

}  // namespace

// Takes the extension without its dot. "MKV" is lowered to "mkv" and gives Matroska; "" or "avi"
// matches no row and gives none.
std::optional<EmbedContainer> embed_container_for_extension(std::string_view extension) {
  const std::string lower = to_lower_ascii(extension);
  for (const ContainerRow& row : kContainers) {
    if (row.extension == lower) return row.container;
  }
  return std::nullopt;
}

std::string_view embed_muxer_name(EmbedContainer container) {
  switch (container) {
    case EmbedContainer::Matroska: return "matroska";
    case EmbedContainer::Webm: return "webm";
    case EmbedContainer::Mp4: return "mp4";
    case EmbedContainer::Mov: return "mov";
  }
  return "matroska";
}

// With tag "subs", "/v/film.mp4" becomes "/v/film.subs.mp4". "/v/film.avi" has no row in the
// table, so it becomes "/v/film.subs.mkv" as Matroska, or fails with a sentence naming "AVI" when
// replacing was asked for.
Result<EmbedPlan> plan_embed_output(const fs::path& video, bool replace, std::string_view tag) {
  auto parts = split_final_component(video.native());
  if (!parts) return fail("The video has no folder.");
  auto name = split_name(parts->name);
  if (!name || !is_valid_utf8(name->stem)) return fail("The video's name cannot be read.");

  // "name." has an empty extension: no extension either.
  const std::string extension = name->extension && is_valid_utf8(*name->extension) ? *name->extension : "";
  const std::string base = fmt::format("{}.{}", name->stem, tag);
  if (const auto container = embed_container_for_extension(extension)) {
    // When replacing, the planned output is the video's own path, so no free name is looked for.
    if (replace) return EmbedPlan{video, *container};
    return EmbedPlan{unique_output_path(parts->folder, base, extension), *container};
  }
  if (!replace) return EmbedPlan{unique_output_path(parts->folder, base, "mkv"), EmbedContainer::Matroska};
  const std::string kind = extension.empty() ? std::string("These") : to_upper_ascii(extension);
  return fail(fmt::format(
      "{} files cannot hold extra tracks. Choose \"Save as a new file\" to get an MKV copy with them.", kind));
}

// Numbering starts at 2: "film.subs.mkv", then "film.subs (2).mkv". It creates nothing, so the
// answer holds for the moment of the test.
fs::path unique_output_path(const fs::path& folder, std::string_view base, std::string_view extension) {
  fs::path candidate = folder / fmt::format("{}.{}", base, extension);
  for (std::uint64_t n = 2; has_metadata(candidate); ++n) {
    candidate = folder / fmt::format("{} ({}).{}", base, n, extension);
  }
  return candidate;
}

// ----- run stamps -------------------------------------------------------------------

std::string RunStamp::text() const {
  if (repeat == 0) return fmt::format("{}", ms);
  return fmt::format("{}-{}", ms, repeat);
}

RunStampSource::RunStampSource(std::function<std::uint64_t()> clock_ms) : clock_ms_(std::move(clock_ms)) {}

// Stamps from one source never repeat. Clock readings 1000, 1000, 990 and 1001 give the texts
// "1000", "1000-1", "1000-2" and "1001". The lock covers the clock reading too, so threads are
// compared in the order they read it.
RunStamp RunStampSource::next() {
  std::lock_guard lock(mutex_);
  const std::uint64_t now = clock_ms_();
  // A clock that stands still or steps back keeps the last time and raises the repeat count.
  if (last_ms_ && now <= *last_ms_) return RunStamp{*last_ms_, ++repeat_};
  last_ms_ = now;
  repeat_ = 0;
  return RunStamp{now, 0};
}

// One source serves the whole process; separate sources could hand out equal stamps.
RunStamp next_run_stamp() {
  static RunStampSource source(unix_time_ms);
  return source.next();
}

// Places the temporary file in the output's own folder: "/v/film.subs.mkv" with stamp "1000-1"
// gives "/v/.film.subs.embedding-1000-1.tmp". The pattern must keep passing
// is_embedding_temp_name, or the start-up sweep drops the journal entry and leaves the file
// behind.
fs::path embedding_temp_path(const fs::path& planned_output, const RunStamp& stamp) {
  auto parts = split_final_component(planned_output.native());
  std::string stem = "video";
  std::string folder;
  if (parts) {
    folder = parts->folder;
    auto name = split_name(parts->name);
    if (name && !name->stem.empty() && is_valid_utf8(name->stem)) stem = name->stem;
  }
  return fs::path(folder) / fmt::format(".{}.embedding-{}.tmp", stem, stamp.text());
}

// Judges the name alone, not the folder or whether the file exists. The journal's sweep deletes
// nothing that fails this test, so loosening it widens what may be removed.
bool is_embedding_temp_name(const fs::path& path) {
  auto parts = split_final_component(path.native());
  if (!parts || parts->name == "." || parts->name == "..") return false;
  const std::string name = lossy_utf8(parts->name);
  return name.starts_with('.') && name.find(".embedding-") != std::string::npos && name.size() > 3 &&
         name.ends_with(".tmp");
}

std::string embed_work_file_name(const RunStamp& stamp, std::size_t index, std::string_view format) {
  return fmt::format("embed_{}_{}.{}", stamp.text(), index, format);
}

}  // namespace quillora
