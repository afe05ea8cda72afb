/*
 * Opens an archive through libarchive and copies single members to disk under limits on size and
 * location. A caller opens an ArchiveReader, steps through it with next(), and hands the entry it
 * accepts to copy_member, which must run before the following next() because libarchive streams
 * the data of the current entry. The reader carries the unpack budget that fill charges for each
 * chunk, while UnpackFolder supplies the descriptors against which files are created and renamed.
 */
#include "download/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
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

// With no filter named, all three decompressors are enabled and libarchive picks by the file's
// content; naming one admits only that one.
void add_filters(archive* reader, std::optional<Decompressor> filter) {
  if (!filter || *filter == Decompressor::Gzip) archive_read_support_filter_gzip(reader);
  if (!filter || *filter == Decompressor::Bzip2) archive_read_support_filter_bzip2(reader);
  if (!filter || *filter == Decompressor::Xz) archive_read_support_filter_xz(reader);
}

}  // namespace

Utf8NamesScope::Utf8NamesScope()
    : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))), previous_(static_cast<locale_t>(0)) {
  // uselocale changes the calling thread only, so the scope must end on the thread that began it.
  // If C.UTF-8 is not available, locale_ stays null and neither end of the scope touches the
  // locale.
  if (locale_) previous_ = ::uselocale(locale_);
}

Utf8NamesScope::~Utf8NamesScope() {
  if (!locale_) return;
  ::uselocale(previous_);
  ::freelocale(locale_);
}

// The source is left with -1 and null, so its destructor neither frees the reader nor closes the
// descriptor a second time.
ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      reader_(std::exchange(other.reader_, nullptr)),
      total_left_(other.total_left_),
      member_left_(other.member_left_) {}

ArchiveReader::~ArchiveReader() {
  // The reader goes first because it works on the descriptor, and archive_read_open_fd leaves
  // closing that to its caller.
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
  // A 2 MiB archive may unpack to 200 MiB; a 100 KiB one would get under 10 MiB and is raised to
  // the 64 MiB floor. A size that cannot be read counts as 0 and also gets the floor.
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
  // A warning still comes with a usable entry, so only the codes below it, failed and fatal, end
  // the reading.
  if (status < ARCHIVE_WARN) return fail(error());
  // Cleared for each member, so one without a declared size is held to the archive's total alone
  // and not to its predecessor's remainder.
  member_left_.reset();
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
    member_left_ = static_cast<std::uint64_t>(archive_entry_size(entry));
  return entry;
}

// Both limits are tested before either is reduced, so the unsigned counters cannot wrap and a
// refusal changes nothing. With 10 bytes declared and 6 taken, a request for 5 more is refused.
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

