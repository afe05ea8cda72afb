#pragma once
// Reading archives with libarchive for the unpackers: opening with the formats and
// decompressors a caller admits, member names as stored, and the copy of one member
// into a file. Used inside the download module only.
#include <locale.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/cancel.h"
#include "core/result.h"
#include "core/unique_fd.h"
#include "download.h"
#include "utils.h"

struct archive;
struct archive_entry;

namespace quillora::archive_io {

inline constexpr mode_t kProgramMode = 0755;
inline constexpr mode_t kFileMode = 0644;

enum class Format { Packages, Zip, SevenZip, Tar };  // Packages: zip, 7z or tar

// Member names are UTF-8 in today's archives (zip marks them so). The reader converts
// them to the current locale's character set, which fails for every non-ASCII name in
// the "C" locale; this thread reads them in C.UTF-8 while the scope lasts.
class Utf8NamesScope {
 public:
  Utf8NamesScope();
  ~Utf8NamesScope();
  Utf8NamesScope(const Utf8NamesScope&) = delete;
  Utf8NamesScope& operator=(const Utf8NamesScope&) = delete;

 private:
  locale_t locale_;
  locale_t previous_;
};

// Why an archive could not be opened: the file itself (the system's text) or the reader.
struct OpenFailure {
  bool file_error = false;
  std::string text;
};

// An archive open for reading, with the file it reads.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  ArchiveReader(ArchiveReader&& other) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) = delete;
  ~ArchiveReader();

  // Opens the file and starts the reader on it, behind an 8 KiB read buffer. What its members
  // may unpack to in all is capped at kUnpackRatio times the archive's own size (at least
  // kUnpackFloor): real packages stay far below it, a crafted one that inflates a few bytes
  // into gigabytes is stopped.
  static constexpr std::uint64_t kUnpackRatio = 100;
  static constexpr std::uint64_t kUnpackFloor = std::uint64_t{64} << 20;
  static std::expected<ArchiveReader, OpenFailure> open(const std::filesystem::path& path, Format format,
                                                        std::optional<Decompressor> filter);

  archive* get() const { return reader_; }
  std::string error() const;
  int error_number() const;
  // The next member; null at the end; the reader's text on failure.
  Result<archive_entry*> next();

  // Takes `bytes` of the current member from what the archive may still unpack; false when
  // the member grows past the size its header gives or the archive past its total.
  bool take_unpacked(std::uint64_t bytes);

 private:
  int fd_ = -1;
  archive* reader_ = nullptr;
  std::uint64_t total_left_ = 0;
  std::optional<std::uint64_t> member_left_;  // the member's declared size, when its header has one
};

// The member's name as the archive stores it.
std::string stored_name(archive_entry* entry);
// A regular file that is no link of any kind.
bool is_plain_file(archive_entry* entry);
bool is_folder(archive_entry* entry);
// Programs keep their run bit; a member the caller names as a program gets one.
mode_t output_mode(archive_entry* entry, bool program);

struct CopyFailure {
  enum class Kind { Cancelled, Create, Copy, TooLarge, NotBelow } kind;
  int system_error = 0;
  std::string text;
};

// The folder an unpack writes into, created when missing and held open. Members' folders are
// made and entered below it one part at a time without following a link (the unpackers make
// none, so any link there was not theirs): a part that is a link, or no folder, stops the
// member as NotBelow before anything is written, so nothing outside the destination is ever
// written or removed.
class UnpackFolder {
 public:
  static Result<UnpackFolder> open(const std::filesystem::path& destination);
  int fd() const { return fd_.get(); }

  // The folder `relative` (plain names only, as safe_archive_path makes them) below this one,
  // made where missing, open.
  std::expected<UniqueFd, CopyFailure> enter(const std::filesystem::path& relative) const;

 private:
  UniqueFd fd_;
};

// Writes the current member's data to `relative` below `folder` in 1 MiB chunks through
// `writer`, checking the cancel flag before every chunk when one is given. The data goes to a
// new temporary file beside the member's name, which is renamed over the name once it is
// whole: a failure removes only that temporary file, and a file already at the name keeps its
// bytes; a link at the name is replaced itself, never written through.
std::optional<CopyFailure> copy_member(ArchiveReader& reader, const UnpackFolder& folder,
                                       const std::filesystem::path& relative, mode_t mode,
                                       const CancelToken& cancel, const ChunkWriter& writer = write_whole_chunk);

}  // namespace quillora::archive_io
