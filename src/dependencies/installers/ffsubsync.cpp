/*
 * Puts the program of one pinned release archive into the ffsubsync install folder. One function
 * describes where the archive comes from, and answers nothing on platforms other than Windows; the
 * installer works only from that description and never looks at the platform itself. The program
 * moves from the downloaded zip to a temporary file, then into staging, and finish_install makes
 * the staged folder the installed one. A failure at any step returns before that swap.
 */
#include "dependencies/installers/ffsubsync.h"

#include <fmt/format.h>

#include "core/host.h"
#include "dependencies.h"
#include "download.h"
#include "types.h"
#include "dependencies/installers/pinned_digests.h"
#include "dependencies/installers/program_install.h"

namespace quillora {

std::optional<FfsubsyncSource> ffsubsync_source(const Endpoints& endpoints, ReleasePlatform platform) {
  if (platform != ReleasePlatform::Windows) return std::nullopt;
  return FfsubsyncSource{fmt::format("{}/{}/windows-x86_64.zip", endpoints.ffsubsync_releases, kFfsubsyncVersion),
                         "windows-x86_64.zip", "ffsubsync.exe",
                         {.pinned = std::string(pinned_sha256::kFfsubsyncWindows), .checksums_url = {}}};
}

Outcome<std::string> install_ffsubsync(AppState& state, Host& host, const FfsubsyncSource& source) {
  constexpr std::string_view kKey = "ffsubsync";
  auto begun = begin_program_download(state, host, kKey, "ffsubsync", source.digest, source.archive_name);
  if (!begun) return fail(begun.error());
  // A reference into `begun`, so `begun` has to stay alive until the plan has been moved out at
  // the end.
  InstallStart& started = begun->start;
  const CancelToken& cancel = started.registration.cancelled();

  auto archive = temp_path(state.folders, "ffsubsync_temp_" + source.archive_name);
  if (!archive) return fail(archive.error());
  auto fetched = download_to_file(begun->client, host,
                                  whole_range_request(source.url, archive->path(), kKey, cancel,
                                                      fmt::format("Downloading ffsubsync {}", kFfsubsyncVersion),
                                                      begun->expected_sha256));
  if (!fetched) return fail(fetched.error());
  // Asked again after the download, so that a cancel which arrives as the transfer ends does not
  // go on to unpacking.
  if (OutcomeStatus cancelled = check_download_cancelled(started.registration); !cancelled) return fail(cancelled.error());

  // Two names are in play: `source.member` is looked up in the archive, while `begun->program` is
  // the name the app expects on disk, so the two may differ.
  auto unpacked = temp_path(state.folders, "ffsubsync_temp_" + begun->program.string());
  if (!unpacked) return fail(unpacked.error());
  if (Status extracted = extract_named_file(archive->path(), source.archive_name, source.member, unpacked->path());
      !extracted) {
    return fail(extracted.error());
  }
  if (Status staged = stage_program(*unpacked, started.plan.staging(), begun->program); !staged) {
    return fail(staged.error());
  }
  return finish_install(state, host, kKey, std::move(started.plan), "ffsubsync installed successfully");
}

Outcome<std::string> download_ffsubsync(AppState& state, Host& host) {
  auto source = ffsubsync_source(endpoints(), this_release_platform());
  if (!source) return fail(std::string(kFfsubsyncLinuxUnavailable));
  return install_ffsubsync(state, host, *source);
}

}  // namespace quillora
