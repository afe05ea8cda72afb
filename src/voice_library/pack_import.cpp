// Reading a voice pack into the library: the summary shown before, and the import.
#include <fmt/format.h>

#include <algorithm>

#include "voice_library.h"
#include "voice_library/pack_archive.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// A linear search returning a pointer into the vector. Adding to that vector can move its entries,
// so the pointer must not be used after a push_back.
template <class Entry>
Entry* find_by_id(std::vector<Entry>& entries, std::string_view id) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

bool has_sample(const Voice& voice, std::string_view hash) {
  return std::any_of(voice.samples.begin(), voice.samples.end(), [&](const Sample& s) { return s.hash == hash; });
}

// One sample entry of the pack, checked against its hash and the WAV rules, written into
// the voice's folder unless a file is already there; the sample as the index records it.
Result<Sample> take_sample(ZipMembers& members, const fs::path& folder, const Voice& pack_voice,
                           const Sample& sample, std::uint64_t now) {
  // The bound limits how much one entry may unpack to in memory. A missing or oversized entry gets
  // its own sentence; other read failures fall through to the reader's text.
  auto bytes = members.read(pack_sample_entry_name(sample.hash), kMaxPackSampleBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case ZipMemberFailure::Kind::Missing:
        return fail(fmt::format("The voice pack is missing a sample of \"{}\".", pack_voice.name));
      case ZipMemberFailure::Kind::TooLarge: return fail("A sample in the voice pack is too large to be a voice sample.");
      case ZipMemberFailure::Kind::Read: break;
    }
    return fail(fmt::format("Could not read the file: {}", bytes.error().text));
  }
  // The manifest's hash is also the entry's name and the library's file name, so content that does
  // not match it must not be written.
  if (sample_hash(*bytes) != sample.hash) {
    return fail(fmt::format("A sample of \"{}\" in the voice pack is damaged.", pack_voice.name));
  }
  // The duration comes from the audio itself; the durationSec of the manifest is not used.
  auto seconds = check_sample_wav(*bytes);
  if (!seconds) return fail(seconds.error());
  auto path = checked_sample_path(folder, pack_voice.id, sample.hash);
  if (!path) return fail(path.error());
  std::error_code ec;
  // Files are named by their content's hash, so one already there is kept and not rewritten. This
  // also lets an import that stopped halfway be run again.
  if (!fs::is_regular_file(*path, ec)) {
    if (Status written = write_library_file(*path, *bytes); !written) return fail(written.error());
  }
  // addedAt is the time of this import, not the one in the pack; the label is the pack's.
  return Sample{sample.hash, *seconds, sample.label, now};
}

}  // namespace

// Changes nothing on disk. Names and origins are the pack's own, even for voices the library
// already has under another name.
Result<PackSummary> inspect_pack(const fs::path& folder, const fs::path& path) {
  auto manifest = read_pack_manifest(path);
  if (!manifest) return fail(manifest.error());
  auto file = load_library(folder);
  if (!file) return fail(file.error());
  PackSummary summary;
  for (const Voice& voice : manifest->voices) {
    // The sample count is everything the pack holds for the voice, including samples the library
    // already has, so it can be higher than what import_pack reports as added.
    summary.voices.push_back(
        PackVoice{voice.name, voice.origin, voice.samples.size(), find_by_id(file->voices, voice.id) != nullptr});
  }
  for (const Cast& cast : manifest->casts) summary.casts.push_back(cast.name);
  return summary;
}

Result<ImportResult> import_pack(const Library& library, const fs::path& path) {
  auto manifest = read_pack_manifest(path);
  if (!manifest) return fail(manifest.error());
  auto members = open_pack_archive(path);
  if (!members) return fail(members.error());
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  const std::uint64_t now = library.clock.now_millis();
  ImportResult result;

  for (const Voice& pack_voice : manifest->voices) {
    // Looked up afresh for each voice, because a push_back in an earlier round may have moved the
    // vector.
    const Voice* known = find_by_id(file->voices, pack_voice.id);
    std::vector<Sample> added;
    for (const Sample& sample : pack_voice.samples) {
      if (known && has_sample(*known, sample.hash)) continue;
      auto taken = take_sample(*members, library.folder, pack_voice, sample, now);
      if (!taken) return fail(taken.error());
      added.push_back(std::move(*taken));
    }
    result.samples_added += added.size();
    // A known voice only gains samples; its name, notes, origin and speaking sample stay the
    // library's. With nothing new it is skipped, leaving updated_at alone: a pack with 4 samples
    // of which 3 are known adds 1 and counts as one voice updated.
    if (Voice* voice = find_by_id(file->voices, pack_voice.id)) {
      if (added.empty()) continue;
      voice->samples.insert(voice->samples.end(), added.begin(), added.end());
      voice->updated_at = now;
      ++result.voices_updated;
    } else {
      // read_pack_manifest has made sure that the voice has samples and that its speaking sample
      // is among them, and all of them were taken above, so the new entry is complete.
      file->voices.push_back(Voice{pack_voice.id, pack_voice.name, pack_voice.notes, pack_voice.origin,
                                   pack_voice.speaking_sample, std::move(added), now, now});
      ++result.voices_added;
    }
  }

  for (const Cast& pack_cast : manifest->casts) {
    std::vector<std::string> members_known;
    // Runs after the voices are merged, so members that came with this pack are found. Ids of
    // voices in neither the pack nor the library are dropped.
    for (const std::string& id : pack_cast.voice_ids) {
      if (find_by_id(file->voices, id)) members_known.push_back(id);
    }
    // A known cast keeps its name and members and gains the new ones at its end.
    Cast* cast = find_by_id(file->casts, pack_cast.id);
    if (!cast) {
      file->casts.push_back(Cast{pack_cast.id, pack_cast.name, {}});
      // The pointer is taken after the push_back, which may have moved the casts.
      cast = &file->casts.back();
      ++result.casts_added;
    }
    for (const std::string& id : members_known) {
      // Checked against the growing list, so an id repeated in the pack is added once: members a,
      // b with a pack listing b, c, c become a, b, c.
      if (std::find(cast->voice_ids.begin(), cast->voice_ids.end(), id) == cast->voice_ids.end()) {
        cast->voice_ids.push_back(id);
      }
    }
  }
  if (Status saved = save_library(library, *file); !saved) return fail(saved.error());
  return result;
}

Json pack_summary_json(const PackSummary& summary) {
  Json voices = Json::array();
  for (const PackVoice& voice : summary.voices) {
    Json entry = Json::object();
    entry["name"] = voice.name;
    entry["origin"] = std::string(origin_text(voice.origin));
    entry["samples"] = voice.samples;
    entry["alreadyHere"] = voice.already_here;
    voices.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["voices"] = std::move(voices);
  out["casts"] = summary.casts;
  return out;
}

Json import_result_json(const ImportResult& result) {
  Json out = Json::object();
  out["voicesAdded"] = result.voices_added;
  out["voicesUpdated"] = result.voices_updated;
  out["samplesAdded"] = result.samples_added;
  out["castsAdded"] = result.casts_added;
  return out;
}

}  // namespace quillora
