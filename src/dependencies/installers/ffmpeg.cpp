#include "dependencies/installers/ffmpeg.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/host.h"
#include "dependencies.h"
#include "download.h"
#include "dependencies/installers/program_install.h"
#include "types.h"

namespace quillora {
namespace {

// The download's name in the installer's texts, and its key.
constexpr std::string_view kName = "ffmpeg";

// Each source publishes its digests beside its archives: the build site one ".sha256"
// file per archive, the build project one "checksums.sha256" per release.
ArchiveSource build_site_source(const Endpoints& endpoints) {
  std::string url = endpoints.ffmpeg_build_site + "/ffmpeg/builds/ffmpeg-release-essentials.zip";
  return {url, "ffmpeg-release-essentials.zip", {.pinned = {}, .checksums_url = url + ".sha256"}};
}

ArchiveSource build_project_source(const Endpoints& endpoints, std::string file_name) {
  return {endpoints.ffmpeg_builds_latest + "/" + file_name, file_name,
          {.pinned = {}, .checksums_url = endpoints.ffmpeg_builds_latest + "/checksums.sha256"}};
}

bool is_not_found(const Failure& failure) {
  return failure.ending == Ending::Failed && failure.sentence.find("server returned 404") != std::string::npos;
}

// One attempt at a source: its published digest, then the archive checked against it.
OutcomeStatus fetch_once(const HttpClient& client, Host& host, const ArchiveSource& source,
                  const std::filesystem::path& archive, const CancelToken& cancel) {
  auto digest = expected_archive_sha256(client, source.digest, source.file_name, cancel);
  if (!digest) return fail(digest.error());
  DownloadRequest request{
      .url = source.url,
      .destination = archive,
      .dependency = std::string(kName),
      .cancel = cancel,
      .label = fmt::format("Downloading {}", kName),
      .expected_sha256 = *digest,
      .range = std::nullopt,
  };
  auto fetched = download_to_file(client, host, request);
  if (!fetched) return fail(fetched.error());
  return {};
}

// A source answering "not found" is asked again after a wait, a few times; any other
// failure moves on to the next source at once. A cancellation ends the whole fetch.
OutcomeStatus fetch_from_sources(const HttpClient& client, Host& host, const FfmpegInstall& install,
                          const std::filesystem::path& archive, const CancelToken& cancel) {
  std::vector<std::string> failures;
  for (const ArchiveSource& source : install.sources) {
    emit_download_progress(host, kName, "downloading", fmt::format("Connecting to download {}...", kName), 0);
    OutcomeStatus fetched = fetch_once(client, host, source, archive, cancel);
    for (int attempt = 1; !fetched && attempt < install.attempts_per_source && is_not_found(fetched.error());
         ++attempt) {
      cancel->wait_for(install.not_found_wait);
      if (cancel->woken()) return cancelled();
      fetched = fetch_once(client, host, source, archive, cancel);
    }
    if (fetched) return {};
    if (fetched.error().cancelled()) return fetched;
    failures.push_back(fmt::format("{}: {}", url_host(source.url), fetched.error().sentence));
  }
  return fail(fmt::format("Could not download {} from any source:\n{}", kName, fmt::join(failures, "\n")));
}

void emit_completed(Host& host) {
  Json payload;
  payload["dependency"] = kName;
  payload["status"] = "completed";
  payload["percentage"] = 100;
  host.emit(kDownloadProgressEvent, payload);
}

}  // namespace

std::vector<ArchiveSource> ffmpeg_download_candidates(const Endpoints& endpoints, ReleasePlatform platform) {
  if (platform == ReleasePlatform::Windows) {
    return {build_site_source(endpoints), build_project_source(endpoints, "ffmpeg-master-latest-win64-gpl.zip")};
  }
  return {build_project_source(endpoints, "ffmpeg-master-latest-linux64-gpl.tar.xz")};
}

Outcome<std::string> download_ffmpeg(AppState& state, Host& host, const FfmpegInstall& install) {
  auto started = start_install(state, kName);
  if (!started) return fail(started.error());
  DownloadRegistration& registration = started->registration;
  InstallPlan& plan = started->plan;
  // No user agent of its own; at most 10 redirects.
  HttpClient client(HttpClientSettings{.user_agent = std::nullopt, .max_redirects = 10});

  auto archive = temp_path(state.folders, fmt::format("{}_temp.zip", kName));
  if (!archive) return fail(archive.error());
  if (auto fetched = fetch_from_sources(client, host, install, archive->path(), registration.cancelled()); !fetched) {
    return fail(fetched.error());
  }
  if (auto cancelled = check_download_cancelled(registration); !cancelled) return fail(cancelled.error());

  emit_download_progress(host, kName, "extracting", fmt::format("Extracting {}...", kName), 100);
  if (auto unpacked = extract_ffmpeg_archive(archive->path(), plan.staging()); !unpacked) {
    return fail(unpacked.error());
  }
  *archive = TempFile();  // the archive is no longer needed

  if (auto installed = install_from_staging(state, std::move(plan)); !installed) return fail(installed.error());
  emit_completed(host);
  return std::string(kFfmpegInstalled);
}

Outcome<std::string> download_ffmpeg(AppState& state, Host& host) {
  return download_ffmpeg(state, host, {.sources = ffmpeg_download_candidates(endpoints(), this_release_platform())});
}

}  // namespace quillora
