#pragma once
// The tool, model and update manager: the tools' versions, the probes of installed tools, the
// install plan and swap with its start-up repair, release assets, the update cache, the models
// in the application-data folder and the status of what is installed. The tool table and the
// lookup of a tool's program are tool_lookup.h, which modules that only run tools include
// instead of this header; the installers themselves are dependencies/installers.h.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/blocking_step.h"
#include "core/json.h"
#include "core/result.h"
#include "paths.h"
#include "tool_lookup.h"

namespace quillora {

struct AppState;

// ===== tool versions =========================================================
// What the version probe asks a tool and the versions this release installs.

// The one argument that makes a tool print its version, or none (never probed).
std::optional<std::string_view> version_flag(std::string_view id);
// The version this release installs for an update key (the id, or "whisper-" + variant).
// "whisper-cpu" on Linux is the release of the whisper-cli shipped with the program.
std::optional<std::string_view> pinned_version(std::string_view update_key);

// ===== shipped whisper.cpp ===================================================
// The whisper.cpp command-line program that is built with this program from pinned source
// and ships beside it in the resources folder, as recorded when it was built.

struct ShippedWhisperBuild {
  std::string_view version;   // "1.9.1"; empty when this program was built without whisper.cpp
  std::string_view sha256;    // of the file, lower-case hex; empty likewise
  std::string_view resource;  // its path in the resources folder ("whisper.cpp/whisper-cli")
};

const ShippedWhisperBuild& shipped_whisper_build();

// "v" + the version: the release tag that a whisper.cpp install of this build records.
std::string shipped_whisper_release(const ShippedWhisperBuild& build);

// ===== tool probe ============================================================
// What an install folder tells about the installed tool: the version line a program prints
// and the whisper.cpp build variant named by the marker files.

// Runs `program` with `flag` as its one argument (no input, output captured) and answers
// the trimmed first line of its standard output; none when it cannot start, does not end
// with exit code 0 within the time limit, or the line is empty. Standard error is ignored.
std::optional<std::string> probe_tool_version(const std::filesystem::path& program, std::string_view flag);

// The first line of program output as the version probe reads it: up to the first "\n"
// (a "\r" before it dropped), invalid UTF-8 replaced, trimmed; none when empty.
std::optional<std::string> first_output_line(std::string_view output);

// The build variant of a whisper.cpp install folder: "variant.txt" trimmed and lower-cased
// when not empty, else guessed from "version.txt" ("cuda", "vulkan", "metal" or "cpu");
// none when neither file can be read.
std::optional<std::string> read_whisper_variant(const std::filesystem::path& install_folder);

// ===== install swap ==========================================================
// Swapping a staged install into place, and repairing at start-up what a crash left of a
// swap. An install folder "binaries/{folder}" has two siblings while it is replaced: the
// staging folder "{folder}.new" (the complete new install) and the backup "{folder}.old"
// (the old install, kept until the swap is done).

// The file-system operations of a swap, replaceable so that tests can make one fail.
struct SwapFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Removes a folder with everything in it; a missing folder is no error.
  std::function<std::error_code(const std::filesystem::path& folder)> remove_tree;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The real file system and a real sleep.
const SwapFileOps& real_swap_file_ops();

// The path beside `path` named by its last part + "." + suffix.
std::filesystem::path sibling_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Removes the folder with its contents when it exists and creates it empty. Fails with
// "Failed to clear previous install: {error}", or the system's text when it cannot be created.
Status clear_directory(const std::filesystem::path& folder);

// Renames; while the system answers "permission denied" (a file in the folder is held
// open) waits 300 ms and tries again, at most 5 attempts in all. Answers the last error,
// or an empty error code on success.
std::error_code rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const SwapFileOps& ops = real_swap_file_ops());

// Puts `staging` in the place of `target`, keeping the old install at `backup`. When the
// second rename fails the old install is moved back. The error names the move that failed
// and says that the current install was kept (or, when the old install could not be moved
// back either, that the tool is missing until the next start repairs it).
Status replace_install(const std::filesystem::path& staging, const std::filesystem::path& target,
                       const std::filesystem::path& backup, const SwapFileOps& ops = real_swap_file_ops());

// Start-up: for every install folder under `binaries`, a leftover backup goes back into
// place when the folder is missing and is removed otherwise; a leftover staging folder is
// removed. Failures are logged; the pass never stops.
void repair_interrupted_installs(const std::filesystem::path& binaries,
                                 const SwapFileOps& ops = real_swap_file_ops());
