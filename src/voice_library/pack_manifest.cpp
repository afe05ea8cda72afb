// The voice pack's manifest: its bounded read from the archive, its checks and clean-up,
// and its writing.
#include <fmt/format.h>

#include <algorithm>

#include "download.h"
#include "voice_library.h"
#include "voice_library/index_records.h"
#include "voice_library/pack_archive.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAPack = "This file is not a voice pack.";
constexpr const char* kDamagedOrNewer = "This voice pack is damaged or from a newer version of the app.";
constexpr const char* kDamaged = "This voice pack is damaged.";

// Unlike the library's shape, every field here is required. The voice and cast shapes are the
// library's own, so changing them changes the pack format too.
const RecordShape& manifest_shape() {
  static const RecordShape shape{"PackManifest",
                                 {{"format", text_type()},
                                  {"version", u32_type()},
                                  {"exportedAt", u64_type()},
                                  {"voices", list_type(record_type(voice_shape()))},
                                  {"casts", list_type(record_type(cast_shape()))}}};
  return shape;
}

// Only shapes and types are settled here; read_pack_manifest judges the format tag, version and
// content. A pack of another version whose fields do not fit fails here, before its version number
// is looked at, which is why the sentence names both causes.
Result<PackManifest> parse_manifest(std::string_view bytes) {
  auto json = parse_library_json(bytes);
  if (!json) return fail(kDamagedOrNewer);
  auto record = read_record(manifest_shape(), *json);
  if (!record) return fail(kDamagedOrNewer);
  PackManifest manifest;
  manifest.format = (*record)["format"].get<std::string>();
  manifest.version = (*record)["version"].get<std::uint32_t>();
  manifest.exported_at = (*record)["exportedAt"].get<std::uint64_t>();
  for (const Json& voice : (*record)["voices"]) manifest.voices.push_back(voice_from_record(voice));
  for (const Json& cast : (*record)["casts"]) manifest.casts.push_back(cast_from_record(cast));
  return manifest;
}

// The checks of one voice, its name cleaned and its free texts cut.
Status normalise_voice(Voice& voice) {
  // The id becomes a folder name on import, so it is checked before anything else. A voice without
  // samples is refused, as it could have no speaking sample.
  if (!is_valid_entry_id(voice.id) || voice.samples.empty()) return fail(kDamaged);
  auto name = clean_entry_name(voice.name, "voice");
  if (!name) return fail(name.error());
  // The cleaned name replaces the pack's, so it follows the same rule as any name passed through
  // clean_entry_name. A name that is blank or too long fails the whole pack, whereas long notes
  // and labels are merely cut.
  voice.name = *name;
  voice.notes = trim_and_cut(voice.notes, kMaxNotesChars);
  for (std::size_t i = 0; i < voice.samples.size(); ++i) {
    Sample& sample = voice.samples[i];
    if (!is_sample_hash(sample.hash)) return fail(kDamaged);
    // Compares with the samples before this one only: for index 2 that is 0 and 1. A repeated hash
    // within one voice is refused, while the same hash in two different voices is allowed.
    auto earlier = voice.samples.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::any_of(voice.samples.begin(), earlier, [&](const Sample& s) { return s.hash == sample.hash; })) {
      return fail(kDamaged);
    }
    sample.label = trim_and_cut(sample.label, kMaxLabelChars);
  }
  // The speaking sample must be one of the voice's own hashes. This also proves it well formed,
  // since every hash was checked in the loop.
  bool speaks = std::any_of(voice.samples.begin(), voice.samples.end(),
                            [&](const Sample& s) { return s.hash == voice.speaking_sample; });
  if (!speaks) return fail(kDamaged);
  return ok();
}

// Changes the manifest in place and stops at the first fault, so a failed manifest may be half
// cleaned and must not be used.
Status normalise(PackManifest& manifest) {
  for (std::size_t i = 0; i < manifest.voices.size(); ++i) {
    Voice& voice = manifest.voices[i];
    auto earlier = manifest.voices.begin() + static_cast<std::ptrdiff_t>(i);
    // An invalid id is left for normalise_voice to refuse. Unique ids matter because import_pack
    // would merge a second voice of the same id into the first.
    if (is_valid_entry_id(voice.id) &&
        std::any_of(manifest.voices.begin(), earlier, [&](const Voice& v) { return v.id == voice.id; })) {
      return fail(kDamaged);
    }
    if (Status checked = normalise_voice(voice); !checked) return checked;
  }
  for (Cast& cast : manifest.casts) {
    // Members need only be well-formed ids here. Whether they name a known voice is decided in
    // import_pack, which drops the others; an empty member list passes.
    if (!is_valid_entry_id(cast.id) || !std::all_of(cast.voice_ids.begin(), cast.voice_ids.end(), is_valid_entry_id)) {
      return fail(kDamaged);
    }
    auto name = clean_entry_name(cast.name, "cast");
    if (!name) return fail(name.error());
    cast.name = *name;
  }
  return ok();
}

}  // namespace

Result<ZipMembers> open_pack_archive(const fs::path& path) {
  auto members = ZipMembers::open(path);
  if (members) return std::move(*members);
  if (members.error().file_error) return fail(fmt::format("Could not open the voice pack: {}", members.error().text));
  return fail(kNotAPack);
}

std::string pack_sample_entry_name(std::string_view hash) { return fmt::format("samples/{}.wav", hash); }

// The one way into a manifest for both inspect_pack and import_pack, so both see the same cleaned
// names and refuse the same packs. The archive opened here is closed on return, and import_pack
// opens it again for the samples.
Result<PackManifest> read_pack_manifest(const fs::path& path) {
  auto members = open_pack_archive(path);
  if (!members) return fail(members.error());
  auto bytes = members->read("manifest.json", kMaxManifestBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case ZipMemberFailure::Kind::Missing: return fail(kNotAPack);
      case ZipMemberFailure::Kind::TooLarge: return fail("This voice pack's list of voices is too large.");
      case ZipMemberFailure::Kind::Read: break;
    }
    return fail(fmt::format("Could not read the file: {}", bytes.error().text));
  }
  auto manifest = parse_manifest(*bytes);
  if (!manifest) return manifest;
  // The tag comes before the version, because a version number means nothing in a file of another
  // kind. Content is checked last, once the format is known to be the one these rules describe.
  if (manifest->format != kPackFormatTag) return fail(kNotAPack);
  if (manifest->version != kPackFormatVersion) {
    return fail(fmt::format(
        "This voice pack was made by a different version of the app (format {}). Update the app to import it.",
        manifest->version));
  }
  if (Status checked = normalise(*manifest); !checked) return fail(checked.error());
  return manifest;
}

// Writes the manifest as given, so format, version and exported_at must be set first, as
// export_pack does. The keys must match manifest_shape for the pack to be readable.
std::string pack_manifest_bytes(const PackManifest& manifest) {
  Json out = Json::object();
  out["format"] = manifest.format;
  out["version"] = manifest.version;
  out["exportedAt"] = manifest.exported_at;
  out["voices"] = voices_json(manifest.voices);
  out["casts"] = casts_json(manifest.casts);
  return json_pretty(out, 2);
}

}  // namespace quillora
