/*
 * Downloads single programs, checks them against a SHA-256 digest and puts them in place through a
 * staging folder. The download functions choose the source for the running platform and hand it to
 * the matching install function, which takes everything about the release from that source. An
 * install registers itself first, settles the expected digest before the large transfer, and works
 * on temporary files until the program is staged. Handing the plan to install_from_staging is the
 * last step that can fail, and it must come after all use of the staging path. Errors travel back
 * as text, and "completed" is sent only after that step succeeds.
 */
#include "installers/single_programs.h"

#include <fmt/format.h>

#include "core/host.h"
#include "core/tool_locks.h"
#include "dependencies/install_step.h"
#include "dependencies/install_swap.h"
#include "dependencies/temp_file.h"
#include "dependencies/tool_table.h"
#include "download/download_file.h"
#include "download/progress.h"
#include "download/registration.h"
#include "download/sha256.h"
#include "download/unpack.h"
#include "installers/pinned_digests.h"
#include "types.h"
#include "updates/lookup.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// What every single-program install starts with: the in-use test, the registration, the plan.
struct InstallStart {
  // Kept by the install function until it returns, because the cancel token used during the
  // download is taken from it.
  DownloadRegistration registration;
  // Moved into install_from_staging at the end, so it must not be used after that call.
  InstallPlan plan;
};

// The order matters: a tool in use is refused before anything is registered, and the plan is made
// only once the registration has succeeded.
Result<InstallStart> start_install(AppState& state, std::string_view id) {
  const std::string key(id);
  if (state.tool_locks.tool_in_use(key)) return fail(tool_in_use_message(key));
  auto registration = register_download(state, key);
  if (!registration) return fail(registration.error());
  auto plan = plan_install(key);
  if (!plan) return fail(plan.error());
  return InstallStart{std::move(*registration), std::move(*plan)};
}

std::string checksum_mismatch(std::string_view expected, std::string_view actual) {
  return fmt::format(
      "Downloaded file does not match the expected checksum.\nExpected: {}\nActual:   {}\n"
      "The file may be corrupt or may have been tampered with.",
      expected, actual);
}

// Moves a fetched or unpacked program into the staging folder under the program's name,
// with its run bit.
Status stage_program(TempFile& file, const fs::path& staging, const fs::path& program_name) {
  // From here the file is this function's to handle: the rename takes it to the staging folder,
  // and the failure branch removes it by hand.
  file.disarm();
  std::error_code ec;
  fs::rename(file.path(), staging / program_name, ec);
  if (ec) {
    fs::remove(file.path(), ec);
    return fail(ec.message());
  }
  // Sets the permissions outright instead of adding to them: everything for the owner, read and
  // run for group and others (0755).
  fs::permissions(staging / program_name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec) return fail(ec.message());
  return ok();
}

// Gives only the file name from the tool's installed path, because the callers join it to the
// staging folder. `invalid` is the caller's message for a path that ends without a name.
Result<fs::path> program_file_name(std::string_view id, std::string_view invalid) {
  auto program = dependency_binary_path(id);
  if (!program) return fail(program.error());
  if (!program->has_filename()) return fail(std::string(invalid));
  return program->filename();
}

// Asks for the file in one piece, with no range. Without a `sha256` the request carries no digest,
// and the caller has to compare it afterwards, as install_ytdlp does.
DownloadRequest whole_range_request(std::string url, fs::path destination, std::string_view dependency,
                                    const CancelToken& cancel, std::string label,
                                    std::optional<std::string> sha256) {
  return DownloadRequest{.url = std::move(url),
                         .destination = std::move(destination),
                         .dependency = std::string(dependency),
                         .cancel = cancel,
                         .label = std::move(label),
                         .expected_sha256 = std::move(sha256),
                         .range = std::nullopt};
}