// A hard link entry can carry the regular file type, so the type alone does not rule links out.
bool is_plain_file(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

bool is_folder(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

// One run bit for owner, group or others is enough: 0744 becomes 0755, 0640 becomes 0644. Other
// stored bits, such as setuid, are dropped.
mode_t output_mode(archive_entry* entry, bool program) {
  return program || (archive_entry_perm(entry) & 0111) ? kProgramMode : kFileMode;
}

namespace {

CopyFailure failure_of(CopyFailure::Kind kind, int error) { return CopyFailure{kind, error, system_error_text(error)}; }

std::atomic<std::uint64_t> g_temp_counter{0};

// ".{name}.unpacking-{pid}-{n}", beside the member's name.
std::string temp_name_for(const std::string& name) {
  // The cut at 200 bytes keeps the result within the usual 255-byte limit on file names, even with
  // the longest process id and counter. The counter separates copies within the process, the id
  // those of other processes.
  return fmt::format(".{}.unpacking-{}-{}", name.size() > 200 ? name.substr(0, 200) : name, ::getpid(),
                     g_temp_counter.fetch_add(1));
}

// The member's data into the open file, chunk by chunk.
std::optional<CopyFailure> fill(ArchiveReader& reader, int fd, const CancelToken& cancel, const ChunkWriter& writer) {
  std::vector<char> buffer(kCopyChunk, '\0');
  while (true) {
    if (cancel && cancel->woken()) return CopyFailure{CopyFailure::Kind::Cancelled, 0, {}};
    la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (got == 0) return std::nullopt;
    if (got < 0) return CopyFailure{CopyFailure::Kind::Copy, reader.error_number(), reader.error()};
    // Charged before the write, so a chunk that breaks a limit never reaches the file.
    if (!reader.take_unpacked(static_cast<std::uint64_t>(got))) {
      return CopyFailure{CopyFailure::Kind::TooLarge, 0, kTooLargeText};
    }
    if (auto error = writer(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return failure_of(CopyFailure::Kind::Copy, error.value());
    }
  }
}

}  // namespace

Result<UnpackFolder> UnpackFolder::open(const fs::path& destination) {
  std::error_code ec;
  fs::path folder = destination.empty() ? fs::path(".") : destination;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  UnpackFolder result;
  result.fd_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!result.fd_.valid()) return fail(system_error_text(errno));
  return result;
}

std::expected<UniqueFd, CopyFailure> UnpackFolder::enter(const fs::path& relative) const {
  // Starts from a duplicate, so an empty path still answers a descriptor the caller can own while
  // fd_ stays open.
  UniqueFd current(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return std::unexpected(failure_of(CopyFailure::Kind::Create, errno));
  for (const fs::path& part : relative) {
    const char* name = part.c_str();
    // An absolute path is refused here too, since its first part is "/".
    if (part.empty() || part == "." || part == ".." || part.native().find('/') != std::string::npos) {
      return std::unexpected(failure_of(CopyFailure::Kind::NotBelow, EINVAL));
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), name, kFlags);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because someone else may have made the folder in between; the second
      // open uses the same flags, so a link that appeared there is still refused.
      if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
        return std::unexpected(failure_of(CopyFailure::Kind::Create, errno));
      }
      next = ::openat(current.get(), name, kFlags);
    }
    if (next < 0) {
      // A link (ELOOP) or something that is no folder (ENOTDIR) on the way.
      auto kind = errno == ELOOP || errno == ENOTDIR ? CopyFailure::Kind::NotBelow : CopyFailure::Kind::Create;
      return std::unexpected(failure_of(kind, errno));
    }
    current = UniqueFd(next);
  }
  return current;
}

// For "a/b/c.txt" this enters a/b, fills ".c.txt.unpacking-{pid}-{n}" there, then renames it to
// "c.txt" through the same folder descriptor.
std::optional<CopyFailure> copy_member(ArchiveReader& reader, const UnpackFolder& folder, const fs::path& relative,
                                       mode_t mode, const CancelToken& cancel, const ChunkWriter& writer) {
  auto parent = folder.enter(relative.parent_path());
  if (!parent) return parent.error();
  const std::string name = relative.filename().native();
  const std::string temp = temp_name_for(name);
  // O_EXCL refuses a temporary name already in use. The mode is set again afterwards because the
  // umask trims it at creation: 0755 under umask 077 would come out as 0700.
  UniqueFd out(::openat(parent->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return failure_of(CopyFailure::Kind::Create, errno);
  ::fchmod(out.get(), mode);
  std::optional<CopyFailure> failure = fill(reader, out.get(), cancel, writer);
  // Some file systems report a failed write only at close, so the file is closed and checked
  // before the rename; an earlier failure keeps its own text.
  if (int error = out.reset(); error != 0 && !failure) failure = failure_of(CopyFailure::Kind::Copy, error);
  if (!failure && ::renameat(parent->get(), temp.c_str(), parent->get(), name.c_str()) != 0) {
    failure = failure_of(CopyFailure::Kind::Copy, errno);
  }
  if (failure) ::unlinkat(parent->get(), temp.c_str(), 0);
  return failure;
}

}  // namespace quillora::archive_io
