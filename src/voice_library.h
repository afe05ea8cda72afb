#pragma once
// The voice library: named voices, each a set of short WAV recordings of one speaker, and
// casts (named groups of voices), kept in one folder of the application-data folder:
//
//   voice_library/library.json                      the index (LibraryFile)
//   voice_library/voices/<voice id>/<hash>.wav      one sample file, the bytes as added
//
// There is no cache: every operation loads library.json, changes the loaded copy and saves it,
// all while the caller holds the one library lock (lock_library), so no change is lost
// between a load and a save. Every failure is the sentence the user sees.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

// ===== records ================================================================

enum class VoiceOrigin { Own, Consented, FromVideo };  // "own", "consented", "from-video"

struct Sample {
  std::string hash;  // SHA-256 of the file's bytes, 64 lower-case hexadecimal digits
  double duration_sec = 0;
  std::string label;
  std::uint64_t added_at = 0;
  bool operator==(const Sample&) const = default;
};

struct Voice {
  std::string id;
  std::string name;
  std::string notes;
  VoiceOrigin origin = VoiceOrigin::FromVideo;
  std::string speaking_sample;  // the hash of one of its samples
  std::vector<Sample> samples;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  bool operator==(const Voice&) const = default;
};

struct Cast {
  std::string id;
  std::string name;
  std::vector<std::string> voice_ids;
  bool operator==(const Cast&) const = default;
};

inline constexpr std::uint32_t kLibraryFormatVersion = 1;

struct LibraryFile {
  std::uint32_t version = kLibraryFormatVersion;
  std::vector<Voice> voices;
  std::vector<Cast> casts;
  std::optional<std::uint64_t> changed_at;
  std::optional<std::uint64_t> last_backup_at;
  bool operator==(const LibraryFile&) const = default;
};

inline constexpr std::size_t kMaxEntryIdLength = 64;     // bytes
inline constexpr std::size_t kMaxEntryNameChars = 100;   // characters (scalar values)
inline constexpr std::size_t kMaxLabelChars = 200;
inline constexpr std::size_t kMaxNotesChars = 2000;
inline constexpr std::uint64_t kMaxSampleFileBytes = 26'214'400;  // 25 MiB
// The nesting library.json and a pack's manifest may have.
inline constexpr int kLibraryJsonDepth = 128;

// ===== the clock, ids and the lock ============================================

// Time and entry ids. The process has one (library_clock()); tests make their own with a
// clock and a counter start of their choosing.
class LibraryClock {
 public:
  using Source = std::function<std::chrono::system_clock::time_point()>;
  explicit LibraryClock(Source source = [] { return std::chrono::system_clock::now(); },
                        std::uint32_t first_counter = 0);

  // Milliseconds since 1970 (whole seconds × 1000 + nanoseconds ÷ 1,000,000); 0 before 1970.
  std::uint64_t now_millis() const;
  // "{kind}_{now in lower-case hex}{low 16 bits of the counter as 4 hex digits}"; the
  // counter is advanced with one atomic step, so ids of one millisecond differ.
  std::string new_entry_id(std::string_view kind);

 private:
  Source source_;
  std::atomic<std::uint32_t> counter_;
};

// The process's clock and counter.
LibraryClock& library_clock();

// The one lock of the library: held by every operation from its load to its last file step.
[[nodiscard]] std::unique_lock<std::mutex> lock_library();

// The library folder and the clock an operation works with.
struct Library {
  std::filesystem::path folder;
  LibraryClock& clock;
};

// ===== shared helpers =========================================================

// "{data folder}/voice_library", or "Could not find the app's data folder.".
Result<std::filesystem::path> voice_library_folder(const AppFolders& folders);
// "{folder}/voices/{voice id}/{hash}.wav". Callers pass only an id that passed
// check_entry_id and a hash of 64 lower-case hex digits (checked_sample_path does both).
std::filesystem::path sample_file_path(const std::filesystem::path& folder, std::string_view voice_id,
                                       std::string_view hash);