// The version the MKVToolNix feed names, or the fallback when the feed cannot be used.
std::string mkvtoolnix_version(const HttpClient& client, const std::string& feed_url, const CancelToken& cancel) {
  // A feed that cannot be fetched and a feed without a readable version both end in the fallback,
  // so the lookup itself never stops an install.
  auto feed = fetch_small_text(client, feed_url, cancel);
  if (!feed) return std::string(kMkvtoolnixFallbackVersion);
  return read_version_tag(*feed).value_or(std::string(kMkvtoolnixFallbackVersion));
}

// Walks `folder` depth-first in listing order and copies the first file named `member`.
Result<bool> find_and_copy_program(const fs::path& folder, std::string_view member, const fs::path& destination) {
  std::error_code ec;
  // The result has three outcomes: an error, true once the program is copied, and false when this
  // folder and those below it do not hold it.
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(fmt::format("Failed to read {}: {}", folder.string(), ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // is_directory follows links, so the second test is what keeps the walk out of linked folders,
    // which could lead outside the unpacked tree or round in a circle.
    if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
      auto found = find_and_copy_program(entry.path(), member, destination);
      // An error or a hit ends the whole walk; only "not found" goes on to the next entry.
      if (!found || *found) return found;
    } else if (entry.path().filename() == member && entry.is_regular_file(type_ec)) {
      std::error_code copy_ec;
      fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, copy_ec);
      if (copy_ec) return fail(fmt::format("Failed to copy {}: {}", member, copy_ec.message()));
      return true;
    }
  }
  // An iterator that fails to advance becomes the end iterator, which ends the loop before the
  // test in its body can run. Without this line a broken listing would pass for "not found".
  if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
  return false;
}

// Unpacks the whole suite into "temp_extract" of the staging folder and keeps the one program.
Status extract_mkvextract(const fs::path& archive, const fs::path& staging, std::string_view member,
                          const fs::path& program_name) {
  const fs::path work = staging / "temp_extract";
  // Cleared first, so that files from an earlier attempt cannot be found in place of the new ones.
  if (Status cleared = clear_directory(work); !cleared) return cleared;
  Status unpacked = extract_7z_archive(archive, work);
  // Stays false when unpacking failed and the search is skipped; the unpacking error is then
  // reported first.
  Result<bool> found = false;
  if (unpacked) found = find_and_copy_program(work, member, staging / program_name);
  std::error_code ignored;
  // Removed before either result is examined, so failures clean up too and the rest of the suite
  // does not stay in the staging folder beside the program.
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

// ---- yt-dlp ----

YtdlpSource ytdlp_source(const Endpoints& endpoints, ReleasePlatform platform) {
  // Every platform other than Windows gets the Linux program. The same name later selects the
  // digest from the list, so it must match the published file name.
  std::string file = platform == ReleasePlatform::Windows ? "yt-dlp.exe" : "yt-dlp_linux";
  // The release publishes the digests of all its files in "SHA2-256SUMS".
  return {endpoints.ytdlp_latest + "/" + file, file,
          {.pinned = {}, .checksums_url = endpoints.ytdlp_latest + "/SHA2-256SUMS"}};
}

// The program comes as a bare file, so there is no unpacking step. The download is given no digest
// here; size and digest are tested afterwards, in that order.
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
  // Settled before the transfer, so a digest that cannot be had ends the install without
  // downloading the program.
  auto expected = expected_archive_sha256(*client, source.digest, source.file_name, cancel);
  if (!expected) return fail(expected.error());

  auto file = temp_path("ytdlp_temp");
  if (!file) return fail(file.error());
  auto fetched = download_to_file(
      *client, host, whole_range_request(source.url, file->path(), kKey, cancel, "Downloading yt-dlp", std::nullopt));
  if (!fetched) return fail(fetched.error());
  // Tested before the digest because an error page or a cut-off file would fail there too, with a
  // message that says less about the cause.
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

  // Staging comes before the next call, which moves the plan away together with its staging path.
  if (Status staged = stage_program(*file, started->plan.staging(), *program); !staged) return fail(staged.error());
  if (Status installed = install_from_staging(state, std::move(started->plan)); !installed) {
    return fail(installed.error());
  }
  emit_download_progress(host, kKey, "completed", "yt-dlp installed successfully", 100);
  return std::string("yt-dlp installed successfully");
}

