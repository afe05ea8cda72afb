/*
 * Installs yt-dlp by downloading the program itself, with no archive to unpack.
 * begin_program_download supplies what the later steps share: the install plan, the HTTP client,
 * the expected digest and the program's name. The download goes to a temporary file, which must
 * pass a size check and then a digest check before it is staged and the plan is finished.
 */
#include "dependencies/installers/ytdlp.h"

#include <fmt/format.h>

#include "core/host.h"
#include "dependencies.h"
#include "download.h"
#include "types.h"
#include "dependencies/installers/program_install.h"

namespace quillora {

YtdlpSource ytdlp_source(const Endpoints& endpoints, ReleasePlatform platform) {
  // The same name ends the download address and is passed on to find the digest, so the two must
  // not drift apart.
  std::string file = platform == ReleasePlatform::Windows ? "yt-dlp.exe" : "yt-dlp_linux";
  // The release publishes the digests of all its files in "SHA2-256SUMS".
  return {endpoints.ytdlp_latest + "/" + file, file,
          {.pinned = {}, .checksums_url = endpoints.ytdlp_latest + "/SHA2-256SUMS"}};
}

Outcome<std::string> install_ytdlp(AppState& state, Host& host, const YtdlpSource& source) {
  constexpr std::string_view kKey = "ytdlp";
  auto begun = begin_program_download(state, host, kKey, "yt-dlp", source.digest, source.file_name);
  if (!begun) return fail(begun.error());
  InstallStart& started = begun->start;
  const std::string& expected = begun->expected_sha256;

  auto file = temp_path(state.folders, "ytdlp_temp");
  if (!file) return fail(file.error());
  auto fetched = download_to_file(begun->client, host,
                                  whole_range_request(source.url, file->path(), kKey,
                                                      started.registration.cancelled(), "Downloading yt-dlp",
                                                      std::nullopt));
  if (!fetched) return fail(fetched.error());
  // Exactly 5,000,000 bytes pass, one fewer fails. Testing this before the digest gives a short
  // error page a clearer message than a checksum mismatch.
  if (*fetched < kYtdlpSizeFloor) {
    return fail(fmt::format(
        "Downloaded file is too small ({} bytes). Expected a multi\u2011MB binary. The release URL may be wrong or "
        "the file was not found.",
        *fetched));
  }
  // Checked before the file is moved anywhere or started.
  auto actual = sha256_file(file->path());
  if (!actual) return fail(actual.error());
  if (!digest_matches(expected, *actual)) return fail(checksum_mismatch_message(expected, *actual));

  if (Status staged = stage_program(*file, started.plan.staging(), begun->program); !staged) {
    return fail(staged.error());
  }
  // Takes over the plan, so started.plan must not be used after this.
  return finish_install(state, host, kKey, std::move(started.plan), "yt-dlp installed successfully");
}

Outcome<std::string> download_ytdlp(AppState& state, Host& host) {
  return install_ytdlp(state, host, ytdlp_source(endpoints(), this_release_platform()));
}

}  // namespace quillora