// The same for the application-data "binaries" folder; does nothing when it is unknown.
void repair_interrupted_installs(const AppFolders& folders);

// Start-up: when the ffsubsync program is missing from its install folder but a release's
// own program name is there, renames that file to the program's name. Failures are logged.
void fix_ffsubsync_executable_name(const std::filesystem::path& program,
                                   const SwapFileOps& ops = real_swap_file_ops());
// The same for the installed ffsubsync program; does nothing when its path is unknown.
void fix_ffsubsync_executable_name(const AppFolders& folders);

// ===== install step ==========================================================
// The one place where an installed tool is replaced. An installer makes an InstallPlan,
// fills its staging folder (with the marker files), and hands the plan to
// install_from_staging, which checks that the staged programs start, claims the tool for
// the update, swaps the folders and drops the backup. A failed install leaves the
// installed version as it was and removes the staging folder.

// The folders of one install. Dropping a plan that is still armed removes the staging
// folder with everything in it (a failure to remove is ignored).
class InstallPlan {
 public:
  InstallPlan(std::string id, std::filesystem::path target, std::vector<std::string> folder_ids);
  InstallPlan(InstallPlan&& other) noexcept;
  InstallPlan& operator=(InstallPlan&&) = delete;
  InstallPlan(const InstallPlan&) = delete;
  InstallPlan& operator=(const InstallPlan&) = delete;
  ~InstallPlan();

  const std::string& id() const { return id_; }
  const std::filesystem::path& target() const { return target_; }    // binaries/{folder}
  const std::filesystem::path& staging() const { return staging_; }  // binaries/{folder}.new
  const std::filesystem::path& backup() const { return backup_; }    // binaries/{folder}.old
  // Every tool id whose row shares the install folder ("ffmpeg" and "ffprobe" for FFmpeg):
  // the programs verified and the tool keys claimed for the update.
  const std::vector<std::string>& folder_ids() const { return folder_ids_; }
  bool armed() const { return armed_; }
  // The staging folder has become the install: keep it when the plan is dropped.
  void disarm() { armed_ = false; }

 private:
  std::string id_;
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::filesystem::path backup_;
  std::vector<std::string> folder_ids_;
  bool armed_ = true;
};

// The plan for a tool id, with its staging folder emptied and created. Fails with
// "Unknown dependency: {id}", the application-data folder's error, or clear_directory's.
Result<InstallPlan> plan_install(const AppFolders& folders, std::string_view id);

// The start check of a staged install folder that the installer of a tool brings along.
using StagedStartCheck = std::function<Status(const std::filesystem::path& staging)>;

// Checks, id by id, that the staged programs are there and start. The failure sentences
// end with "so the current install was kept.". The dubbing runtime is checked with
// `runtime_check` (its installer's start check); without one it is always refused.
Status verify_staged_install(const std::filesystem::path& staging, const std::vector<std::string>& ids,
                             const StagedStartCheck& runtime_check = {});

// Verifies the staged install, claims its tools for the update, stops the dubbing engine
// when its runtime is replaced, swaps the folders and removes the backup. The plan is
// released when this returns, however it ends.
Status install_from_staging(AppState& state, InstallPlan plan,
                            const SwapFileOps& ops = real_swap_file_ops());

// Stops the dubbing engine before its runtime is replaced or removed; succeeds at once when
// no id is "dubbing-runtime". Refuses while a dubbing request is talking to the engine.
Status stop_dubbing_worker_for_install(AppState& state, const std::vector<std::string>& ids);

// Marker files of an install folder ("version.txt", "variant.txt", "release.txt"): one
// value as UTF-8 text with no line end. Reading trims white space at both ends; a file
// that is missing, unreadable, not UTF-8 or empty after trimming reads as none.
std::optional<std::string> read_marker(const std::filesystem::path& folder, std::string_view file_name);
// A file of an install folder whole, as it is; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);
// Writes the value whole; a failure is the system's error text.
Status write_marker(const std::filesystem::path& folder, std::string_view file_name, std::string_view value);

// ===== release assets ========================================================
// Release lists of the code-hosting service's API and the choice of a build's archive
// among their assets, shared by the whisper.cpp installer and the update check.

struct GithubAsset {
  std::string name;
  std::string browser_download_url;
  // The SHA-256 the service publishes for the asset (its "digest" member, "sha256:{hex}"),
  // lower-case hex; none when the release lists no digest of that form.
  std::optional<std::string> sha256;
};

