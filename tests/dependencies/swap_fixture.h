#pragma once
// File-system operations for swap tests: renames and folder removals that fail as a test
// scripts them, and otherwise act on the real file system; sleeps are only counted.
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dependencies.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

inline std::error_code denied() { return std::make_error_code(std::errc::permission_denied); }
inline std::error_code busy() { return std::make_error_code(std::errc::device_or_resource_busy); }

class ScriptedFileOps {
 public:
  // The answers of the next renames, in order: an error fails that rename without touching
  // anything; an empty error code lets it happen. Renames past the script happen.
  std::deque<std::error_code> rename_script;
  // When set, every folder removal fails with it.
  std::error_code remove_error;

  std::vector<std::string> renames;  // "from -> to" by file name, in call order
  int sleeps = 0;

  SwapFileOps ops() {
    return SwapFileOps{
        [this](const std::filesystem::path& from, const std::filesystem::path& to) {
          renames.push_back(from.filename().string() + " -> " + to.filename().string());
          if (!rename_script.empty()) {
            std::error_code scripted = rename_script.front();
            rename_script.pop_front();
            if (scripted) return scripted;
          }
          std::error_code ec;
          std::filesystem::rename(from, to, ec);
          return ec;
        },
        [this](const std::filesystem::path& folder) {
          if (remove_error) return remove_error;
          std::error_code ec;
          std::filesystem::remove_all(folder, ec);
          return ec;
        },
        [this](std::chrono::milliseconds delay) {
          if (delay == std::chrono::milliseconds(300)) ++sleeps;
        }};
  }
};

// A folder holding one file "id.txt" whose content names the install.
inline void make_install(const std::filesystem::path& folder, const std::string& label) {
  std::filesystem::create_directories(folder);
  write_file(folder / "id.txt", label);
}

// The label of the install in a folder, "-" when the folder is missing.
inline std::string install_label(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return "-";
  if (!std::filesystem::exists(folder / "id.txt")) return "?";
  return read_file(folder / "id.txt");
}

}  // namespace quillora::testing
