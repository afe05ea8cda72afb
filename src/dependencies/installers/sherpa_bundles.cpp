/*
 * Installs three bundles built on the sherpa-onnx runtime through one shared routine: two speech
 * recognisers and speaker detection. A table row holds what differs in texts, progress ranges and
 * file roles, while BundleSources holds the URLs and digests; both list their three files in the
 * same order and must be kept in step. Each file is downloaded to a temporary path, then unpacked
 * or copied into staging. There the bundle is checked for completeness and given its version
 * marker before it replaces the current install.
 */
#include "dependencies/installers/sherpa_bundles.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "core/host.h"
#include "dependencies.h"
#include "diarization.h"
#include "download.h"
#include "dependencies/installers/pinned_digests.h"
#include "dependencies/installers/program_install.h"
#include "sherpa.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// The three archive names serve twice: they form the download URL, and they are the top folder
// expected inside the archive. Changing one changes both.
constexpr std::string_view kParakeetArchive = "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8";
constexpr std::string_view kQwen3AsrArchive = "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25";
constexpr std::string_view kSegmentationArchive = "sherpa-onnx-pyannote-segmentation-3-0";
constexpr std::string_view kVoicePrintModel = "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";

// What sets the bundles apart. File 0 is always the runtime archive; of the other two one is
// a model archive unpacked through a member rule and one a single file copied into "model".
struct BundleRow {
  SherpaBundle bundle;
  std::string_view key;  // tool id, download key, `dependency` of the events
  std::string_view connecting;
  std::string_view unpacking;
  std::string_view completed;
  // Shown when the unpacked bundle fails the completeness check, at which point the existing
  // install has not been touched.
  std::string_view missing_files;
  std::array<std::string_view, 3> labels;
  std::array<std::string_view, 3> temp_suffixes;  // temporary file "{key}_{suffix}"
  std::array<DownloadProgressRange, 3> ranges;
  // Positions in the file list, either 1 or 2, that tell unpack_bundle which download to unpack
  // and which to copy.
  std::size_t archive_index;
  std::string_view archive_top;  // the model archive's top folder
  std::size_t single_index;
  std::string_view single_destination;  // below the staging folder
};

// In each row the progress ranges join without a gap and end at 95, just below the 96 at which
// unpacking is reported. Their widths follow the sizes: a recogniser's large model gets 4 to 95,
// while for speaker detection, with its small models, the runtime takes 0 to 70.
constexpr std::array<BundleRow, 3> kBundles{{
    {SherpaBundle::Parakeet, "parakeet", "Connecting to download Parakeet...", "Unpacking Parakeet...",
     "Parakeet installed successfully",
     "The Parakeet download was missing files, so the current install was kept.",
     {"the speech runtime", "the voice-detection model", "the Parakeet model (about 490 MB)"},
     {"runtime.tar.bz2", "silero_vad.onnx", "model.tar.bz2"},
     {{{0, 3}, {3, 4}, {4, 95}}},
     2, kParakeetArchive, 1, "model/silero_vad.onnx"},
    {SherpaBundle::Qwen3Asr, "qwen3asr", "Connecting to download Qwen3-ASR...", "Unpacking Qwen3-ASR...",
     "Qwen3-ASR installed successfully",
     "The Qwen3-ASR download was missing files, so the current install was kept.",
     {"the speech runtime", "the voice-detection model", "the Qwen3-ASR model (about 880 MB)"},
     {"runtime.tar.bz2", "silero_vad.onnx", "model.tar.bz2"},
     {{{0, 3}, {3, 4}, {4, 95}}},
     2, kQwen3AsrArchive, 1, "model/silero_vad.onnx"},
    {SherpaBundle::Diarization, "diarization", "Connecting to download speaker detection...",
     "Unpacking speaker detection...", "Speaker detection installed successfully",
     "The speaker detection download was missing files, so the current install was kept.",
     {"the speech runtime", "the speaker-segmentation model (about 7 MB)", "the voice-print model (about 30 MB)"},
     {"runtime.tar.bz2", "segmentation.tar.bz2", "embedding.onnx"},
     {{{0, 70}, {70, 80}, {80, 95}}},
     1, kSegmentationArchive, 2, "model/embedding.onnx"},
}};