Result<std::string> download_ytdlp(AppState& state, Host& host) {
  return install_ytdlp(state, host, ytdlp_source(endpoints(), this_release_platform()));
}

// ---- ffsubsync ----

std::optional<FfsubsyncSource> ffsubsync_source(const Endpoints& endpoints, ReleasePlatform platform) {
  // None means there is no build to fetch for this platform; download_ffsubsync turns that into
  // its message.
  if (platform != ReleasePlatform::Windows) return std::nullopt;
  // The pinned digest belongs to the archive of one release, so kFfsubsyncVersion and
  // kFfsubsyncWindows have to change together.
  return FfsubsyncSource{fmt::format("{}/{}/windows-x86_64.zip", endpoints.ffsubsync_releases, kFfsubsyncVersion),
                         "windows-x86_64.zip", "ffsubsync.exe",
                         {.pinned = std::string(pinned_sha256::kFfsubsyncWindows), .checksums_url = {}}};
}

// Unlike yt-dlp, the program lies inside an archive. The digest covers the archive and is handed
// to the download, so nothing is unpacked unless the download reports success.
Result<std::string> install_ffsubsync(AppState& state, Host& host, const FfsubsyncSource& source) {
  constexpr std::string_view kKey = "ffsubsync";
  auto started = start_install(state, kKey);
  if (!started) return fail(started.error());
  auto program = program_file_name(kKey, "Invalid ffsubsync path");
  if (!program) return fail(program.error());
  emit_download_progress(host, kKey, "downloading", "Connecting to download ffsubsync...", 0);
  auto client = build_http_client();
  if (!client) return fail(client.error());
  const CancelToken& cancel = started->registration.cancelled();
  auto expected = expected_archive_sha256(*client, source.digest, source.archive_name, cancel);
  if (!expected) return fail(expected.error());

  // The archive's own name ends the temporary name, which keeps its ".zip" extension.
  auto archive = temp_path("ffsubsync_temp_" + source.archive_name);
  if (!archive) return fail(archive.error());
  auto fetched = download_to_file(*client, host,
                                  whole_range_request(source.url, archive->path(), kKey, cancel,
                                                      fmt::format("Downloading ffsubsync {}", kFfsubsyncVersion),
                                                      *expected));
  if (!fetched) return fail(fetched.error());
  // The unpacking below takes no cancel token, so a cancel that arrives as the transfer ends has
  // to be caught here.
  if (Status cancelled = check_download_cancelled(started->registration); !cancelled) return fail(cancelled.error());

  // A second temporary file receives the program, so the staging folder is not touched until the
  // unpacking has succeeded.
  auto unpacked = temp_path("ffsubsync_temp_" + program->string());
  if (!unpacked) return fail(unpacked.error());
  if (Status extracted = extract_named_file(archive->path(), source.archive_name, source.member, unpacked->path());
      !extracted) {
    return fail(extracted.error());
  }
  if (Status staged = stage_program(*unpacked, started->plan.staging(), *program); !staged) return fail(staged.error());
  if (Status installed = install_from_staging(state, std::move(started->plan)); !installed) {
    return fail(installed.error());
  }
  emit_download_progress(host, kKey, "completed", "ffsubsync installed successfully", 100);
  return std::string("ffsubsync installed successfully");
}

Result<std::string> download_ffsubsync(AppState& state, Host& host) {
  auto source = ffsubsync_source(endpoints(), this_release_platform());
  // Both values are dereferenced without a test: the tool table must keep an "ffsubsync" entry
  // that has a message for a missing Linux build.
  if (!source) return fail(*linux_build_missing_message(*lookup_tool("ffsubsync")));
  return install_ffsubsync(state, host, *source);
}

// ---- MKVToolNix ----