// sample_file_path of a checked id and hash, else "That voice library entry has an invalid
// id.": a hand-edited index never steers a file operation outside the library.
Result<std::filesystem::path> checked_sample_path(const std::filesystem::path& folder, std::string_view voice_id,
                                                  std::string_view hash);
// "{folder}/voices/{voice id}" of a checked id, else the invalid-id sentence.
Result<std::filesystem::path> checked_voice_folder(const std::filesystem::path& folder, std::string_view voice_id);

// 1 to 64 bytes of A-Z, a-z, 0-9, "-" and "_".
bool is_valid_entry_id(std::string_view id);
Status check_entry_id(std::string_view id);
// 64 lower-case hexadecimal digits.
bool is_sample_hash(std::string_view hash);
// White-space runs become one space, outer white space goes; "Give the {kind} a name." when
// nothing is left, "The {kind} name is longer than 100 characters." past 100 characters.
Result<std::string> clean_entry_name(std::string_view text, std::string_view kind);
// Trimmed of Unicode white space, then its first `limit` characters.
std::string trim_and_cut(std::string_view text, std::size_t limit);
std::string sample_hash(std::string_view bytes);

// A path the user chose (a source, a pack, a destination): the dubbing path rules on its
// form, their refusal worded without dubbing ("cannot be used"); the path in normal form.
Result<std::filesystem::path> check_user_path(std::string_view text);
// Where a sample may be copied: a ".wav" file (any letter case) inside the application-data
// folder's "dubbing_projects", refused with the dubbing path rules' own texts.
Result<std::filesystem::path> check_copy_destination(const AppFolders& folders, std::string_view destination);

// ===== library.json ===========================================================

// The index; an empty library when the file is missing (nothing is written).
Result<LibraryFile> load_library(const std::filesystem::path& folder);
// The index from its bytes, by the reader rules of library.json.
Result<LibraryFile> parse_library(std::string_view bytes);
// Stamps changedAt and writes the index.
Status save_library(const Library& library, LibraryFile& file);
// The index as written: two-space indents, "[]" for empty lists, no final line feed.
std::string library_bytes(const LibraryFile& file);
// Creates the missing folders and writes the file atomically.
Status write_library_file(const std::filesystem::path& path, std::string_view bytes);

// JSON of the records as the index writes them (key order fixed).
Json voice_json(const Voice& voice);
Json cast_json(const Cast& cast);
std::string_view origin_text(VoiceOrigin origin);
std::optional<VoiceOrigin> origin_from_text(std::string_view text);

// ===== voices and samples =====================================================

struct AddSampleRequest {
  std::optional<std::string> voice_id;  // absent: a new voice
  std::optional<std::string> name;
  std::optional<VoiceOrigin> origin;
  std::string label;
  std::vector<std::string> cast_ids;
  bool make_speaking = false;
};

struct VoiceEdit {
  std::string voice_id;
  std::optional<std::string> name;
  std::optional<std::string> notes;
  std::optional<VoiceOrigin> origin;
  std::optional<std::string> speaking_sample;
  std::optional<std::vector<std::string>> cast_ids;
};

struct AddedSample {
  Voice voice;
  std::string hash;
  bool speaking = false;
};

// What the front end lists: the index with the folder, and each sample's file.
struct LibraryView {
  std::filesystem::path folder;
  LibraryFile file;
};

// The length of a usable sample in seconds, or the sentence that refuses it.
Result<double> check_sample_wav(std::string_view bytes);
// A source file of at most kMaxSampleFileBytes, read whole.
Result<std::string> read_sample_source(const std::filesystem::path& path);

Result<AddedSample> add_sample(const Library& library, const AddSampleRequest& request, std::string_view bytes);
Status edit_voice(const Library& library, const VoiceEdit& edit);
Status remove_sample(const Library& library, std::string_view voice_id, std::string_view hash);
Status delete_voice(const Library& library, std::string_view voice_id);
// The path of the sample's file, checked to exist.
Result<std::filesystem::path> copy_sample_out(const std::filesystem::path& folder, std::string_view voice_id,
                                              std::string_view hash);