const BundleRow& bundle_row(SherpaBundle bundle) {
  for (const BundleRow& row : kBundles) {
    if (row.bundle == bundle) return row;
  }
  // A bundle without a row gets the first one, so a new bundle needs its own row here, or it would
  // be installed under the key "parakeet".
  return kBundles.front();
}

// Names as they stand below the archive's top folder. Files that match no entry are left out of
// the install; the Qwen3-ASR tokenizer files are matched by their folder instead.
constexpr std::array<std::string_view, 4> kParakeetMembers = {"encoder.int8.onnx", "decoder.int8.onnx",
                                                              "joiner.int8.onnx", "tokens.txt"};
constexpr std::array<std::string_view, 3> kQwen3AsrMembers = {"conv_frontend.onnx", "encoder.int8.onnx",
                                                              "decoder.int8.onnx"};

ArchiveDigest pinned(std::string_view digest) { return {.pinned = std::string(digest), .checksums_url = {}}; }

// The runtime's programs lie directly under "{name}/bin/"; the Linux build keeps its shared
// libraries under "{name}/lib/", which land beside the programs as the Windows DLLs do.
TarMemberRule runtime_rule(const std::string& runtime_name) {
  TarMemberRule programs = flat_files_rule(runtime_name + "/bin/");
  if (this_release_platform() == ReleasePlatform::Windows) return programs;
  TarMemberRule libraries = flat_files_rule(runtime_name + "/lib/");
  // Both rules are captured by value, as the returned rule outlives this function. The programs
  // are tried first, and a name that neither rule accepts is skipped.
  return [programs, libraries](std::string_view name) -> std::optional<std::string> {
    if (auto out = programs(name)) return out;
    return libraries(name);
  };
}

// Joins the top folder with the bundle's own member function, which expects names below that
// folder. For Parakeet, "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8/tokens.txt" is judged as
// "tokens.txt" and ends up as "model/tokens.txt".
TarMemberRule model_rule(const BundleRow& row) {
  std::string prefix = std::string(row.archive_top) + "/";
  if (row.bundle == SherpaBundle::Diarization) return prefixed_rule(prefix, segmentation_archive_member);
  return prefixed_rule(prefix, [engine = row.bundle](std::string_view entry) {
    return sherpa_model_archive_member(engine, entry);
  });
}

// Copies the single downloaded model file to its place below the staging folder.
Status place_single_file(const fs::path& file, const fs::path& destination) {
  if (!destination.has_parent_path()) return fail("Invalid model path");
  std::error_code ec;
  // Makes the "model" folder if it is not there yet; an existing one is no error, so this step
  // does not depend on the archive having created it.
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(ec.message());
  // A copy rather than a move: the temporary file stays with its guard.
  fs::copy_file(file, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(ec.message());
  return ok();
}

// The blocking part: the runtime's programs flat, the model archive's members, the single file.
OutcomeStatus unpack_bundle(const BundleRow& row, const std::string& runtime_name, std::span<const TempFile, 3> files,
                     const fs::path& staging, const CancelToken& cancel) {
  // Both archives are unpacked into the same staging folder without clashing, because the
  // runtime's files land flat at its top and the model's files below "model/".
  auto runtime =
      extract_tar_download(files[0].path(), staging, cancel, Decompressor::Bzip2, runtime_rule(runtime_name));
  if (!runtime) return fail(runtime.error());
  auto model =
      extract_tar_download(files[row.archive_index].path(), staging, cancel, Decompressor::Bzip2, model_rule(row));
  if (!model) return fail(model.error());
  if (Status placed = place_single_file(files[row.single_index].path(), staging / fs::path(row.single_destination));
      !placed) {
    return fail(placed.error());
  }
  return {};
}

// Uses the same checks that decide whether an engine counts as installed, but on the staging
// folder, so an incomplete bundle is noticed before the swap.
bool bundle_complete(SherpaBundle bundle, const fs::path& folder) {
  switch (bundle) {
    case SherpaBundle::Parakeet:
      return sherpa_asr_installed(sherpa_asr_paths(SherpaEngine::Parakeet, folder));
    case SherpaBundle::Qwen3Asr:
      return sherpa_asr_installed(sherpa_asr_paths(SherpaEngine::Qwen3Asr, folder));
    case SherpaBundle::Diarization: return diarization_installed(diarization_paths(folder));
  }
  return false;
}

// The three download items with their temporary files and expected digests.
Outcome<std::vector<DownloadItem>> download_items(const HttpClient& client, const BundleRow& row,
                                                 const BundleSources& sources, std::span<const TempFile, 3> files,
                                                 const CancelToken& cancel) {
  std::vector<DownloadItem> items;
  for (std::size_t i = 0; i < 3; ++i) {
    const BundleFile& file = sources.files[i];
    // The part of the URL after the last slash is the name under which the digest is looked up.
    std::string file_name = file.url.substr(file.url.rfind('/') + 1);
    // All three digests are settled before the first download starts, so a missing one ends the
    // install without fetching several hundred megabytes.
    auto digest = expected_archive_sha256(client, file.digest, file_name, cancel);
    if (!digest) return fail(digest.error());
    // URL, temporary file, label and range are paired by index alone, which is why the order in
    // the sources must match the order in the row.
    items.push_back({file.url, files[i].path(), *digest, std::string(row.labels[i]), row.ranges[i]});
  }
  return items;
}

}  // namespace

