/*
 * Builds archives from a list of members with libarchive and lists what an unpacking left on disk.
 * The small maker functions fill a plain struct; write_archive turns each one into a header,
 * followed by the bytes if it is a non-empty file. Names and link targets go in as given and in
 * list order, so a test decides exactly what the unpacker meets.
 */
#include "archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <stdexcept>

namespace quillora::testing {

void write_archive(const std::filesystem::path& path, ArchiveKind kind, const std::vector<ArchiveMember>& members) {
  // Names are written as UTF-8, and zip marks them so, as current zip tools do.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale changes the locale of this thread alone and returns the one it replaces, which is
  // put back at the end. If the UTF-8 locale can't be had, the current one stays.
  locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
  archive* writer = archive_write_new();
  switch (kind) {
    case ArchiveKind::Zip:
      archive_write_set_format_zip(writer);
      archive_write_set_options(writer, "hdrcharset=UTF-8");
      break;
    case ArchiveKind::SevenZip: archive_write_set_format_7zip(writer); break;
    case ArchiveKind::Tar: archive_write_set_format_pax_restricted(writer); break;
    case ArchiveKind::TarGz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_gzip(writer);
      break;
    case ArchiveKind::TarBz2:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_bzip2(writer);
      break;
    case ArchiveKind::TarXz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_xz(writer);
      break;
  }
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  for (const auto& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, member.mode);
    switch (member.kind) {
      case ArchiveMember::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the header, which is written before the data, so it has to be set
        // here and equal the bytes written below.
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
        break;
      case ArchiveMember::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        // Replaces the member's own mode, since the default 0644 lacks the execute bit needed to
        // enter a folder.
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveMember::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.link_target.c_str());
        break;
      case ArchiveMember::Kind::Hardlink:
        // A hard link has no file type of its own: it is a regular entry that names another member
        // and carries no data.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.link_target.c_str());
        break;
    }
    // libarchive's codes fall as the trouble grows, so a warning passes here and only
    // ARCHIVE_FAILED or ARCHIVE_FATAL throws.
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
      throw std::runtime_error(std::string("archive fixture: ") + archive_error_string(writer));
    }
    if (member.kind == ArchiveMember::Kind::File && !member.data.empty()) {
      archive_write_data(writer, member.data.data(), member.data.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  if (utf8) {
    // The old locale must be back in place before the new one is freed, because a locale in use
    // must not be freed.
    uselocale(previous);
    freelocale(utf8);
  }
}

ArchiveMember file_member(std::string name, std::string data, int mode) {
  ArchiveMember member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.mode = mode;
  return member;
}

ArchiveMember folder_member(std::string name) {
  ArchiveMember member;
  member.name = std::move(name);
  member.kind = ArchiveMember::Kind::Folder;
  return member;
}

ArchiveMember symlink_member(std::string name, std::string target) {
  ArchiveMember member;
  member.name = std::move(name);
  member.kind = ArchiveMember::Kind::Symlink;
  member.link_target = std::move(target);
  member.mode = 0777;
  return member;
}

std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> result;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return result;
  // With the error code, a folder that can't be read turns the iterator into the end one, so the
  // walk stops without throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink() || it->is_regular_file()) {
      result.push_back(std::filesystem::relative(it->path(), root).generic_string());
    }
  }
  // Directory iteration has no fixed order; sorting lets a test compare whole lists.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace quillora::testing
