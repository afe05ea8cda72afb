// `download_dubbing_runtime`: the voice model files, then (when needed) the runtime.
#include "dependencies/installers/dubbing_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/host.h"
#include "core/tool_locks.h"
#include "dependencies/installers.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "dubbing-runtime";
// A runtime build ends its steps at 95 and a models-only install its downloads at 99, so 100 is
// sent only with the completed event.
constexpr std::uint32_t kRuntimeTop = 95;
// With a build to follow, the voice models get 0 to 45 and the runtime steps the rest up to 95.
constexpr std::uint32_t kModelsWithRuntime = 45;
constexpr std::uint32_t kModelsAlone = 99;
constexpr std::string_view kSucceeded = "The dubbing runtime installed successfully";

#ifdef _WIN32
constexpr std::string_view kPythonAsset = "x86_64-pc-windows-msvc-install_only.tar.gz";
constexpr std::string_view kUvAsset = "uv-x86_64-pc-windows-msvc.zip";
constexpr std::string_view kUvScratch = "dubbing_uv.zip";
#else
constexpr std::string_view kPythonAsset = "x86_64-unknown-linux-gnu-install_only.tar.gz";
constexpr std::string_view kUvAsset = "uv-x86_64-unknown-linux-gnu.tar.gz";
constexpr std::string_view kUvScratch = "dubbing_uv.tar.gz";
#endif

// A fetched voice model file, until it is moved into place.
struct FetchedModel {
  VoiceModelFile row;
  // Holds the scratch file itself, so moving this struct from list to list hands on the ownership.
  TempFile file;
};

// The work folder of one runtime build, removed when the install ends, however it ends.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  // There is one owner only: a destroyed copy would delete the folder while the build still uses
  // it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    // The error-code overload keeps a failed delete from throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives the part after the last slash: "a/b.zip" becomes "b.zip", and text without a slash comes
// back whole. It serves both model paths and archive addresses when a digest is asked for.
std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Tells a model that can go in at once from one that would replace an existing file and has to
// wait for the update claim.
bool place_taken(const fs::path& models, const VoiceModelFile& row) {
  std::error_code ec;
  return fs::exists(models / fs::path(row.path), ec);
}

// Words a failure of the blocking step itself; an error of the work inside it is passed on in its
// own words.
std::string task_failed(const std::string& cause) { return fmt::format("Install task failed: {}", cause); }

// Fetches the rows in order into "dubbing_model_{index}.part", sharing 0..top out by bytes.
Outcome<std::vector<FetchedModel>> fetch_voice_models(AppState& state, Host& host, const HttpClient& client,
                                                     const DownloadRegistration& registration, std::string_view hub,
                                                     const std::vector<VoiceModelFile>& rows, std::uint32_t top) {
  // Has one range per row in the same order, so a single index serves the row, its range and its
  // scratch file name.
  std::vector<DownloadProgressRange> ranges = voice_model_ranges(rows, top);
  std::vector<FetchedModel> fetched;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const VoiceModelFile& row = rows[index];
    // The checksum list address is left empty, so a row without a digest fails here, before its
    // own download starts.
    auto digest = expected_archive_sha256(client, ArchiveDigest{std::string(row.sha256), ""}, file_name_of(row.path),
                                          registration.cancelled());
    if (!digest) return fail(digest.error());
    auto file = temp_path(state.folders, fmt::format("dubbing_model_{}.part", index));
    if (!file) return fail(file.error());
    // The path has to be read before the next line moves the scratch file away. From then on
    // `fetched` owns the file, so a failed download drops it together with the ones fetched
    // earlier.
    DownloadItem item{voice_model_url(hub, row), file->path(), *digest, size_label(row), ranges[index]};
    fetched.push_back({row, std::move(*file)});
    if (OutcomeStatus got = download_labeled(client, host, std::span(&item, 1), kId, registration); !got) {
      return fail(got.error());
    }
  }
  return fetched;
}

// Moves each file into place, in order; the first failure ends it (the rest are deleted
// with their scratch files).
Status place_voice_models(std::vector<FetchedModel>& files, const fs::path& models) {
  for (FetchedModel& fetched : files) {
    if (Status placed = install_voice_model_file(fetched.file, models, fetched.row); !placed) return placed;
  }
  return ok();
}

