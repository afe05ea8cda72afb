// Zip members read by exact name through a byte bound.
#include <archive.h>

#include "download.h"
#include "download/archive_reader.h"

namespace quillora {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

using archive_io::ArchiveReader;

std::expected<ArchiveReader, ZipOpenFailure> open_reader(const std::filesystem::path& path) {
  auto reader = ArchiveReader::open(path, archive_io::Format::Zip, std::nullopt);
  if (!reader) return std::unexpected(ZipOpenFailure{reader.error().file_error, reader.error().text});
  return std::move(*reader);
}

// Moves the reader on to the member of that name; false at the end of the archive.
Result<bool> find_member(ArchiveReader& reader, std::string_view name) {
  for (;;) {
    auto entry = reader.next();
    if (!entry) return fail(entry.error());
    if (*entry == nullptr) return false;
    if (archive_io::stored_name(*entry) == name && archive_io::is_plain_file(*entry)) return true;
  }
}

std::expected<std::string, ZipMemberFailure> read_current(ArchiveReader& reader, std::uint64_t max_bytes) {
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    const std::uint64_t room = max_bytes - bytes.size() + 1;  // never past max_bytes + 1 in all
    const std::size_t wanted = room < chunk.size() ? static_cast<std::size_t>(room) : chunk.size();
    la_ssize_t got = archive_read_data(reader.get(), chunk.data(), wanted);
    if (got < 0) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Read, reader.error()});
    if (got == 0) return bytes;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (bytes.size() > max_bytes) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::TooLarge, {}});
  }
}

}  // namespace

struct ZipMembers::Cursor {
  ArchiveReader reader;
};

ZipMembers::ZipMembers(std::filesystem::path path) : path_(std::move(path)) {}
ZipMembers::ZipMembers(ZipMembers&& other) noexcept = default;
ZipMembers& ZipMembers::operator=(ZipMembers&& other) noexcept = default;
ZipMembers::~ZipMembers() = default;

std::expected<ZipMembers, ZipOpenFailure> ZipMembers::open(const std::filesystem::path& path) {
  archive_io::Utf8NamesScope names;
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  // The first header makes the reader take in the central directory.
  if (auto first = reader->next(); !first) return std::unexpected(ZipOpenFailure{false, first.error()});
  return ZipMembers(path);
}

std::expected<std::string, ZipMemberFailure> ZipMembers::read(std::string_view name, std::uint64_t max_bytes) {
  archive_io::Utf8NamesScope names;
  // From the member read last to the end, then once more from the start.
  if (cursor_) {
    auto found = find_member(cursor_->reader, name);
    if (found && *found) return read_current(cursor_->reader, max_bytes);
    cursor_.reset();
  }
  auto reader = open_reader(path_);
  if (!reader) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Missing, reader.error().text});
  cursor_ = std::make_unique<Cursor>(Cursor{std::move(*reader)});
  auto found = find_member(cursor_->reader, name);
  if (!found || !*found) {
    cursor_.reset();
    return std::unexpected(
        ZipMemberFailure{ZipMemberFailure::Kind::Missing, found ? std::string("no such member") : found.error()});
  }
  return read_current(cursor_->reader, max_bytes);
}

}  // namespace quillora
