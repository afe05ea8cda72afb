// The voice model files under "models": which to fetch, placing and recording a fetched
// file, pruning what the table no longer names, and removing them all.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>

#include "core/json.h"
#include "dependencies/dubbing_runtime.h"
#include "download.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> kModelFolders{"chatterbox-mtl", "demucs"};
// Everything the dubbing runtime keeps in "models".
constexpr std::array<std::string_view, 3> kVoiceModelEntries{"chatterbox-mtl", "demucs", kVoiceModelRegistryFile};

constexpr double kMebibyte = 1'048'576.0;
constexpr std::uint64_t kGibibyte = 1'073'741'824;

// "demucs/a.th" gives "a.th"; a path without a slash comes back whole. The result is a view into
// the argument and must not outlive it.
std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

fs::path place_of(const fs::path& models_folder, const VoiceModelFile& row) { return models_folder / fs::path(row.path); }

// Paths are compared by their text, not by looking at the disk, so the file must be spelled from
// the same models folder as the rows.
bool names_a_row(std::span<const VoiceModelFile> table, const fs::path& models_folder, const fs::path& file) {
  for (const VoiceModelFile& row : table) {
    if (place_of(models_folder, row) == file) return true;
  }
  return false;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Only the last part of the row's path goes into the address; the folder on the hub comes from the
// row's source and may differ from the local one.
std::string voice_model_url(std::string_view hub, const VoiceModelFile& row) {
  return fmt::format("{}/{}/{}", hub, row.source, file_name_of(row.path));
}

std::string size_label(const VoiceModelFile& row) {
  // Units are powers of 1024: 157,286,400 bytes give "150 MB" and 1,610,612,736 bytes give "1.5
  // GB". One byte below the limit still counts as megabytes and reads "1024 MB".
  std::string size = row.size < kGibibyte
                         ? fmt::format("{} MB", std::llround(static_cast<double>(row.size) / kMebibyte))
                         : fmt::format("{:.1f} GB", static_cast<double>(row.size) / static_cast<double>(kGibibyte));
  return fmt::format("a voice model, {} ({})", file_name_of(row.path), size);
}

// Writes a temporary file in the same folder and renames it over the registry, so a write that
// breaks off leaves the previous registry whole. The shared folder keeps the rename within one
// file system.
Status save_voice_model_registry(const fs::path& models_folder, const VoiceModelRegistry& record) {
  Json object = Json::object();
  for (const auto& [path, digest] : record) object[path] = digest;
  std::string text = json_pretty(object, 2);
  fs::path temporary = models_folder / fmt::format(".{}.tmp", kVoiceModelRegistryFile);
  auto failed = [&](std::string error) {
    remove_quietly(temporary);
    return fail(fmt::format("Could not record a voice model file: {}", error));
  };
  std::error_code ec;
  fs::create_directories(models_folder, ec);
  if (ec) return failed(ec.message());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check because buffered bytes may fail to reach the disk only at this
    // point, and so that the file is not held open during the rename.
    out.close();
    if (!out) return failed(system_error_text(errno));
  }
  if (std::error_code renamed = rename_with_retry(temporary, models_folder / kVoiceModelRegistryFile)) {
    return failed(renamed.message());
  }
  return ok();
}

// Loads the whole registry, changes one entry and writes it all back. Calls must not overlap, or
// the later save drops the entry of the earlier one.
Status record_voice_model_file(const fs::path& models_folder, std::string_view path, std::string_view sha256) {
  VoiceModelRegistry record = load_voice_model_registry(models_folder);
  record.insert_or_assign(std::string(path), std::string(sha256));
  return save_voice_model_registry(models_folder, record);
}

// Works in two passes: the first marks the rows that need a download, the second looks at the rest
// and takes over files that are on disk but not recorded, if their digest matches. The answer
// keeps the order of the table.
Result<std::vector<VoiceModelFile>> verify_existing_voice_models(const fs::path& models_folder,
                                                                 std::span<const VoiceModelFile> table) {
  std::set<std::string_view> stale;
  VoiceModelRegistry first_look = load_voice_model_registry(models_folder);
  for (const VoiceModelFile& row : table) {
    if (voice_model_needs_download(models_folder, first_look, row)) stale.insert(row.path);
  }
  VoiceModelRegistry record = load_voice_model_registry(models_folder);
  std::vector<VoiceModelFile> to_fetch;
  for (const VoiceModelFile& row : table) {
    if (stale.contains(row.path)) {
      to_fetch.push_back(row);
      continue;
    }
    // A recorded file is accepted without reading it again; hashing large model files on each
    // check would be slow.
    if (record.contains(row.path)) continue;
    auto digest = sha256_file(place_of(models_folder, row));
    // A file that cannot be read, or a row without a digest to compare with, is fetched again
    // rather than taken over.
    if (digest && !row.sha256.empty() && digest_matches(row.sha256, *digest)) {
      if (Status recorded = record_voice_model_file(models_folder, row.path, *digest); !recorded) {
        return fail(recorded.error());
      }
    } else {
      to_fetch.push_back(row);
    }
  }
  return to_fetch;
}

// Nothing is hashed here: the digest recorded is the one from the table, so the download must have
// been checked against it before this call. The file is placed first and recorded second; if
// recording fails, the unrecorded file can still be taken over by verify_existing_voice_models.
Status install_voice_model_file(TempFile& downloaded, const fs::path& models_folder, const VoiceModelFile& row) {
  fs::path place = place_of(models_folder, row);
  std::error_code ec;
  fs::create_directories(place.parent_path(), ec);
  if (ec) return fail(ec.message());  // the downloaded file goes with its TempFile
  if (std::error_code moved = rename_with_retry(downloaded.path(), place)) {
    return fail(fmt::format("Could not save a model file: {}", moved.message()));
  }
  // The file now belongs to the models folder, so the TempFile must no longer clean it up.
  downloaded.disarm();
  return record_voice_model_file(models_folder, row.path, row.sha256);
}

void prune_voice_models(const fs::path& models_folder, std::span<const VoiceModelFile> table) {
  for (std::string_view folder : kModelFolders) {
    std::error_code ec;
    // With the error code given, a folder that does not exist yields an empty loop. Subfolders are
    // not entered, and the test below leaves them in place.
    for (const auto& entry : fs::directory_iterator(models_folder / folder, ec)) {
      std::error_code kind;
      if (!entry.is_regular_file(kind) || names_a_row(table, models_folder, entry.path())) continue;
      remove_quietly(entry.path());
    }
  }
  VoiceModelRegistry record = load_voice_model_registry(models_folder);
  std::size_t dropped = std::erase_if(record, [&](const auto& entry) {
    return !std::ranges::any_of(table, [&](const VoiceModelFile& row) { return row.path == entry.first; });
  });
  // The registry is written only when an entry went. A failed save is let go, since the next prune
  // finds the same entries again.
  if (dropped > 0) (void)save_voice_model_registry(models_folder, record);
}

const RemoveEntry& real_remove_entry() {
  static const RemoveEntry remove = [](const fs::path& path) {
    // remove_all reports no error for a missing path, so a folder that was never downloaded does
    // not stop the removal.
    std::error_code error;
    fs::remove_all(path, error);
    return error;
  };
  return remove;
}

// Stops at the first error. The registry is last in the list, so it stays until both model folders
// have gone, and a repeated call passes over what is already removed.
std::error_code remove_voice_models(const fs::path& models_folder, const RemoveEntry& remove) {
  for (std::string_view entry : kVoiceModelEntries) {
    if (std::error_code error = remove(models_folder / entry)) return error;
  }
  return {};
}

}  // namespace quillora
