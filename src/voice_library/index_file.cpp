// library.json: its reader (the record reader over the strict parser), its byte-exact writer,
// and the loading and saving of the index.
#include <fmt/format.h>

#include <cerrno>

#include "core/record_reader.h"
#include "core/strict_json.h"
#include "utils.h"
#include "voice_library.h"
#include "voice_library/file_bytes.h"
#include "voice_library/index_records.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDamagedText =
    "The voice library file is damaged and cannot be read. Restore it from a backup (.voicepack).";

std::shared_ptr<const RecordShape> make(RecordShape shape) {
  return std::make_shared<const RecordShape>(std::move(shape));
}

// The shape of the whole file, built on the first call. It nests voice_shape and cast_shape, so a
// field added to either also becomes part of what library.json may hold.
const std::shared_ptr<const RecordShape>& library_file_shape() {
  static const auto shape = make({"LibraryFile",
                                  {{"version", u32_type()},
                                   {"voices", list_type(record_type(voice_shape()))},
                                   {"casts", list_type(record_type(cast_shape()))},
                                   {"changedAt", u64_type(), Presence::OptionalDefaulted},
                                   {"lastBackupAt", u64_type(), Presence::OptionalDefaulted}}});
  return shape;
}

// Null stands for a time that was never set. optional_json is the inverse, so an unset time is
// written as null and its key is still there.
std::optional<std::uint64_t> optional_u64(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::uint64_t>();
}