Status place_voice_models_task(std::vector<FetchedModel>& files, const fs::path& models) {
  // The result has two layers: the outer one says whether the step ran, the inner one whether the
  // files were placed.
  auto placed = run_blocking_step([&] { return place_voice_models(files, models); });
  if (!placed) return fail(task_failed(placed.error()));
  return *placed;
}

// The runtime built in the staging folder, checked, and swapped in; then the waiting voice
// model files placed under the same update claim.
OutcomeStatus build_runtime(AppState& state, Host& host, const HttpClient& client,
                            const DownloadRegistration& registration, const DubbingRuntimeSetup& setup,
                            RuntimeVariant variant, std::uint32_t base, std::vector<FetchedModel>& waiting,
                            const fs::path& models) {
  auto plan = plan_install(state.folders, kId);
  if (!plan) return fail(plan.error());
  auto work_path = dubbing_runtime_work_dir(state.folders);
  if (!work_path) return fail(work_path.error());
  WorkFolder work(*work_path);

  const DubbingRuntimeSources& sources = setup.sources;
  std::vector<DownloadItem> items;
  std::vector<TempFile> archives;
  // Where each download ends on the runtime step scale. With base 45, positions 2, 3 and 4 give
  // 46, 47 and 48 percent, which leaves most of the scale to the steps after the downloads.
  const std::uint32_t ends[3] = {2, 3, 4};
  std::uint32_t start = base;
  std::size_t index = 0;
  // The order matters: archives[0], [1] and [2] are read below as Python, uv and Chatterbox. All
  // three digests are settled before the first archive is downloaded.
  for (const RuntimeArchive* archive : {&sources.python, &sources.uv, &sources.chatterbox}) {
    auto file = temp_path(state.folders, archive->file_name);
    if (!file) return fail(file.error());
    auto digest =
        expected_archive_sha256(client, archive->digest, file_name_of(archive->url), registration.cancelled());
    if (!digest) return fail(digest.error());
    std::uint32_t end = runtime_step_percentage(base, ends[index++]);
    items.push_back({archive->url, file->path(), *digest, archive->label, {start, end}});
    archives.push_back(std::move(*file));
    // The next range starts where this one ended, so progress does not jump back between archives.
    start = end;
  }
  if (OutcomeStatus got = download_labeled(client, host, items, kId, registration); !got) return got;

  RuntimeInstallPaths paths{archives[0].path(), archives[1].path(), archives[2].path(), work.path(),
                            plan->staging(),    variant,            sources.chatterbox_commit};
  auto report = [&host, base](std::string_view status, std::string_view message, std::uint32_t position) {
    emit_download_progress(host, kId, status, message, runtime_step_percentage(base, position));
  };
  auto built = run_blocking_step([&] { return install_runtime_in_staging(paths, registration.cancelled(), report); });
  if (!built) return fail(task_failed(built.error()));
  if (!*built) return *built;
  // This is the last look at the cancel flag; from the start check on, the install runs to its end
  // or to its first failure.
  if (OutcomeStatus live = check_download_cancelled(registration); !live) return live;

  emit_download_progress(host, kId, "extracting", "Checking that the runtime starts...",
                         runtime_step_percentage(base, kRuntimeStepCheck));
  StagedStartCheck start_check = [&](const fs::path& staging) { return verify_dubbing_runtime(staging, setup.check_limit); };
  // Runs on the staging folder before any claim or swap, so a runtime that fails to start leaves
  // the installed one in place.
  auto verified = run_blocking_step([&] { return verify_staged_install(plan->staging(), plan->folder_ids(), start_check); });
  if (!verified) return fail(fmt::format("Verification task failed: {}", verified.error()));
  if (!*verified) return fail(verified->error());

  // Claimed only now, after the long download and build. The claim has to come before the engine
  // is stopped and the folders are swapped; if it is refused, the install ends with the old
  // runtime still in place.
  auto claim = state.tool_locks.claim_tools_for_update(plan->folder_ids());
  if (!claim) return fail(claim.error());
  // Optional so that the claim can be given up early, before the backup is deleted.
  std::optional<ToolUpdateGuard> update_mark(std::move(*claim));
  if (Status stopped = stop_dubbing_worker_for_install(state, plan->folder_ids()); !stopped) return fail(stopped.error());
  auto swapped = run_blocking_step([&] { return replace_install(plan->staging(), plan->target(), plan->backup()); });
  if (!swapped) return fail(task_failed(swapped.error()));
  if (!*swapped) return fail(swapped->error());
  // Comes only after a successful swap; until then, each way out leaves the plan armed.
  plan->disarm();

  // Runs while the claim is held and the engine is stopped, because these files replace ones it
  // may hold open. A failure is reported only after the claim is released and the backup dealt
  // with, and the new runtime stays swapped in even then.
  Status placed = place_voice_models_task(waiting, models);
  // Released before the backup is deleted, so the tool is not kept claimed during that cleanup,
  // whose result is ignored.
  update_mark.reset();
  (void)run_blocking_step([&] { return real_swap_file_ops().remove_tree(plan->backup()); });
  if (!placed) return fail(placed.error());
  return {};
}

}  // namespace