// The result is both the runtime archive's name without its ending and the top folder inside it,
// which runtime_rule relies on.
std::string sherpa_runtime_name(ReleasePlatform platform) {
  if (platform == ReleasePlatform::Windows) {
    return fmt::format("sherpa-onnx-v{}-win-x64-shared-MD-Release-no-tts", kSherpaRelease);
  }
  return fmt::format("sherpa-onnx-v{}-linux-x64-shared", kSherpaRelease);
}

BundleSources sherpa_bundle_sources(SherpaBundle bundle, const Endpoints& endpoints, ReleasePlatform platform) {
  const std::string& base = endpoints.sherpa_releases;
  std::string runtime_name = sherpa_runtime_name(platform);
  BundleFile runtime{fmt::format("{}/v{}/{}.tar.bz2", base, kSherpaRelease, runtime_name),
                     pinned(platform == ReleasePlatform::Windows ? pinned_sha256::kSherpaRuntimeWindows
                                                                 : pinned_sha256::kSherpaRuntimeLinux)};
  // Here the archive is file 1 and the single file is file 2, the reverse of the recognisers
  // below. The `archive_index` and `single_index` of the rows follow the same order.
  if (bundle == SherpaBundle::Diarization) {
    return {runtime_name,
            {runtime,
             BundleFile{fmt::format("{}/speaker-segmentation-models/{}.tar.bz2", base, kSegmentationArchive),
                        pinned(pinned_sha256::kSegmentationModel)},
             // The release location spells this folder so.
             BundleFile{fmt::format("{}/speaker-recongition-models/{}", base, kVoicePrintModel),
                        pinned(pinned_sha256::kVoicePrintModel)}}};
  }
  bool parakeet = bundle == SherpaBundle::Parakeet;
  return {runtime_name,
          {runtime, BundleFile{base + "/asr-models/silero_vad.onnx", pinned(pinned_sha256::kSileroVad)},
           BundleFile{fmt::format("{}/asr-models/{}.tar.bz2", base, parakeet ? kParakeetArchive : kQwen3AsrArchive),
                      pinned(parakeet ? pinned_sha256::kParakeetModel : pinned_sha256::kQwen3AsrModel)}}};
}

// Maps a name below the archive's top folder to its place below staging, or to nothing when the
// file is not wanted. The diarization bundle has its own function, so it gets nothing here.
std::optional<std::string> sherpa_model_archive_member(SherpaBundle engine, std::string_view entry) {
  std::span<const std::string_view> members = kParakeetMembers;
  if (engine == SherpaBundle::Qwen3Asr) {
    // "tokenizer/" has 10 characters, so the size test drops the entry of the folder itself and
    // keeps what lies in it: "tokenizer/vocab.json" becomes "model/tokenizer/vocab.json".
    if (entry.starts_with("tokenizer/") && entry.size() > 10) return "model/" + std::string(entry);
    members = kQwen3AsrMembers;
  } else if (engine != SherpaBundle::Parakeet) {
    return std::nullopt;
  }
  for (std::string_view member : members) {
    // Only a full match counts, so a file of the same name in a subfolder is not taken.
    if (entry == member) return "model/" + std::string(entry);
  }
  return std::nullopt;
}

