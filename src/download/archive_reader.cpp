#include "download/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace quillora::archive_io {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;
constexpr const char* kTooLargeText =
    "it unpacks to far more data than the archive holds, so the archive is damaged or not what it claims to be";

void add_formats(archive* reader, Format format) {
  if (format == Format::Zip || format == Format::Packages) archive_read_support_format_zip(reader);
  if (format == Format::SevenZip || format == Format::Packages) archive_read_support_format_7zip(reader);
  if (format == Format::Tar || format == Format::Packages) archive_read_support_format_tar(reader);
}

void add_filters(archive* reader, std::optional<Decompressor> filter) {
  if (!filter || *filter == Decompressor::Gzip) archive_read_support_filter_gzip(reader);
  if (!filter || *filter == Decompressor::Bzip2) archive_read_support_filter_bzip2(reader);
  if (!filter || *filter == Decompressor::Xz) archive_read_support_filter_xz(reader);
}

}  // namespace

Utf8NamesScope::Utf8NamesScope()
    : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))), previous_(static_cast<locale_t>(0)) {
  if (locale_) previous_ = ::uselocale(locale_);
}

Utf8NamesScope::~Utf8NamesScope() {
  if (!locale_) return;
  ::uselocale(previous_);
  ::freelocale(locale_);
}

ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      reader_(std::exchange(other.reader_, nullptr)),
      total_left_(other.total_left_),
      member_left_(other.member_left_) {}

ArchiveReader::~ArchiveReader() {
  if (reader_) archive_read_free(reader_);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ArchiveReader, OpenFailure> ArchiveReader::open(const fs::path& path, Format format,
                                                              std::optional<Decompressor> filter) {
  ArchiveReader result;
  result.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (result.fd_ < 0) return std::unexpected(OpenFailure{true, system_error_text(errno)});
  struct stat st {};
  std::uint64_t size = ::fstat(result.fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  result.total_left_ = std::max(kUnpackFloor, size * kUnpackRatio);
  result.reader_ = archive_read_new();
  add_formats(result.reader_, format);
  add_filters(result.reader_, filter);
  if (archive_read_open_fd(result.reader_, result.fd_, kReadBuffer) != ARCHIVE_OK) {
    return std::unexpected(OpenFailure{false, result.error()});
  }
  return result;
}

std::string ArchiveReader::error() const {
  const char* text = archive_error_string(reader_);
  return text ? text : "unknown archive error";
}

int ArchiveReader::error_number() const { return archive_errno(reader_); }

Result<archive_entry*> ArchiveReader::next() {
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(reader_, &entry);
  if (status == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
  if (status < ARCHIVE_WARN) return fail(error());
  member_left_.reset();
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
    member_left_ = static_cast<std::uint64_t>(archive_entry_size(entry));
  return entry;
}

bool ArchiveReader::take_unpacked(std::uint64_t bytes) {
  if (bytes > total_left_ || (member_left_ && bytes > *member_left_)) return false;
  total_left_ -= bytes;
  if (member_left_) *member_left_ -= bytes;
  return true;
}

std::string stored_name(archive_entry* entry) {
  if (const char* name = archive_entry_pathname(entry)) return name;
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  return {};
}

bool is_plain_file(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

bool is_folder(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

mode_t output_mode(archive_entry* entry, bool program) {
  return program || (archive_entry_perm(entry) & 0111) ? kProgramMode : kFileMode;
}

std::optional<CopyFailure> copy_member(ArchiveReader& reader, const fs::path& output, mode_t mode,
                                       const CancelToken& cancel) {
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return CopyFailure{CopyFailure::Kind::Create, errno, system_error_text(errno)};
  ::fchmod(fd, mode);
  std::vector<char> buffer(kCopyChunk, '\0');
  std::optional<CopyFailure> failure;
  while (!failure) {
    if (cancel && cancel->woken()) {
      failure = CopyFailure{CopyFailure::Kind::Cancelled, 0, {}};
      break;
    }
    la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      failure = CopyFailure{CopyFailure::Kind::Copy, reader.error_number(), reader.error()};
      break;
    }
    if (!reader.take_unpacked(static_cast<std::uint64_t>(got))) {
      failure = CopyFailure{CopyFailure::Kind::TooLarge, 0, kTooLargeText};
      break;
    }
    std::string_view left(buffer.data(), static_cast<std::size_t>(got));
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = CopyFailure{CopyFailure::Kind::Copy, errno, system_error_text(errno)};
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (::close(fd) != 0 && !failure) failure = CopyFailure{CopyFailure::Kind::Copy, errno, system_error_text(errno)};
  if (failure) {
    std::error_code ignored;
    fs::remove(output, ignored);
  }
  return failure;
}

Status create_parent(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail(ec.message());
  return ok();
}

}  // namespace quillora::archive_io
