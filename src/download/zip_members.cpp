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

}  // namespace

std::expected<ZipMembers, ZipOpenFailure> ZipMembers::open(const std::filesystem::path& path) {
  archive_io::Utf8NamesScope names;
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  // The first header makes the reader take in the central directory.
  if (auto first = reader->next(); !first) return std::unexpected(ZipOpenFailure{false, first.error()});
  return ZipMembers(path);
}

std::expected<std::string, ZipMemberFailure> ZipMembers::read(std::string_view name, std::uint64_t max_bytes) const {
  archive_io::Utf8NamesScope names;
  auto reader = open_reader(path_);
  if (!reader) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Missing, reader.error().text});
  for (;;) {
    auto entry = reader->next();
    if (!entry) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Missing, entry.error()});
    if (*entry == nullptr) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Missing, "no such member"});
    if (archive_io::stored_name(*entry) == name && archive_io::is_plain_file(*entry)) break;
  }
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    const std::uint64_t room = max_bytes - bytes.size() + 1;  // never past max_bytes + 1 in all
    const std::size_t wanted = room < chunk.size() ? static_cast<std::size_t>(room) : chunk.size();
    la_ssize_t got = archive_read_data(reader->get(), chunk.data(), wanted);
    if (got < 0) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::Read, reader->error()});
    if (got == 0) return bytes;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (bytes.size() > max_bytes) return std::unexpected(ZipMemberFailure{ZipMemberFailure::Kind::TooLarge, {}});
  }
}

}  // namespace quillora