// Integer division rounds down: on the scale of 62, base 45 and position 31 give 45 + 50 * 31 / 62
// = 70. `base` must not exceed 95, or the unsigned subtraction wraps around.
std::uint32_t runtime_step_percentage(std::uint32_t base, std::uint32_t position) {
  return base + (kRuntimeTop - base) * position / kRuntimeSteps;
}

// Works from running byte sums, so each range starts exactly where the one before it ended. Sizes
// 100 and 200 with top 45 give 0 to 15 and 15 to 45.
std::vector<DownloadProgressRange> voice_model_ranges(std::span<const VoiceModelFile> rows, std::uint32_t top) {
  std::uint64_t total = 0;
  for (const VoiceModelFile& row : rows) total += row.size;
  // Prevents a division by zero when there are no rows or all sizes are zero; any ranges are then
  // 0 to 0.
  if (total == 0) total = 1;
  std::vector<DownloadProgressRange> ranges;
  std::uint64_t before = 0;
  for (const VoiceModelFile& row : rows) {
    // The product is computed in 64 bits because the byte counts are, and only the quotient is
    // narrowed.
    ranges.push_back({static_cast<std::uint32_t>(top * before / total),
                      static_cast<std::uint32_t>(top * (before + row.size) / total)});
    before += row.size;
  }
  return ranges;
}

DubbingRuntimeSources dubbing_runtime_sources(const Endpoints& endpoints) {
  const DubbingRuntimePins& pins = dubbing_runtime_pins();
  const std::string& github = endpoints.release_downloads;
  // No checksum list is named, so an empty pin ends in an error and not in a lookup.
  auto pinned = [](std::string_view digest) { return ArchiveDigest{std::string(digest), ""}; };
  DubbingRuntimeSources sources;
  // `%2B` is the plus sign of the release file name, encoded for use in an address.
  sources.python = {fmt::format("{}/astral-sh/python-build-standalone/releases/download/{}/cpython-{}%2B{}-{}", github,
                                pins.python_build_tag, pins.python_version, pins.python_build_tag, kPythonAsset),
                    pinned(pins.python_sha256), "dubbing_python.tar.gz", "Python (about 49 MB)"};
  sources.uv = {fmt::format("{}/astral-sh/uv/releases/download/{}/{}", github, pins.uv_version, kUvAsset),
                pinned(pins.uv_sha256), std::string(kUvScratch), "the package installer (about 15 MB)"};
  sources.chatterbox = {fmt::format("{}/resemble-ai/chatterbox/archive/{}.zip", github, pins.chatterbox_commit),
                        pinned(pins.chatterbox_sha256), "dubbing_chatterbox.zip", "Chatterbox (about 1.5 MB)"};
  sources.chatterbox_commit = std::string(pins.chatterbox_commit);
  return sources;
}

DubbingRuntimeSetup default_dubbing_runtime_setup() {
  DubbingRuntimeSetup setup;
  setup.sources = dubbing_runtime_sources(endpoints());
  setup.model_hub = endpoints().model_hub;
  auto table = voice_model_files();
  setup.voice_models.assign(table.begin(), table.end());
  return setup;
}

