// The blocking install steps that build a runtime in the staging folder from the three
// downloaded archives.
#include <fmt/format.h>

#include "core/text.h"
#include "dependencies/dubbing_runtime.h"
#include "download.h"
#include "utils.h"

namespace quillora {

// The embedded requirement lists (generated from requirements-{cpu,cuda}.txt at build time).
extern const std::string_view kCpuRequirements;
// Both lists are defined in another translation unit, so the names and the string_view type here
// must match the generated definitions, or the link fails.
extern const std::string_view kCudaRequirements;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToolId = "dubbing-runtime";
constexpr std::string_view kRequirementsFile = "requirements.txt";
constexpr std::string_view kChatterboxFolder = "chatterbox-src";
#ifdef _WIN32
constexpr std::string_view kUvProgram = "uv.exe";
#else
constexpr std::string_view kUvProgram = "uv";
#endif

// The runtime's program inside an install folder, as the tool table names it.
fs::path runtime_program(const fs::path& folder) {
  // The table may hold no row for the tool, or the row no program for this platform. Both cases
  // fall back to "python/python", and the caller's file check then decides whether that path is
  // usable.
  const ToolEntry* row = lookup_tool(kToolId);
  auto program = row ? platform_program(*row) : std::nullopt;
  return folder / fs::path(program.value_or("python/python"));
}

bool regular_file(const fs::path& path) {
  // The error_code overload does not throw, so a missing or unreadable path simply counts as no
  // file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The uv program into the work folder: the zip's "uv.exe" on Windows; on Linux the "uv" of
// the gzip tar's one top folder.
OutcomeStatus unpack_uv(const fs::path& archive, const fs::path& work_dir, const CancelToken& cancel) {
#ifdef _WIN32
  if (Status unpacked = extract_uv_program(archive, work_dir, true); !unpacked) return fail(unpacked.error());
  return {};
#else
  // Gives the output name for a wanted member and nullopt for the rest. Only "uv" directly below
  // the top folder matches: "top/uv" leaves "uv" after the first slash and becomes "uv", while
  // "top/uvx", "top/bin/uv" and a bare "uv" give nullopt.
  TarMemberRule top_folder_uv = [](std::string_view name) -> std::optional<std::string> {
    std::size_t slash = name.find('/');
    if (slash == std::string_view::npos || name.substr(slash + 1) != kUvProgram) return std::nullopt;
    return std::string(kUvProgram);
  };
  auto unpacked = extract_tar_download(archive, work_dir, cancel, Decompressor::Gzip, top_folder_uv);
  if (!unpacked) return fail(unpacked.error());
  // Ends an archive without a matching member here with a clear sentence, not later when uv is to
  // be started.
  if (!regular_file(work_dir / kUvProgram)) return fail("No matching files found in the archive");
  return {};
#endif
}

}  // namespace

std::string_view runtime_requirements(RuntimeVariant variant) {
  return variant == RuntimeVariant::Cuda ? kCudaRequirements : kCpuRequirements;
}

// Runs the steps strictly in order and returns at the first failure without removing what was
// already unpacked, so a failed run can leave a half-filled staging folder behind.
OutcomeStatus install_runtime_in_staging(const RuntimeInstallPaths& paths, const CancelToken& cancel,
                                         const RuntimeInstallProgress& progress) {
  // An empty std::function throws when called, so a caller without progress reporting is handled
  // here once for the direct reports.
  auto report = [&progress](std::string_view status, std::string_view message, std::uint32_t step) {
    if (progress) progress(status, message, step);
  };
  report("extracting", "Unpacking Python...", kRuntimeStepUnpack);
  // Only Python goes into the staging folder. The uv program, the source tree and the requirement
  // list stay in the work folder and so do not become part of the runtime.
  auto python_tree = extract_tar_download(paths.python_archive, paths.staging_dir, cancel, Decompressor::Gzip,
                                          python_runtime_rule());
  if (!python_tree) return fail(python_tree.error());
  fs::path python = runtime_program(paths.staging_dir);
  // Checked before uv runs, because this is the interpreter that both uv runs install into.
  if (!regular_file(python)) return fail("The Python download did not contain python.exe, so the current install was kept.");

  if (auto uv = unpack_uv(paths.uv_archive, paths.work_dir, cancel); !uv) return fail(uv.error());
  fs::path source_dir = paths.work_dir / kChatterboxFolder;
  // The commit is part of the folder name inside the zip: commit "abc" selects the entries below
  // "chatterbox-abc/". The archive and the commit must therefore be changed together.
  std::string prefix = fmt::format("chatterbox-{}/", paths.chatterbox_commit);
  if (Status unpacked = extract_zip_prefix(paths.chatterbox_archive, source_dir, prefix, true); !unpacked) {
    return fail(unpacked.error());
  }
  fs::path requirements = paths.work_dir / kRequirementsFile;
  if (Status written = write_file_atomically(requirements, runtime_requirements(paths.variant)); !written) {
    return fail(written.error());
  }

  UvContext uv{paths.work_dir / kUvProgram, python, paths.work_dir, cancel};
  UvProgress packages{std::string(runtime_download_size(paths.variant)), progress};
  // Handed back unchanged, so that a cancelled run reaches the caller just as run_uv ended it.
  if (auto installed = run_uv(uv, uv_pip_args(python, requirements, paths.variant), packages); !installed) {
    return installed;
  }
  // The second uv run gets no UvProgress, so this is the one report made for it.
  report("installing", "Installing Chatterbox...", kRuntimeStepChatterbox);
  if (auto installed = run_uv(uv, uv_chatterbox_args(python, source_dir)); !installed) return installed;

  // The markers come last on purpose. A staging folder left by an earlier failure gets none from
  // this run, and both read_runtime_markers and verify_dubbing_runtime refuse a folder without a
  // valid "variant.txt".
  if (Status written = write_marker(paths.staging_dir, kVersionMarkerFile, runtime_version_label(paths.variant));
      !written) {
    return fail(written.error());
  }
  if (Status written = write_marker(paths.staging_dir, kVariantMarkerFile, runtime_variant_name(paths.variant));
      !written) {
    return fail(written.error());
  }
  return {};
}

}  // namespace quillora
