#pragma once
// Showing files and folders in the desktop's file manager: a file is revealed through
// org.freedesktop.FileManager1.ShowItems over D-Bus, else its folder is opened with
// xdg-open. Programs are started with argument vectors and reaped in the background.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace quillora {

struct FileManagerPrograms {
  std::string dbus_send = "dbus-send";
  std::string opener = "xdg-open";
};

// "file://" URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Reveals the file with its folder; "File not found" when the path cannot be read.
Status reveal_file(const std::filesystem::path& file, const FileManagerPrograms& programs = {});
// Opens the folder.
Status open_folder(const std::filesystem::path& folder, const FileManagerPrograms& programs = {});

}  // namespace quillora
