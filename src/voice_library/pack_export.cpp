// Writing a voice pack of the whole library or of chosen voices and casts.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/text.h"
#include "voice_library.h"
#include "voice_library/file_bytes.h"
#include "voice_library/zip_writer.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The voices and casts a selection names, in library order.
PackManifest chosen_part(const LibraryFile& file, const ExportSelection& selection) {
  PackManifest manifest;
  if (selection.everything) {
    manifest.voices = file.voices;
    manifest.casts = file.casts;
    return manifest;
  }
  // A chosen cast brings its voices along even if they were not chosen themselves. Duplicates in
  // this list do no harm, since the loop below walks the library's voices and takes each one once.
  std::vector<std::string> wanted = selection.voice_ids;
  for (const Cast& cast : file.casts) {
    if (!contains(selection.cast_ids, cast.id)) continue;
    manifest.casts.push_back(cast);
    wanted.insert(wanted.end(), cast.voice_ids.begin(), cast.voice_ids.end());
  }
  // An id that matches no voice in the library is passed over without an error. If nothing
  // matches, the manifest has no voices and export_pack refuses it.
  for (const Voice& voice : file.voices) {
    if (contains(wanted, voice.id)) manifest.voices.push_back(voice);
  }
  return manifest;
}

// ".{name}.part" beside the destination; "voicepack" stands for a name that is missing or
// not valid text.
fs::path part_path(const fs::path& destination) {
  std::string name = destination.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "voicepack";
  return destination.parent_path() / fmt::format(".{}.part", name);
}

// The pack's entries into the open writer; the number of sample entries written.
Result<std::uint64_t> write_entries(ZipWriter& writer, const fs::path& folder, const PackManifest& manifest) {
  if (Status written = writer.add("manifest.json", pack_manifest_bytes(manifest), ZipMethod::Deflate); !written) {
    return fail(written.error());
  }
  // Samples are stored in the pack by hash alone, so a recording shared by two voices is written
  // once, from the first voice's folder. The count returned is therefore of distinct recordings:
  // two voices with 3 samples each and one in common give 5.
  std::set<std::string, std::less<>> written_hashes;
  for (const Voice& voice : manifest.voices) {
    for (const Sample& sample : voice.samples) {
      if (written_hashes.contains(sample.hash)) continue;
      auto path = checked_sample_path(folder, voice.id, sample.hash);
      if (!path) return fail(path.error());
      auto bytes = read_file_bounded(*path);
      // Any read failure gets this sentence, not just an absent file, and it ends the export.
      if (!bytes) return fail(fmt::format("A sample of \"{}\" is missing from the voice library folder.", voice.name));
      Status written = writer.add(pack_sample_entry_name(sample.hash), *bytes, ZipMethod::Stored);
      if (!written) return fail(written.error());
      written_hashes.insert(sample.hash);
    }
  }
  return written_hashes.size();
}

}  // namespace

// Builds the pack under a temporary name and renames it into place only once it is complete, so a
// failed export leaves an existing pack at the destination as it was. The selection and
// destination are checked before any file is created.
Result<ExportResult> export_pack(const Library& library, const ExportSelection& selection, const fs::path& destination) {
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  PackManifest manifest = chosen_part(*file, selection);
  if (manifest.voices.empty()) return fail("There are no voices to export.");
  manifest.format = std::string(kPackFormatTag);
  manifest.version = kPackFormatVersion;
  manifest.exported_at = library.clock.now_millis();

  // The root needs its own test, because the parent path of "/" is "/" and not empty. A bare file
  // name is refused since it names no folder.
  if (destination.parent_path().empty() || destination == destination.root_path()) {
    return fail("Choose a folder to save the voice pack in.");
  }
  const fs::path part = part_path(destination);
  auto writer = ZipWriter::create(part);
  if (!writer) return fail(fmt::format("Could not create the voice pack: {}", writer.error()));
  // Every failure between creating the part file and renaming it must return through here, or the
  // part file stays behind. A failed removal is ignored so that the first error is the one
  // reported.
  auto discard = [&part](std::string sentence) -> Result<ExportResult> {
    std::error_code ignored;
    fs::remove(part, ignored);
    return fail(std::move(sentence));
  };
  auto samples = write_entries(*writer, library.folder, manifest);
  if (!samples) return discard(samples.error());
  if (Status finished = writer->finish(); !finished) {
    return discard(fmt::format("Could not finish the voice pack: {}", finished.error()));
  }
  std::error_code ec;
  // The part file sits in the destination's own folder, which keeps the rename within one
  // directory. A file already at the destination is replaced.
  fs::rename(part, destination, ec);
  if (ec) return discard(fmt::format("Could not save the voice pack: {}", ec.message()));

  // Only a full export counts as a backup. The index is written directly rather than through
  // save_library, which would also move changed_at. By now the pack is in place, so an error here
  // does not remove it.
  if (selection.everything) {
    file->last_backup_at = library.clock.now_millis();
    if (Status saved = write_library_file(library.folder / "library.json", library_bytes(*file)); !saved) {
      return fail(saved.error());
    }
  }
  return ExportResult{manifest.voices.size(), *samples};
}

Json export_result_json(const ExportResult& result) {
  Json out = Json::object();
  out["voices"] = result.voices;
  out["samples"] = result.samples;
  return out;
}

}  // namespace quillora