std::optional<MkvtoolnixSource> mkvtoolnix_source(const Endpoints& endpoints, ReleasePlatform platform) {
  if (platform != ReleasePlatform::Windows) return std::nullopt;
  std::string base = endpoints.mkvtoolnix + "/windows/releases";
  // The two functions hold their own copy of `base`, because they are called after this function
  // has returned. The version goes in twice: "90.0" gives a path ending in
  // "/windows/releases/90.0/mkvtoolnix-64-bit-90.0.7z".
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

// The release is not fixed in advance: the version is looked up first, and the archive's address,
// its name and its digest all follow from it.
Result<std::string> install_mkvextract(AppState& state, Host& host, const MkvtoolnixSource& source) {
  constexpr std::string_view kKey = "mkvextract";
  auto started = start_install(state, kKey);
  if (!started) return fail(started.error());
  auto client = build_http_client();
  if (!client) return fail(client.error());
  const CancelToken& cancel = started->registration.cancelled();

  emit_download_progress(host, kKey, "downloading", "Looking up latest MKVToolNix release...", 0);
  const std::string version = mkvtoolnix_version(*client, source.feed_url, cancel);
  const std::string url = source.archive_url(version);
  // Takes the text after the last slash, the name by which the digest list knows the archive.
  // Without a slash, npos + 1 wraps to 0 and the whole text is used.
  const std::string archive_name = url.substr(url.rfind('/') + 1);
  emit_download_progress(host, kKey, "downloading", fmt::format("Downloading MKVToolNix ({})...", version), 0);
  auto archive = temp_path("mkvtoolnix_temp.7z");
  if (!archive) return fail(archive.error());
  // The digest source is built from the same version as the address; mixing two versions would
  // make the comparison fail.
  auto expected = expected_archive_sha256(*client, source.digest(version), archive_name, cancel);
  if (!expected) return fail(expected.error());
  auto fetched = download_to_file(
      *client, host, whole_range_request(url, archive->path(), kKey, cancel, "Downloading MKVToolNix", *expected));
  if (!fetched) return fail(fetched.error());
  // Last test for a cancel before the whole suite is unpacked, a step that is given no token.
  if (Status cancelled = check_download_cancelled(started->registration); !cancelled) return fail(cancelled.error());

  auto program = program_file_name(kKey, "mkvextract was extracted, but the binary was not found.");
  if (!program) return fail(program.error());
  emit_download_progress(host, kKey, "extracting", "Extracting mkvextract...", 95);
  // A reference into the plan, valid only until the plan is moved into install_from_staging below.
  const fs::path& staging = started->plan.staging();
  if (Status extracted = extract_mkvextract(archive->path(), staging, source.member, *program); !extracted) {
    return fail(extracted.error());
  }
  std::error_code ec;
  // Confirms that the staged name is a regular file before the plan is handed over; an error while
  // looking counts as not there.
  if (!fs::is_regular_file(staging / *program, ec)) {
    return fail("mkvextract was extracted, but the binary was not found.");
  }
  // The program was copied into the staging folder without passing through stage_program, so its
  // run bits are set here. They are added to the permissions the copy already has.
  fs::permissions(staging / *program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);

  if (Status installed = install_from_staging(state, std::move(started->plan)); !installed) {
    return fail(installed.error());
  }
  emit_download_progress(host, kKey, "completed", "mkvextract installed successfully", 100);
  return std::string("mkvextract installed successfully");
}

// Without a source for the platform nothing is registered or downloaded; the answer tells the user
// how to supply the program by hand.
Result<std::string> download_mkvextract(AppState& state, Host& host) {
  auto source = mkvtoolnix_source(endpoints(), this_release_platform());
  if (!source) {
    return fail(
        "MKVToolNix publishes its Linux build only as an AppImage, which cannot be unpacked here: install "
        "mkvextract from your distribution's mkvtoolnix package and copy it to binaries/mkvtoolnix/mkvextract in "
        "the application-data folder.");
  }
  return install_mkvextract(state, host, *source);
}

}  // namespace quillora
