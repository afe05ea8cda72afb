#pragma once
// Archives for the unpacking tests, written with libarchive's writer: well-formed ones
// and hostile ones (names that climb out, absolute and drive-letter names, links).
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::testing {

struct ArchiveMember {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string data;
  Kind kind = Kind::File;
  std::string link_target;  // Symlink, Hardlink
  int mode = 0644;
};

enum class ArchiveKind { Zip, SevenZip, Tar, TarGz, TarBz2, TarXz };

void write_archive(const std::filesystem::path& path, ArchiveKind kind, const std::vector<ArchiveMember>& members);

ArchiveMember file_member(std::string name, std::string data, int mode = 0644);
ArchiveMember folder_member(std::string name);
ArchiveMember symlink_member(std::string name, std::string target);

// Every regular file and link under `root`, relative, sorted ("a/b.txt" ...).
std::vector<std::string> tree_of(const std::filesystem::path& root);

}  // namespace quillora::testing