struct GithubRelease {
  std::string tag_name;  // empty when absent
  bool draft = false;
  bool prerelease = false;
  std::vector<GithubAsset> assets;
};

// A release list: a JSON array of releases. Other keys are ignored; a missing `assets`,
// `name` or `browser_download_url`, a member of the wrong type, a key given twice in one
// object or anything after the value makes the whole answer unreadable (the error says why).
Result<std::vector<GithubRelease>> parse_github_releases(std::string_view body);

// A test on an asset's lower-cased name.
using AssetNameTest = bool (*)(std::string_view lower_name);

bool is_cpu_whisper_asset(std::string_view lower_name);
bool is_cuda_whisper_asset(std::string_view lower_name);
// "cpu" and "cuda" (exact) have a test; every other variant has none.
AssetNameTest whisper_asset_predicate(std::string_view variant);

struct ReleaseAsset {
  const GithubRelease* release;
  const GithubAsset* asset;
};

// The first ".zip" asset (lower-cased name of at least 4 bytes) that passes the test: first
// among final releases in list order, then, when none fits, among prereleases too. Drafts
// are never taken.
std::optional<ReleaseAsset> pick_release_asset(const std::vector<GithubRelease>& releases, AssetNameTest test);

// The digest for `file_name` in a published checksum text: lines of "{hex}  {name}" (a "*"
// before the name allowed), or a text that is one digest alone. None when no 64-digit
// hexadecimal digest is given for that file. Answered in lower case.
std::optional<std::string> published_sha256(std::string_view checksums, std::string_view file_name);

// ===== update cache ==========================================================
// The latest tool versions known from the last update check ("update_cache.json" in the
// application-data folder), and the rule that says whether an installed tool has a newer
// version.

// Update key (the tool id, or "whisper-" + variant) -> latest version text.
using LatestVersions = std::map<std::string, std::string, std::less<>>;

struct UpdateCache {
  std::uint64_t checked_at = 0;  // seconds since the Unix epoch of the last counted check; 0: none
  LatestVersions latest;
};

// Reads the cache object; a missing key takes its empty value. Fails with the JSON
// reader's text when the object does not have that shape.
Result<UpdateCache> read_update_cache(const Json& object);
// {"checked_at": ..., "latest": {...}} in this order.
Json update_cache_json(const UpdateCache& cache);

// The cache of the application-data folder; a missing, unreadable or damaged file, or an
// unknown folder, gives the empty cache.
UpdateCache load_update_cache(const AppFolders& folders);
// Writes the cache whole (compact JSON through a temporary file). Fails with the
// application-data folder's error or the system's text.
Status save_update_cache(const AppFolders& folders, const UpdateCache& cache);

// "whisper-{variant}" for whisper with a known variant, else the id.
std::string update_key(std::string_view id, const std::optional<std::string>& variant);

// The numbers of a version text: its last word, one leading "v" dropped, its leading run
// of digits and dots without trailing dots, split at the dots. None when there is no word,
// the run is empty, or a part is empty or too large.
std::optional<std::vector<std::uint64_t>> parse_version_numbers(std::string_view text);

// The newer version known for an installed tool, exactly as written in the pin or the
// cache, or none. whisper compares the "release.txt" of its install folder with the latest
// tag (any difference counts); every other tool compares version numbers.
std::optional<std::string> update_available(std::string_view id, const std::optional<std::string>& installed_version,
                                            const std::filesystem::path& install_folder,
                                            const std::optional<std::string>& variant, const LatestVersions& latest);

// ===== status ================================================================
// What is installed: for every row of the tool table, whether its program is there and,
// in the detailed status, its version, program path, whisper.cpp build variant and the
// newer version known from the last update check.

struct DependencyInfo {
  std::string name;  // the tool id
  bool installed = false;
  bool supported = false;  // the row has a program on this platform
  std::optional<std::string> version;
  std::optional<std::string> path;
  std::optional<std::string> variant;  // whisper only
  std::optional<std::string> update;
  // Where an installed tool's program comes from: "own" (its install folder) or "system"
  // (found on PATH); none when not installed.
  std::optional<std::string> source;
  // Why this build cannot install the tool here (the installer would only answer this
  // sentence); none when it can.
  std::optional<std::string> not_installable;
};

// Why this build cannot install a tool (by id), or none; supplied by the installers.
using InstallRefusal = std::function<std::optional<std::string>(std::string_view id)>;

// {"name", "installed", "supported", "version", "path", "variant", "update"} in this
// order; an absent value is null.
Json dependency_info_json(const DependencyInfo& info);