// copy_sample_out, then the file written to `destination` (folders made, replaced whole).
Status copy_sample_to(const std::filesystem::path& folder, std::string_view voice_id, std::string_view hash,
                      const std::filesystem::path& destination);
Result<LibraryView> list_library(const std::filesystem::path& folder);

Json library_view_json(const LibraryView& view);
Json added_sample_json(const AddedSample& added);

// ===== casts ==================================================================

Result<Cast> save_cast(const Library& library, const std::optional<std::string>& cast_id, std::string_view name,
                       const std::vector<std::string>& voice_ids);
Status delete_cast(const Library& library, std::string_view cast_id);
// The membership steps of the voice operations, on a loaded copy.
void join_casts(LibraryFile& file, std::string_view voice_id, const std::vector<std::string>& cast_ids);
void set_voice_casts(LibraryFile& file, std::string_view voice_id, const std::vector<std::string>& cast_ids);
void remove_voice_from_casts(LibraryFile& file, std::string_view voice_id);

// ===== voice packs ============================================================
// A ".voicepack" file: a zip archive holding "manifest.json" (a PackManifest, written like
// library.json) and one "samples/{hash}.wav" entry per distinct sample. It is the library's
// backup and the way voices and casts travel between libraries; voices and casts are
// matched by id, so importing the same pack twice adds nothing the second time.

inline constexpr std::string_view kPackFormatTag = "quillora-voices";
inline constexpr std::uint32_t kPackFormatVersion = 1;
inline constexpr std::uint64_t kMaxManifestBytes = 4'194'304;       // 4 MiB, decompressed
inline constexpr std::uint64_t kMaxPackSampleBytes = kMaxSampleFileBytes;

struct PackManifest {
  std::string format;
  std::uint32_t version = kPackFormatVersion;
  std::uint64_t exported_at = 0;
  std::vector<Voice> voices;
  std::vector<Cast> casts;
};

struct ExportSelection {
  bool everything = false;
  std::vector<std::string> voice_ids;
  std::vector<std::string> cast_ids;
};

struct ExportResult {
  std::uint64_t voices = 0;
  std::uint64_t samples = 0;  // entries written: distinct sample hashes
  bool operator==(const ExportResult&) const = default;
};

struct PackVoice {
  std::string name;
  VoiceOrigin origin = VoiceOrigin::FromVideo;
  std::uint64_t samples = 0;
  bool already_here = false;
  bool operator==(const PackVoice&) const = default;
};

struct PackSummary {
  std::vector<PackVoice> voices;
  std::vector<std::string> casts;  // names
  bool operator==(const PackSummary&) const = default;
};

struct ImportResult {
  std::uint64_t voices_added = 0;
  std::uint64_t voices_updated = 0;
  std::uint64_t samples_added = 0;
  std::uint64_t casts_added = 0;
  bool operator==(const ImportResult&) const = default;
};

// "samples/{hash}.wav".
std::string pack_sample_entry_name(std::string_view hash);
// The validated manifest, names cleaned and free texts cut.
Result<PackManifest> read_pack_manifest(const std::filesystem::path& path);
// The pack's manifest as JSON text, as export writes it.
std::string pack_manifest_bytes(const PackManifest& manifest);

// Writes the chosen voices and casts to `destination` through ".{name}.part" beside it;
// after an everything export the index's lastBackupAt is set (changedAt stays).
Result<ExportResult> export_pack(const Library& library, const ExportSelection& selection,
                                 const std::filesystem::path& destination);
// What the pack holds and which voices the library already has; nothing is written.
Result<PackSummary> inspect_pack(const std::filesystem::path& folder, const std::filesystem::path& path);
// The pack's new samples, voices and cast members merged into the library, saved once.
Result<ImportResult> import_pack(const Library& library, const std::filesystem::path& path);

Json export_result_json(const ExportResult& result);
Json pack_summary_json(const PackSummary& summary);
Json import_result_json(const ImportResult& result);

}  // namespace quillora