Json optional_json(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// Shapes are function-local statics rather than globals because they are built from each other,
// also across source files; the first call builds whatever it needs, in any start-up order. The
// Defaulted label lets a sample without that key read as an empty label.
std::shared_ptr<const RecordShape> sample_shape() {
  static const auto shape = make({"Sample",
                                  {{"hash", text_type()},
                                   {"durationSec", f64_type()},
                                   {"label", text_type(), Presence::Defaulted, ""},
                                   {"addedAt", u64_type()}}});
  return shape;
}

// The three origin texts here must match those of origin_text, and the keys must match those
// voice_json writes, or a saved library would no longer load. A change here also changes what a
// voice pack's manifest accepts.
std::shared_ptr<const RecordShape> voice_shape() {
  static const auto shape = make({"Voice",
                                  {{"id", text_type()},
                                   {"name", text_type()},
                                   {"notes", text_type(), Presence::Defaulted, ""},
                                   {"origin", enum_type({"own", "consented", "from-video"})},
                                   {"speakingSample", text_type()},
                                   {"samples", list_type(record_type(sample_shape()))},
                                   {"createdAt", u64_type()},
                                   {"updatedAt", u64_type()}}});
  return shape;
}

std::shared_ptr<const RecordShape> cast_shape() {
  static const auto shape = make({"Cast", {{"id", text_type()}, {"name", text_type()}, {"voiceIds", list_type(text_type())}}});
  return shape;
}

std::string_view origin_text(VoiceOrigin origin) {
  switch (origin) {
    case VoiceOrigin::Own: return "own";
    case VoiceOrigin::Consented: return "consented";
    case VoiceOrigin::FromVideo: return "from-video";
  }
  // Reached only by an enum value outside the three names; the switch has no default.
  return "from-video";
}

// Searches through origin_text instead of keeping a second table, so the two directions cannot
// drift apart. A new origin has to be added to this list as well as to the switch.
std::optional<VoiceOrigin> origin_from_text(std::string_view text) {
  for (VoiceOrigin origin : {VoiceOrigin::Own, VoiceOrigin::Consented, VoiceOrigin::FromVideo}) {
    if (origin_text(origin) == text) return origin;
  }
  return std::nullopt;
}

// The records as the record reader left them: every field present, in field order.
Voice voice_from_record(const Json& record) {
  Voice voice;
  voice.id = record["id"].get<std::string>();
  voice.name = record["name"].get<std::string>();
  voice.notes = record["notes"].get<std::string>();
  // The shape already limits the text to known origins; the fallback covers one that
  // origin_from_text does not know.
  voice.origin = origin_from_text(record["origin"].get<std::string>()).value_or(VoiceOrigin::FromVideo);
  voice.speaking_sample = record["speakingSample"].get<std::string>();
  for (const Json& sample : record["samples"]) {
    voice.samples.push_back(Sample{sample["hash"].get<std::string>(), sample["durationSec"].get<double>(),
                                   sample["label"].get<std::string>(), sample["addedAt"].get<std::uint64_t>()});
  }
  voice.created_at = record["createdAt"].get<std::uint64_t>();
  voice.updated_at = record["updatedAt"].get<std::uint64_t>();
  return voice;
}

Cast cast_from_record(const Json& record) {
  return Cast{record["id"].get<std::string>(), record["name"].get<std::string>(),
              record["voiceIds"].get<std::vector<std::string>>()};
}

// Sets the keys in the order sample_shape lists them, as the voice and cast writers do with their
// shapes. A renamed key has to change in the shape, the reader and the writer together.
Json sample_json(const Sample& sample) {
  Json out = Json::object();
  out["hash"] = sample.hash;
  out["durationSec"] = sample.duration_sec;
  out["label"] = sample.label;
  out["addedAt"] = sample.added_at;
  return out;
}

Json voice_json(const Voice& voice) {
  Json out = Json::object();
  out["id"] = voice.id;
  out["name"] = voice.name;
  out["notes"] = voice.notes;
  out["origin"] = std::string(origin_text(voice.origin));
  out["speakingSample"] = voice.speaking_sample;
  // Set before the loop so that a voice without samples still gets an empty array, not a missing
  // key.
  out["samples"] = Json::array();
  for (const Sample& sample : voice.samples) out["samples"].push_back(sample_json(sample));
  out["createdAt"] = voice.created_at;
  out["updatedAt"] = voice.updated_at;
  return out;
}

Json cast_json(const Cast& cast) {
  Json out = Json::object();
  out["id"] = cast.id;
  out["name"] = cast.name;
  out["voiceIds"] = cast.voice_ids;
  return out;
}

// Starts from an explicit array, so an empty library is written as [] and still fits the list type
// when read back.
Json voices_json(const std::vector<Voice>& voices) {
  Json out = Json::array();
  for (const Voice& voice : voices) out.push_back(voice_json(voice));
  return out;
}

Json casts_json(const std::vector<Cast>& casts) {
  Json out = Json::array();
  for (const Cast& cast : casts) out.push_back(cast_json(cast));
  return out;
}

Result<Json> parse_library_json(std::string_view bytes) {
  // The JSON library skips a byte-order mark; these files must not start with one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark before the value");
  return parse_json_strict_to_depth(bytes, kLibraryJsonDepth);
}

// Goes from bytes to JSON, to a record that fits the shape, to typed entries. The parser's and the
// record reader's own messages are replaced by one sentence for the user. Ids, names and hashes
// are not checked here beyond being text.
Result<LibraryFile> parse_library(std::string_view bytes) {
  auto json = parse_library_json(bytes);
  if (!json) return fail(kDamagedText);
  auto record = read_record(*library_file_shape(), *json);
  if (!record) return fail(kDamagedText);
  LibraryFile file;
  file.version = (*record)["version"].get<std::uint32_t>();
  // Only the exact format number is taken, lower ones included. It is tested before any voice or
  // cast is converted.
  if (file.version != kLibraryFormatVersion) {
    return fail(fmt::format(
        "The voice library was saved by a different version of the app (format {}). Update the app to open it.",
        file.version));
  }
  for (const Json& voice : (*record)["voices"]) file.voices.push_back(voice_from_record(voice));
  for (const Json& cast : (*record)["casts"]) file.casts.push_back(cast_from_record(cast));
  file.changed_at = optional_u64((*record)["changedAt"]);
  file.last_backup_at = optional_u64((*record)["lastBackupAt"]);
  return file;
}

Result<LibraryFile> load_library(const fs::path& folder) {
  auto bytes = read_file_bounded(folder / "library.json");
  // Only a file that does not exist counts as a new, empty library. Any other failure, such as a
  // denied permission, must stay an error: treated as empty, the next save would replace the
  // user's real index.
  if (!bytes && bytes.error().step == FileReadFailure::Step::Open && bytes.error().error == ENOENT) return LibraryFile{};
  if (!bytes) return fail(fmt::format("Could not read the voice library: {}", system_error_text(bytes.error().error)));
  return parse_library(*bytes);
}

// The inverse of parse_library. Writes file.version as it stands, so the value loaded or defaulted
// is the one saved.
std::string library_bytes(const LibraryFile& file) {
  Json out = Json::object();
  out["version"] = file.version;
  out["voices"] = voices_json(file.voices);
  out["casts"] = casts_json(file.casts);
  out["changedAt"] = optional_json(file.changed_at);
  out["lastBackupAt"] = optional_json(file.last_backup_at);
  return json_pretty(out, 2);
}

// Stamps the change time into the caller's object before writing, so file.changed_at has moved
// even if the write then fails. Use this for changes to the content; export_pack bypasses it to
// record a backup without marking a change.
Status save_library(const Library& library, LibraryFile& file) {
  file.changed_at = library.clock.now_millis();
  return write_library_file(library.folder / "library.json", library_bytes(file));
}

// Used for library.json and for the sample files of an import. Missing parent folders are created,
// so a voice's folder need not exist before its first sample.
Status write_library_file(const fs::path& path, std::string_view bytes) {
  const fs::path parent = path.parent_path();
  // A bare "library.json" has no parent and "voices/" has no file name; both are refused before
  // anything is created.
  if (parent.empty() || !path.has_filename()) return fail("The voice library has no folder.");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(fmt::format("Could not create the voice library folder: {}", ec.message()));
  // The atomic write means a failed save does not leave a half-written index in place of the old
  // one.
  if (Status written = write_file_atomically(path, bytes); !written) {
    return fail(fmt::format("Could not save to the voice library: {}", written.error()));
  }
  return ok();
}

}  // namespace quillora