// From file existence alone (for the dubbing runtime also the voice model files' sizes
// and their record). Starts no program.
// `search_path` is the PATH searched for system programs.
DependencyInfo quick_dependency_info(const std::filesystem::path& binaries, const ToolEntry& row,
                                     std::string_view search_path);
// The quick status, and for an installed row its version (probing the program where the
// tool prints one), path, variant and update. A system program has no update: it is not
// ours to update.
DependencyInfo detailed_dependency_info(const std::filesystem::path& binaries, const ToolEntry& row,
                                        const LatestVersions& latest, std::string_view search_path);

// Every row of the tool table, in table order.
std::vector<DependencyInfo> quick_dependency_infos(const std::filesystem::path& binaries,
                                                   std::string_view search_path);
std::vector<DependencyInfo> detailed_dependency_infos(const std::filesystem::path& binaries,
                                                      const LatestVersions& latest, std::string_view search_path);

// The answers of the two status commands: an object from tool id to its status, over the
// application-data folder and this process's PATH, each entry's `not_installable` from
// `refusal` (none when it is empty). Fail with "Failed to get app data directory"; the
// detailed one also with "Dependency check failed: {cause}" when its work stops abnormally.
Result<Json> check_all_dependencies_fast(const AppFolders& folders, const InstallRefusal& refusal = {});
Result<Json> check_all_dependencies_detailed(const AppFolders& folders, const InstallRefusal& refusal = {});

// The version a tool's first output line gives, by the tool's rule: the third word for
// FFmpeg's programs, the word "v" + digits for mkvextract (leading "v"s removed), the
// whole line for the others that are probed.
std::optional<std::string> version_from_output_line(std::string_view id, std::string_view line);

// ===== models ================================================================
// The speech models that are installed: the complete sherpa-onnx speech engines and the
// Whisper model files ("ggml-{name}.bin") of the models folder.

// Whether the engine of a tool id ("qwen3asr" or "parakeet") is complete in its install
// folder; the speech engine module answers it from the engine's layout.
using EngineCompleteTest = std::function<bool(std::string_view tool_id, const std::filesystem::path& folder)>;

// "qwen3-asr" and "parakeet" when complete, in that order, then the name of every Whisper
// model file in `models`, in the order the file system lists them. A missing or unlistable
// folder gives the engines alone.
std::vector<std::string> installed_models(const std::filesystem::path& models, const std::filesystem::path& qwen3asr,
                                          const std::filesystem::path& parakeet, const EngineCompleteTest& complete);

// The same for the application-data folder. Fails with "Failed to get app data directory",
// or "Failed to read models directory: {cause}" when the work stops abnormally.
Result<std::vector<std::string>> list_installed_models(const AppFolders& folders, const EngineCompleteTest& complete);

// ===== voice models ==========================================================
// The voice model files of the dubbing engine, kept under "models" beside the runtime's
// install, and the record "dubbing_models.json" of the files whose digest was verified.
// The dependency status asks here whether the files are complete.

struct VoiceModelFile {
  std::string_view path;    // under "models", "/" between folder levels
  std::string_view sha256;  // expected digest, lower-case hex (a setting of the build; empty: none known)
  std::uint64_t size;       // exact size in bytes
  // Where the model hub keeps the file: "{repository}/resolve/{revision}" under the hub's
  // address, the file name (the last part of `path`) after it. A setting of the build.
  std::string_view source;
};

// The eleven files, in table order.
std::span<const VoiceModelFile> voice_model_files();

// "dubbing_models.json": path -> verified digest. Missing, unreadable or damaged gives an
// empty record; entries whose value is not text are left out.
using VoiceModelRegistry = std::map<std::string, std::string, std::less<>>;
inline constexpr std::string_view kVoiceModelRegistryFile = "dubbing_models.json";
VoiceModelRegistry load_voice_model_registry(const std::filesystem::path& models_folder);

// Reads only metadata and the record: the file is missing or has the wrong size, or the
// record holds a different digest for it. A file of the right size that the record does
// not list counts as present.
bool voice_model_needs_download(const std::filesystem::path& models_folder, const VoiceModelRegistry& record,
                                const VoiceModelFile& row);

// True when `python` (the runtime's program) is a regular file and no row of the table needs
// a download.
bool voice_models_complete(const std::filesystem::path& python, const std::filesystem::path& models_folder,
                           std::span<const VoiceModelFile> table = voice_model_files());

}  // namespace quillora