// Both files get telling names, since they share the "model" folder with the voice-print model,
// where "model.onnx" would not say which one it is.
std::optional<std::string> segmentation_archive_member(std::string_view entry) {
  if (entry == "model.onnx") return "model/segmentation.onnx";
  if (entry == "LICENSE") return "model/segmentation-LICENSE.txt";
  return std::nullopt;
}

// The text for the version marker. Each id named here must have a pinned version, because the
// result is dereferenced directly.
std::string sherpa_engine_version_label(SherpaBundle bundle) {
  switch (bundle) {
    case SherpaBundle::Parakeet:
      return fmt::format("Parakeet TDT 0.6B v3 (sherpa-onnx {}) {}", kSherpaRelease, *pinned_version("parakeet"));
    case SherpaBundle::Qwen3Asr:
      return fmt::format("Qwen3-ASR 0.6B (sherpa-onnx {}) {}", kSherpaRelease, *pinned_version("qwen3asr"));
    case SherpaBundle::Diarization:
      return fmt::format("Speaker diarization (sherpa-onnx {}) {}", kSherpaRelease, *pinned_version("diarization"));
  }
  return {};
}

Outcome<std::string> install_sherpa_engine(AppState& state, Host& host, SherpaBundle bundle,
                                          const BundleSources& sources) {
  const BundleRow& row = bundle_row(bundle);
  const std::string key(row.key);
  auto started = start_install(state, key);
  if (!started) return fail(started.error());
  // References into `started`, which keeps the registration alive for the cancel token until the
  // function ends.
  DownloadRegistration& registration = started->registration;
  InstallPlan& plan = started->plan;
  auto client = build_http_client();
  if (!client) return fail(client.error());
  emit_download_progress(host, key, "downloading", row.connecting, 0);

  // The guards live until the function returns, so the downloads are still there while
  // unpack_bundle reads them. The key in each file name keeps the bundles' temporary files apart,
  // for example "parakeet_runtime.tar.bz2" and "diarization_runtime.tar.bz2".
  std::array<TempFile, 3> files;
  for (std::size_t i = 0; i < 3; ++i) {
    auto file = temp_path(state.folders, fmt::format("{}_{}", key, row.temp_suffixes[i]));
    if (!file) return fail(file.error());
    files[i] = std::move(*file);
  }
  const CancelToken& cancel = registration.cancelled();
  auto items = download_items(*client, row, sources, files, cancel);
  if (!items) return fail(items.error());
  if (OutcomeStatus fetched = download_labeled(*client, host, *items, key, registration); !fetched) {
    return fail(fetched.error());
  }

  emit_download_progress(host, key, "extracting", row.unpacking, 96);
  if (OutcomeStatus unpacked = unpack_bundle(row, sources.runtime_name, files, plan.staging(), cancel); !unpacked) {
    return fail(unpacked.error());
  }
  // Unpacking and copying take time, so a cancel that came in meanwhile is honoured here, before
  // the bundle is judged or marked.
  if (OutcomeStatus cancelled = check_download_cancelled(registration); !cancelled) return fail(cancelled.error());
  if (!bundle_complete(bundle, plan.staging())) return fail(std::string(row.missing_files));
  // Written into staging after the completeness check, so the marker arrives together with the
  // files it describes and an incomplete bundle never gets one.
  if (Status written = write_marker(plan.staging(), kVersionMarkerFile, sherpa_engine_version_label(bundle));
      !written) {
    return fail(written.error());
  }
  return finish_install(state, host, key, std::move(plan), row.completed);
}

// The three entry points differ only in the bundle, which has to be the same in both places: it
// picks the table row and the matching sources.
Outcome<std::string> download_parakeet(AppState& state, Host& host) {
  return install_sherpa_engine(state, host, SherpaBundle::Parakeet,
                               sherpa_bundle_sources(SherpaBundle::Parakeet, endpoints(), this_release_platform()));
}

Outcome<std::string> download_qwen3asr(AppState& state, Host& host) {
  return install_sherpa_engine(state, host, SherpaBundle::Qwen3Asr,
                               sherpa_bundle_sources(SherpaBundle::Qwen3Asr, endpoints(), this_release_platform()));
}

Outcome<std::string> download_diarization(AppState& state, Host& host) {
  return install_sherpa_engine(
      state, host, SherpaBundle::Diarization,
      sherpa_bundle_sources(SherpaBundle::Diarization, endpoints(), this_release_platform()));
}

}  // namespace quillora
