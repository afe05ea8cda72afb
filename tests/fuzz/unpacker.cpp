// The unpackers of downloaded archives: a byte choosing the unpacker, then the archive's bytes.
// Whatever an archive holds, only regular files and folders appear, all inside the destination.
#include "download.h"
#include "fuzz_support.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

// Results are dropped because refusing an archive is a valid outcome; the caller judges only what
// is left on disk.
void unpack(std::uint8_t choice, const std::string& archive, const fs::path& destination) {
  switch (choice % 7) {
    case 0: (void)extract_7z_archive(archive, destination); break;
    case 1: (void)extract_zip_prefix(archive, destination, "bin/", false); break;
    case 2: (void)extract_ffmpeg_archive(archive, destination); break;
    case 3: (void)extract_named_file(archive, "tool.zip", "tool", destination / "tool"); break;
    case 4: (void)extract_named_file(archive, "tool.tar.gz", "tool", destination / "tool"); break;
    default: {
      // Reached when choice % 7 is 5 or 6. As 7 and 3 share no factor, choice % 3 still reaches
      // each filter: 5 picks Xz, 6 Gzip and 19 Bzip2.
      static constexpr Decompressor kFilters[] = {Decompressor::Gzip, Decompressor::Bzip2, Decompressor::Xz};
      auto rule = prefixed_rule("", [](std::string_view rest) { return std::optional<std::string>(rest); });
      (void)extract_tar_download(archive, destination, CancelToken{}, kFilters[choice % 3], rule);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Declared first so that it is destroyed last, emptying the folder for the next run's
  // create_directory.
  fuzz::ScratchRun run;
  fs::path destination = run.folder() / "out";
  fs::create_directory(destination);
  std::string_view bytes = fuzz::as_text(data + 1, size - 1);
  fuzz::MemoryFile archive(bytes);
  unpack(data[0], archive.path(), destination);

  // Walks the parent of the destination, so that a file written beside "out" is seen too.
  for (const auto& entry : fs::recursive_directory_iterator(run.folder())) {
    // The link test is needed because is_regular_file and is_directory follow links and would
    // accept one.
    if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory()))
      fuzz::broken("the unpacker made something that is not a file or folder");
    // An entry "out/a" gives "a", while one beside the folder gives "../a", whose first part
    // betrays it.
    fs::path relative = entry.path().lexically_relative(destination);
    if (entry.path() != destination && (relative.empty() || *relative.begin() == ".."))
      fuzz::broken("the unpacker wrote outside its destination");
  }
  // Names taken from the bytes: an accepted name stays inside the destination.
  if (auto inside = safe_archive_path(destination, bytes)) {
    // Normalising first folds inner steps: "out/a/../../b" becomes a sibling of "out" and shows as
    // "../b".
    fs::path relative = inside->lexically_normal().lexically_relative(destination);
    if (relative.empty() || *relative.begin() == "..") fuzz::broken("safe_archive_path let a name out");
  }
  return 0;
}
