/*
 * Fetches the MKVToolNix 7z archive for the version named by the release feed and installs a
 * single program out of it. The version drives everything that follows: the source's two functions
 * turn it into the archive's URL and the place of its digest. The archive is unpacked in a work
 * folder inside staging, the program is searched for and copied up, and the work folder is removed
 * before the swap. The start, the temporary file and the finish come from the shared install
 * steps.
 */
#include "dependencies/installers/mkvextract.h"

#include <fmt/format.h>

#include "core/host.h"
#include "dependencies.h"
#include "download.h"
#include "types.h"
#include "dependencies/installers/program_install.h"
#include "updates.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// The version the MKVToolNix feed names, or the fallback when the feed cannot be used.
std::string mkvtoolnix_version(const HttpClient& client, const std::string& feed_url, const CancelToken& cancel) {
  // A feed that cannot be fetched does not end the install; the fallback version 97.0 is used
  // instead. That covers a cancelled fetch too, and the cancel is then caught by the later checks
  // in install_mkvextract.
  auto feed = fetch_small_text(client, feed_url, cancel);
  if (!feed) return std::string(kMkvtoolnixFallbackVersion);
  return read_version_tag(*feed).value_or(std::string(kMkvtoolnixFallbackVersion));
}

// Walks `folder` depth-first in listing order and copies the first file named `member`.
Result<bool> find_and_copy_program(const fs::path& folder, std::string_view member, const fs::path& destination) {
  // The error_code overloads keep the walk from throwing; each failure becomes a sentence in the
  // result.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(fmt::format("Failed to read {}: {}", folder.string(), ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // A symlink to a directory is not entered, so the walk stays inside the unpacked tree and
    // cannot run in circles.
    if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
      auto found = find_and_copy_program(entry.path(), member, destination);
      // Both an error and a hit end the whole walk; only a plain false lets it go on with the next
      // entry.
      if (!found || *found) return found;
    } else if (entry.path().filename() == member && entry.is_regular_file(type_ec)) {
      std::error_code copy_ec;
      fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, copy_ec);
      if (copy_ec) return fail(fmt::format("Failed to copy {}: {}", member, copy_ec.message()));
      return true;
    }
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop, so its error
  // has to be picked up here. Without this check an unreadable folder would look like one that
  // lacks the program.
  if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
  return false;
}

// Unpacks the whole suite into "temp_extract" of the staging folder and keeps the one program.
Status extract_mkvextract(const fs::path& archive, const fs::path& staging, std::string_view member,
                          const fs::path& program_name) {
  const fs::path work = staging / "temp_extract";
  if (Status cleared = clear_directory(work); !cleared) return cleared;
  Status unpacked = extract_7z_archive(archive, work);
  Result<bool> found = false;
  // Skipped when unpacking failed; `found` then keeps its initial false, and the unpack error
  // below is reported first.
  if (unpacked) found = find_and_copy_program(work, member, staging / program_name);
  std::error_code ignored;
  // Removed before any result is looked at, on success and failure alike, because staging becomes
  // the install folder and should not carry the rest of the suite along.
  fs::remove_all(work, ignored);
  if (!unpacked) return fail(fmt::format("Failed to extract 7z archive: {}", unpacked.error()));
  if (!found) return fail(found.error());
  if (!*found) {
    return fail(fmt::format("{} was not found in the extracted archive. The archive structure may have changed.",
                            member));
  }
  return ok();
}

}  // namespace

std::optional<MkvtoolnixSource> mkvtoolnix_source(const Endpoints& endpoints, ReleasePlatform platform) {
  if (platform != ReleasePlatform::Windows) return std::nullopt;
  // Both functions below capture this string by value, since they are called after this function
  // has returned. For version 97.0 the archive is "{base}/97.0/mkvtoolnix-64-bit-97.0.7z" and its
  // checksum list "{base}/97.0/sha256sums.txt".
  std::string base = endpoints.mkvtoolnix + "/windows/releases";
  return MkvtoolnixSource{
      endpoints.mkvtoolnix + "/latest-release.xml",
      [base](std::string_view version) {
        return fmt::format("{}/{}/mkvtoolnix-64-bit-{}.7z", base, version, version);
      },
      // The vendor publishes the digests of a release's files beside them.
      [base](std::string_view version) {
        return ArchiveDigest{.pinned = {}, .checksums_url = fmt::format("{}/{}/sha256sums.txt", base, version)};
      },
      "mkvextract.exe"};
}

Outcome<std::string> install_mkvextract(AppState& state, Host& host, const MkvtoolnixSource& source) {
  constexpr std::string_view kKey = "mkvextract";
  auto started = start_install(state, kKey);
  if (!started) return fail(started.error());
  auto client = build_http_client();
  if (!client) return fail(client.error());
  const CancelToken& cancel = started->registration.cancelled();

  emit_download_progress(host, kKey, "downloading", "Looking up latest MKVToolNix release...", 0);
  const std::string version = mkvtoolnix_version(*client, source.feed_url, cancel);
  const std::string url = source.archive_url(version);
  // The part after the last slash, for example "mkvtoolnix-64-bit-97.0.7z". The digest is looked
  // up under this name, not under that of the temporary file. A URL without a slash would be taken
  // whole, as npos + 1 is 0.
  const std::string archive_name = url.substr(url.rfind('/') + 1);
  emit_download_progress(host, kKey, "downloading", fmt::format("Downloading MKVToolNix ({})...", version), 0);
  auto archive = temp_path(state.folders, "mkvtoolnix_temp.7z");
  if (!archive) return fail(archive.error());
  // Settled before the download, so an archive without a known digest is not fetched at all.
  auto expected = expected_archive_sha256(*client, source.digest(version), archive_name, cancel);
  if (!expected) return fail(expected.error());
  auto fetched = download_to_file(
      *client, host, whole_range_request(url, archive->path(), kKey, cancel, "Downloading MKVToolNix", *expected));
  if (!fetched) return fail(fetched.error());
  if (OutcomeStatus cancelled = check_download_cancelled(started->registration); !cancelled) return fail(cancelled.error());

  // The name under which the app later looks for the program; the copy in staging gets this name,
  // whatever the archive calls it.
  auto program = program_file_name(state.folders, kKey, "mkvextract was extracted, but the binary was not found.");
  if (!program) return fail(program.error());
  emit_download_progress(host, kKey, "extracting", "Extracting mkvextract...", 95);
  const fs::path& staging = started->plan.staging();
  if (Status extracted = extract_mkvextract(archive->path(), staging, source.member, *program); !extracted) {
    return fail(extracted.error());
  }
  std::error_code ec;
  if (!fs::is_regular_file(staging / *program, ec)) {
    return fail("mkvextract was extracted, but the binary was not found.");
  }
  // Adds the run bits to the permissions the copy already has, rather than replacing them.
  fs::permissions(staging / *program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);

  return finish_install(state, host, kKey, std::move(started->plan), "mkvextract installed successfully");
}

Outcome<std::string> download_mkvextract(AppState& state, Host& host) {
  auto source = mkvtoolnix_source(endpoints(), this_release_platform());
  if (!source) return fail(std::string(kMkvtoolnixLinuxUnavailable));
  return install_mkvextract(state, host, *source);
}

}  // namespace quillora
