#pragma once
// The dubbing engine's private Python runtime: its pinned contents and build variant, the
// blocking steps that turn the three downloaded archives into a complete runtime in a
// staging folder (Python unpacked, packages installed with uv), the start check that proves
// a staged runtime loads, and the voice model files kept beside it under "models".
// The download command that drives an install is the installers' (dependencies/installers.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "dependencies.h"
#include "paths.h"

namespace quillora {

// ===== pins and markers ======================================================

enum class RuntimeVariant { Cpu, Cuda };

// "cpu" or "cuda": the text of "variant.txt".
std::string_view runtime_variant_name(RuntimeVariant variant);
// "about 0.5 GB" or "about 2.7 GB": the package download of the variant.
std::string_view runtime_download_size(RuntimeVariant variant);

// The pinned contents of the runtime, settings of the build. An empty digest or commit
// means the release build has not pinned it yet.
struct DubbingRuntimePins {
  std::string_view python_version;    // "3.11.18"
  std::string_view python_build_tag;  // "20261026"
  std::string_view uv_version;        // "0.13.6"
  std::string_view chatterbox_commit; // 40 hexadecimal digits
  std::string_view python_sha256;
  std::string_view uv_sha256;
  std::string_view chatterbox_sha256;
  std::string_view build_date;        // "2026.10.30", the pinned version of "dubbing-runtime"
};
const DubbingRuntimePins& dubbing_runtime_pins();

// Whether the system's loader finds a library by its name.
using LibraryProbe = std::function<bool(const char* name)>;
// The loader's own answer (dlopen).
bool system_library_loads(const char* name);

// True when the NVIDIA driver's CUDA library "libcuda.so.1" can be loaded; the variant is
// cuda then, else cpu.
bool cuda_driver_present(const LibraryProbe& loads = system_library_loads);

// The installed runtime in `folder` is current: its program is a file, the last word of
// "version.txt" is the pinned build date, and "variant.txt" (trimmed) is `wanted`.
// Unreadable files count as empty.
bool read_runtime_markers(const std::filesystem::path& folder, RuntimeVariant wanted);

// True when the installed runtime is the CUDA build: "variant.txt" of the runtime's folder,
// trimmed, is "cuda". A missing folder or file, or one that cannot be read, gives false.
bool read_runtime_variant(const AppFolders& folders);

// "Dubbing runtime (Python 3.11.18, torch 2.6.0 {variant}, Chatterbox, Demucs) 2026.10.30".
std::string runtime_version_label(RuntimeVariant variant);

// "temp"/"dubbing-runtime-work" of the application-data folder, emptied (created when
// missing). Fails with the folder's or clear_directory's sentence.
Result<std::filesystem::path> dubbing_runtime_work_dir(const AppFolders& folders);

// The requirement list of the variant, written as "requirements.txt" for uv.
std::string_view runtime_requirements(RuntimeVariant variant);

// ===== uv ====================================================================

// Receives (status, message, step) with step on a scale of 0 to 62; called on the thread
// that runs the install steps (or, while uv runs, on the thread that reports its progress).
using RuntimeInstallProgress =
    std::function<void(std::string_view status, std::string_view message, std::uint32_t step)>;

// What every uv run needs.
struct UvContext {
  std::filesystem::path uv;        // the program, unpacked into the work folder
  std::filesystem::path python;    // the staged runtime's program
  std::filesystem::path work_dir;  // current folder, "uv.log", "uv-cache"
  CancelToken cancel;
};

// The package run's arguments (the variant's PyTorch index among them).
std::vector<std::string> uv_pip_args(const std::filesystem::path& python, const std::filesystem::path& requirements,
                                     RuntimeVariant variant);
// The run that installs the Chatterbox source folder into the staged runtime.
std::vector<std::string> uv_chatterbox_args(const std::filesystem::path& python,
                                            const std::filesystem::path& source_dir);

// "Installing the Python packages ({size} to download, several minutes) - {elapsed}", the
// elapsed time as "{s} s" below a minute and "{m} min {s} s" from a minute on.
std::string uv_progress_message(std::string_view size_label, std::chrono::seconds elapsed);

// The periodic report of the package run: `report` gets ("installing", the message, 6)
// at once and every `interval` while uv runs.
struct UvProgress {
  std::string size_label;
  RuntimeInstallProgress report;
  std::chrono::milliseconds interval{5000};
};

// Runs uv from the work folder with both its output streams going to "uv.log" through one
// open file, with UV_CACHE_DIR, UV_NO_CONFIG, UV_PYTHON_DOWNLOADS, UV_HTTP_TIMEOUT and
// NO_COLOR set and PYTHONHOME, PYTHONPATH and VIRTUAL_ENV removed. A set cancel flag kills
// uv at once and ends the run as cancelled. Failures: the system's text for the log,
// "Could not start the package installer: {}", "Lost track of the package installer: {}",
// or describe_uv_failure of the log after a non-zero exit.
OutcomeStatus run_uv(const UvContext& context, const std::vector<std::string>& args,
                     const std::optional<UvProgress>& progress = std::nullopt);

// The sentence for a failed uv run from its log: the disk-space sentence, or a headline
// (the connection one, or "Installing the Python packages failed.") over the log's last 6
// non-empty lines.
std::string describe_uv_failure(std::string_view log);

// ===== install steps =========================================================

struct RuntimeInstallPaths {
  std::filesystem::path python_archive;      // "dubbing_python.tar.gz"
  std::filesystem::path uv_archive;          // "dubbing_uv.tar.gz" (Linux) / "dubbing_uv.zip"
  std::filesystem::path chatterbox_archive;  // "dubbing_chatterbox.zip"
  std::filesystem::path work_dir;            // emptied
  std::filesystem::path staging_dir;         // the install plan's staging folder
  RuntimeVariant variant = RuntimeVariant::Cpu;
  std::string chatterbox_commit;             // names the source archive's top folder
};

// Step positions on the 0 to 62 scale.
inline constexpr std::uint32_t kRuntimeStepUnpack = 4;
inline constexpr std::uint32_t kRuntimeStepPackages = 6;
inline constexpr std::uint32_t kRuntimeStepChatterbox = 58;
inline constexpr std::uint32_t kRuntimeStepCheck = 60;
inline constexpr std::uint32_t kRuntimeSteps = 62;

// Python unpacked into the staging folder, uv and the Chatterbox source into the work
// folder, the requirement list written, the packages and Chatterbox installed with uv, and
// the marker files written. The first failure's sentence ends it; a set cancel flag ends
// it as cancelled.
OutcomeStatus install_runtime_in_staging(const RuntimeInstallPaths& paths, const CancelToken& cancel,
                                         const RuntimeInstallProgress& progress);

// ===== start check ===========================================================

// The check program the staged Python runs (188 bytes).
std::string_view runtime_check_program();

inline constexpr std::chrono::seconds kRuntimeCheckLimit{600};

// Starts the runtime's Python in `folder` on the check program and judges its exit: 0
// passes; 3 (CUDA unusable), 4 (no watermarker), another code (packages did not load, with
// the last 4 lines of its error output) and a crash each have their sentence. Past `limit`
// the process is killed and the check fails.
Status verify_dubbing_runtime(const std::filesystem::path& folder, std::chrono::milliseconds limit = kRuntimeCheckLimit);

// ===== voice model files =====================================================

// The address of a row's file: the model hub's address (`hub`, the endpoints' model_hub),
// the row's source, the file name.
std::string voice_model_url(std::string_view hub, const VoiceModelFile& row);

// "a voice model, {file name} ({size})": whole MB below 1 GiB, else GB with one decimal.
std::string size_label(const VoiceModelFile& row);

// Writes the record as JSON with two-space indents and no line end at the end, through a
// temporary file renamed over it. Fails with "Could not record a voice model file: {}".
Status save_voice_model_registry(const std::filesystem::path& models_folder, const VoiceModelRegistry& record);
// Sets one entry of the record and saves it.
Status record_voice_model_file(const std::filesystem::path& models_folder, std::string_view path,
                               std::string_view sha256);

// The rows to download, in table order: those that need a download, and files of the right
// size without a record entry whose SHA-256 is not the table's (matching ones are recorded).
Result<std::vector<VoiceModelFile>> verify_existing_voice_models(const std::filesystem::path& models_folder,
                                                                 std::span<const VoiceModelFile> table);

// Moves a downloaded (already verified) file into its place under "models" and records it.
// The file is removed when it cannot be moved.
Status install_voice_model_file(TempFile& downloaded, const std::filesystem::path& models_folder,
                                const VoiceModelFile& row);

// Removes files of "chatterbox-mtl" and "demucs" (not their subfolders) and record entries
// that the table does not name. Never fails.
void prune_voice_models(const std::filesystem::path& models_folder, std::span<const VoiceModelFile> table);

// Removes one entry of the file system with everything in it; a missing entry is no error.
using RemoveEntry = std::function<std::error_code(const std::filesystem::path&)>;
const RemoveEntry& real_remove_entry();

// Removes "chatterbox-mtl", "demucs" and "dubbing_models.json" from the models folder;
// answers the first error.
std::error_code remove_voice_models(const std::filesystem::path& models_folder,
                                    const RemoveEntry& remove = real_remove_entry());

}  // namespace quillora
