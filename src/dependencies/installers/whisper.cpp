/*
 * Installs whisper-cli from a file on this machine instead of a download. The build compiled into
 * the program names that file, its version and its digest; the install copies it into a staging
 * folder while hashing it, compares the digests, writes the marker files and hands the plan to
 * finish_install. The claim made by start_install comes first, and every later step works inside
 * the plan it returned. The first step that fails ends the install with its own message.
 */
#include "dependencies/installers/whisper.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/host.h"
#include "dependencies.h"
#include "dependencies/installers/platform.h"
#include "dependencies/installers/program_install.h"
#include "download.h"
#include "paths.h"
#include "types.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKey = "whisper";
// The most that is read between two looks at the cancel flag, and the size of the single buffer,
// so memory use does not grow with the program.
constexpr std::size_t kCopyPiece = 256 * 1024;

constexpr std::string_view kNoGpuBuild =
    "This build has no GPU whisper.cpp for Linux: install the CPU build, which runs on any x86-64 processor.";

// Copies the program into the staging folder with byte progress, the cancel flag checked at
// every piece, and answers the SHA-256 of the bytes written.
Outcome<std::string> copy_program(Host& host, const fs::path& from, const fs::path& to, const CancelToken& cancel) {
  std::error_code ec;
  // The size serves the percentages only; the loop below ends at the end of the file, not at this
  // count.
  const std::uint64_t total = fs::file_size(from, ec);
  if (ec) return fail(fmt::format("Could not read {}: {}", from.string(), ec.message()));
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return fail(fmt::format("Could not copy {} into the install folder", from.string()));

  const std::string label = fmt::format("Copying {}", kWhisperCpuTitle);
  const DownloadProgressSource progress{.dependency = kKey, .label = label, .range = std::nullopt};
  Sha256 digest;
  std::string piece(kCopyPiece, '\0');
  std::uint64_t copied = 0;
  std::uint32_t reported = 0;
  report_download_progress(host, progress, 0, total);
  while (in) {
    // The token may be null, so it is tested before it is asked.
    if (cancel && cancel->woken()) return cancelled();
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // gives the bytes it got. They are written before the loop condition is looked at again. A 600
    // KiB file arrives as 256, 256 and 88 KiB; a file of exactly 512 KiB takes a third read that
    // gets nothing and leaves through the break.
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::string_view got(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (got.empty()) break;
    out.write(got.data(), static_cast<std::streamsize>(got.size()));
    if (!out) return fail(fmt::format("Could not write {}", to.string()));
    digest.update(got);
    copied += got.size();
    // Only when the whole percentage grows, like a download.
    if (std::uint32_t now = download_percentage(copied, total, std::nullopt); now > reported) {
      reported = now;
      report_download_progress(host, progress, copied, total);
    }
  }
  // Only bad() marks a real read error here. A normal end of file sets the fail bit too, so
  // testing the stream itself would reject complete copies.
  if (in.bad()) return fail(fmt::format("Could not read {}", from.string()));
  // Closing flushes what is still buffered, so a full disk may show only now; the stream is tested
  // again for that reason.
  out.close();
  if (!out) return fail(fmt::format("Could not write {}", to.string()));
  // A file created through a stream has no execute permission on Linux. This sets mode 755,
  // without which the copied program could not be started.
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec, ec);
  if (ec) return fail(ec.message());
  return digest.finish_hex();
}

// The variant check, after the claim and the plan as for every install.
Status check_variant(std::string_view variant) {
  if (variant == "cpu") return ok();
  // Variants known by name get the sentence that points to the CPU build; anything else gets the
  // list of supported ones.
  if (variant == "cuda" || variant == "vulkan") return fail(std::string(kNoGpuBuild));
  return fail(fmt::format("On Linux supported variants are: cpu. Got: {}", variant));
}

Status write_markers(const fs::path& staging, const WhisperBuildSource& source) {
  if (Status written = write_marker(staging, kVariantMarkerFile, "cpu"); !written) {
    return fail(fmt::format("Failed to write variant marker: {}", written.error()));
  }
  std::string version = fmt::format("whisper.cpp {} (CPU)", source.version);
  if (Status written = write_marker(staging, kVersionMarkerFile, version); !written) {
    return fail(fmt::format("Failed to write version marker: {}", written.error()));
  }
  if (Status written = write_marker(staging, kReleaseMarkerFile, fmt::format("v{}", source.version)); !written) {
    return fail(fmt::format("Failed to write release marker: {}", written.error()));
  }
  return ok();
}

}  // namespace

Result<WhisperBuildSource> shipped_whisper_source() {
  const ShippedWhisperBuild& build = shipped_whisper_build();
  // Both values are needed later: the version for the markers, the digest for the check of the
  // copy.
  if (build.version.empty() || build.sha256.empty()) {
    return fail("This copy of Quillora was built without whisper.cpp, so it cannot install it.");
  }
  auto program = resolve_resource_path(build.resource);
  if (!program) return fail("The program's own folder is unknown, so its whisper.cpp build cannot be found.");
  std::error_code ec;
  // With the error code a failed lookup does not throw; it counts as missing, as does a folder of
  // that name.
  if (!fs::is_regular_file(*program, ec)) {
    return fail(fmt::format("The whisper.cpp build that ships with Quillora is missing ({}), so it cannot be installed.",
                            program->string()));
  }
  return WhisperBuildSource{*program, std::string(build.version), std::string(build.sha256)};
}

// Takes the source as a Result so that its failure is reported in turn, after the claim and the
// variant check. Asking for "cuda" therefore gives the answer about GPU builds even when no
// program was shipped.
Outcome<std::string> install_whisper(AppState& state, Host& host, std::string_view variant,
                                     const Result<WhisperBuildSource>& source) {
  auto started = start_install(state, kKey);
  if (!started) return fail(started.error());
  if (Status supported = check_variant(variant); !supported) return fail(supported.error());
  if (!source) return fail(source.error());
  // Both references point into `started`, which has to stay alive until the end of the function.
  InstallPlan& plan = started->plan;
  const CancelToken& cancel = started->registration.cancelled();

  auto program = program_file_name(state.folders, kKey, "Invalid whisper.cpp path");
  if (!program) return fail(program.error());
  auto copied = copy_program(host, source->program, plan.staging() / *program, cancel);
  if (!copied) return fail(copied.error());
  // Compares the digest of the copied bytes, before any marker is written and before
  // finish_install gets the plan.
  if (!digest_matches(source->sha256, *copied)) return fail(checksum_mismatch_message(source->sha256, *copied));
  // The copy loop looks at the flag only before a read, so a cancel that comes during the last
  // piece is caught here.
  if (auto going = check_download_cancelled(started->registration); !going) return fail(going.error());

  if (Status written = write_markers(plan.staging(), *source); !written) return fail(written.error());
  // The plan is moved away here, so neither `plan` nor started->plan may be used afterwards.
  return finish_install(state, host, kKey, std::move(plan), fmt::format("{} installed successfully", kWhisperCpuTitle));
}

Outcome<std::string> download_whisper(AppState& state, Host& host, std::string_view variant) {
  // A build for another platform stops at compile time.
  static_assert(this_release_platform() == ReleasePlatform::Linux,
                "the Windows installer of whisper.cpp builds is not part of this build");
  return install_whisper(state, host, variant, shipped_whisper_source());
}

}  // namespace quillora