Outcome<std::string> install_dubbing_runtime(AppState& state, Host& host, const DubbingRuntimeSetup& setup) {
  const std::string key(kId);
  // Refuses early, before any network work, but holds nothing; the update claim taken later can
  // still fail.
  if (state.tool_locks.tool_in_use(key)) return fail(tool_in_use_message(key));
  auto registration = register_download(state, key);
  if (!registration) return fail(registration.error());
  auto client = build_http_client();
  if (!client) return fail(client.error());
  RuntimeVariant variant = cuda_driver_present(setup.cuda_probe) ? RuntimeVariant::Cuda : RuntimeVariant::Cpu;
  auto runtime_folder = dependency_dir(state.folders, key);
  if (!runtime_folder) return fail(runtime_folder.error());

  emit_download_progress(host, key, "downloading", "Checking the voice models already downloaded...", 0);
  auto models = state.folders.data_subpath("models");
  if (!models) return fail(models.error());
  // Decided before the downloads, since it also settles how the progress scale is divided.
  const bool build = !read_runtime_markers(*runtime_folder, variant);
  auto checked = run_blocking_step([&] { return verify_existing_voice_models(*models, setup.voice_models); });
  if (!checked) return fail(task_failed(checked.error()));
  if (!*checked) return fail(checked->error());
  // Refers into `checked`, which therefore has to stay alive and unchanged. It is empty when no
  // voice model needs fetching.
  const std::vector<VoiceModelFile>& rows = **checked;

  // Also serves as the base of the runtime steps: with no models to fetch it is 0, and a build
  // gets the whole span from 0 to 95.
  std::uint32_t top = rows.empty() ? 0 : (build ? kModelsWithRuntime : kModelsAlone);
  emit_download_progress(host, key, "downloading", "Connecting to download the dubbing runtime...", 0);
  auto fetched = fetch_voice_models(state, host, *client, *registration, setup.model_hub, rows, top);
  if (!fetched) return fail(fetched.error());
  if (OutcomeStatus live = check_download_cancelled(*registration); !live) return fail(live.error());

  // Files whose place is empty go in now: no dubbing engine can be using them. The others
  // replace files a running engine may hold open, so they wait for the update claim.
  std::vector<FetchedModel> fresh;
  std::vector<FetchedModel> waiting;
  // Sorted by what is on disk after the downloads; the order of the rows is kept within each list.
  for (FetchedModel& file : *fetched) (place_taken(*models, file.row) ? waiting : fresh).push_back(std::move(file));
  if (Status placed = place_voice_models(fresh, *models); !placed) return fail(placed.error());

  // When no build is needed and nothing waits, neither branch runs, so no claim is taken and no
  // engine is stopped.
  if (!build && !waiting.empty()) {
    emit_download_progress(host, key, "extracting", "Putting the new voice models in place...", kModelsAlone);
    auto claim = state.tool_locks.claim_tools_for_update({key});
    if (!claim) return fail(claim.error());
    if (Status stopped = stop_dubbing_worker_for_install(state, {key}); !stopped) return fail(stopped.error());
    if (Status placed = place_voice_models_task(waiting, *models); !placed) return fail(placed.error());
  } else if (build) {
    if (OutcomeStatus built = build_runtime(state, host, *client, *registration, setup, variant, top, waiting, *models);
        !built) {
      return fail(built.error());
    }
  }

  (void)run_blocking_step([&] {
    // Reached only after each placement has succeeded; its outcome is not looked at, as the check
    // below decides the result.
    prune_voice_models(*models, setup.voice_models);
    return true;
  });
  const ToolEntry* row = lookup_tool(key);
  auto program = row ? platform_program(*row) : std::nullopt;
  // Success is judged by the files on disk, not by the steps having passed, and this also covers a
  // run that had nothing to fetch or build.
  if (!program || !voice_models_complete(*runtime_folder / fs::path(*program), *models, setup.voice_models)) {
    return fail("The dubbing runtime download was missing files. Try installing it again.");
  }
  emit_download_progress(host, key, "completed", kSucceeded, 100);
  return std::string(kSucceeded);
}

Outcome<std::string> download_dubbing_runtime(AppState& state, Host& host) {
  return install_dubbing_runtime(state, host, default_dubbing_runtime_setup());
}

}  // namespace quillora
