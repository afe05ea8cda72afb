/*
 * Builds the download address of yt-dlp for a platform, then fetches, checks and installs the
 * program. Control runs in one line: the install is registered, the expected digest obtained, the
 * program downloaded to a temporary file, checked by size and SHA-256, and only then staged and
 * installed. Each failing step returns its error at once, so the "completed" progress is sent only
 * after the install has succeeded.
 */
#include "installers/ytdlp.h"

#include <fmt/format.h>

#include "core/host.h"
#include "dependencies/install_step.h"
#include "dependencies/temp_file.h"
#include "download/progress.h"
#include "download/sha256.h"
#include "installers/program_install.h"

namespace quillora {
namespace {

std::string checksum_mismatch(std::string_view expected, std::string_view actual) {
  return fmt::format(
      "Downloaded file does not match the expected checksum.\nExpected: {}\nActual:   {}\n"
      "The file may be corrupt or may have been tampered with.",
      expected, actual);
}

}  // namespace

// The file name serves twice: as the last part of the address and as the name looked up in the
// checksum list, so both must stay the same text. Every platform other than Windows gets
// "yt-dlp_linux".
YtdlpSource ytdlp_source(const Endpoints& endpoints, ReleasePlatform platform) {
  std::string file = platform == ReleasePlatform::Windows ? "yt-dlp.exe" : "yt-dlp_linux";
  // The release publishes the digests of all its files in "SHA2-256SUMS".
  return {endpoints.ytdlp_latest + "/" + file, file,
          {.pinned = {}, .checksums_url = endpoints.ytdlp_latest + "/SHA2-256SUMS"}};
}

Result<std::string> install_ytdlp(AppState& state, Host& host, const YtdlpSource& source) {
  constexpr std::string_view kKey = "ytdlp";
  auto started = start_install(state, kKey);
  if (!started) return fail(started.error());
  auto program = program_file_name(kKey, "Invalid yt-dlp path");
  if (!program) return fail(program.error());
  emit_download_progress(host, kKey, "downloading", "Connecting to download yt-dlp...", 0);
  auto client = build_http_client();
  if (!client) return fail(client.error());
  const CancelToken& cancel = started->registration.cancelled();
  // Obtained before the download, so a missing digest ends the install before the program is
  // fetched.
  auto expected = expected_archive_sha256(*client, source.digest, source.file_name, cancel);
  if (!expected) return fail(expected.error());

  auto file = temp_path("ytdlp_temp");
  if (!file) return fail(file.error());
  auto fetched = download_to_file(
      *client, host, whole_range_request(source.url, file->path(), kKey, cancel, "Downloading yt-dlp", std::nullopt));
  if (!fetched) return fail(fetched.error());
  // A cheap test ahead of the hashing, with a clearer message than a digest mismatch: 4,999,999
  // bytes are refused here, 5,000,000 go on to the digest.
  if (*fetched < kYtdlpSizeFloor) {
    return fail(fmt::format(
        "Downloaded file is too small ({} bytes). Expected a multi\u2011MB binary. The release URL may be wrong or "
        "the file was not found.",
        *fetched));
  }
  // Checked before the file is moved anywhere or started.
  auto actual = sha256_file(file->path());
  if (!actual) return fail(actual.error());
  if (!digest_matches(*expected, *actual)) return fail(checksum_mismatch(*expected, *actual));

  if (Status staged = stage_program(*file, started->plan.staging(), *program); !staged) return fail(staged.error());
  // The plan is moved away here, so its staging folder has to be read in the step before.
  if (Status installed = install_from_staging(state, std::move(started->plan)); !installed) {
    return fail(installed.error());
  }
  emit_download_progress(host, kKey, "completed", "yt-dlp installed successfully", 100);
  return std::string("yt-dlp installed successfully");
}

Result<std::string> download_ytdlp(AppState& state, Host& host) {
  return install_ytdlp(state, host, ytdlp_source(endpoints(), this_release_platform()));
}

}  // namespace quillora
