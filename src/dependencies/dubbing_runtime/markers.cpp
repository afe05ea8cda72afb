// The runtime's pins, its build variant and marker files, and its work folder.
#include <dlfcn.h>
#include <fmt/format.h>

#include "core/text.h"
#include "dependencies/dubbing_runtime.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToolId = "dubbing-runtime";
constexpr std::string_view kWorkFolder = "dubbing-runtime-work";
constexpr const char* kCudaLibrary = "libcuda.so.1";

// Settings of the build. The release build pins the Chatterbox commit and the three
// archives' digests; while a digest is empty its archive is refused, never fetched unchecked.
constexpr DubbingRuntimePins kPins{
    .python_version = "3.11.18",
    .python_build_tag = "20261026",
    .uv_version = "0.13.6",
    .chatterbox_commit = "",
    .python_sha256 = "",
    .uv_sha256 = "",
    .chatterbox_sha256 = "",
    .build_date = "2026.10.30",
};

// Trimming first keeps a final line end from making the last word empty: "Demucs) 2026.10.30\n"
// gives "2026.10.30". Text without inner white space is returned whole. The result points into the
// caller's text, which must outlive it.
std::string_view last_word(std::string_view text) {
  text = trim(text);
  std::size_t space = text.find_last_of(" \t\r\n\f\v");
  return space == std::string_view::npos ? text : text.substr(space + 1);
}

}  // namespace

std::string_view runtime_variant_name(RuntimeVariant variant) { return variant == RuntimeVariant::Cuda ? "cuda" : "cpu"; }

std::string_view runtime_download_size(RuntimeVariant variant) {
  return variant == RuntimeVariant::Cuda ? "about 2.7 GB" : "about 0.5 GB";
}

const DubbingRuntimePins& dubbing_runtime_pins() { return kPins; }

bool system_library_loads(const char* name) {
  // RTLD_LOCAL keeps the library's symbols from being used by libraries loaded later. The handle
  // is closed at once, since only the answer matters.
  void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

// An empty probe counts as no driver, as calling it would throw.
bool cuda_driver_present(const LibraryProbe& loads) { return loads && loads(kCudaLibrary); }

// Looks at the variant marker alone, so a CUDA runtime with an outdated version still answers
// true. Use read_runtime_markers to learn whether it is current.
bool read_runtime_variant(const AppFolders& folders) {
  auto folder = dependency_dir(folders, kToolId);
  if (!folder) return false;
  auto text = read_utf8_file(*folder / kVariantMarkerFile);
  return text && trim(*text) == "cuda";
}

bool read_runtime_markers(const fs::path& folder, RuntimeVariant wanted) {
  const ToolEntry* row = lookup_tool(kToolId);
  auto program = row ? platform_program(*row) : std::nullopt;
  std::error_code ec;
  if (!program || !fs::is_regular_file(folder / fs::path(*program), ec)) return false;
  // Kept in a named string because last_word returns a view into it.
  std::string version = read_utf8_file(folder / kVersionMarkerFile).value_or("");
  // Only the date at the end is compared, not the rest of the label. A new build_date thus makes
  // every runtime installed under another date count as out of date.
  if (last_word(version) != kPins.build_date) return false;
  std::string variant = read_utf8_file(folder / kVariantMarkerFile).value_or("");
  return trim(variant) == runtime_variant_name(wanted);
}

// The build date must stay the last word, as read_runtime_markers finds it there. The torch
// version is plain text here and does not come from kPins.
std::string runtime_version_label(RuntimeVariant variant) {
  return fmt::format("Dubbing runtime (Python {}, torch 2.6.0 {}, Chatterbox, Demucs) {}", kPins.python_version,
                     runtime_variant_name(variant), kPins.build_date);
}

Result<fs::path> dubbing_runtime_work_dir(const AppFolders& folders) {
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  fs::path work = *temp / kWorkFolder;
  // Clears the folder on each call, so call it before anything is placed there and never while
  // another install is using it.
  if (Status cleared = clear_directory(work); !cleared) return fail(cleared.error());
  return work;
}

}  // namespace quillora
