/*
 * Shows a file or folder in the desktop's file manager by running helper programs. A reveal first
 * waits on a D-Bus call that can select the file, then falls back to opening the parent folder.
 * The opener is only started, so its later outcome is not reported.
 */
#include "paths.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "core/process.h"

namespace quillora {
namespace {

// Starts the program and leaves it running; a background thread reaps it.
Status start_detached(const std::string& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto child = ChildProcess::start(spec);
  if (!child) return fail(child.error());
  // The thread keeps the child object alive until wait returns; without that wait the finished
  // program would stay behind as a zombie.
  std::thread([child = std::shared_ptr<ChildProcess>(std::move(*child))] {
    child->close_stdin();
    (void)child->wait();
  }).detach();
  return ok();
}

bool show_items_over_dbus(const std::filesystem::path& file, const FileManagerPrograms& programs) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  ProcessSpec spec;
  spec.program = programs.dbus_send;
  // With --print-reply dbus-send waits for the answer, so a missing service shows up as a failed
  // exit. Its 2000 ms limit ends before the 3000 ms process limit.
  spec.args = {"--session",
               "--print-reply",
               "--reply-timeout=2000",
               "--dest=org.freedesktop.FileManager1",
               "--type=method_call",
               "/org/freedesktop/FileManager1",
               "org.freedesktop.FileManager1.ShowItems",
               "array:string:" + file_uri(file),
               "string:"};
  spec.timeout = std::chrono::milliseconds(3000);
  return run_process(spec).succeeded();
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned bytes keep c >> 4 within 0 to 15 as an index. A space becomes %20, and a comma
  // becomes %2C, which stops dbus-send from splitting the array element there.
  for (unsigned char c : path.string()) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

Status reveal_file(const std::filesystem::path& file, const FileManagerPrograms& programs) {
  std::error_code ec;
  // status follows links, so a dangling link counts as not found.
  if (!std::filesystem::exists(std::filesystem::status(file, ec)) || ec) return fail("File not found");
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) absolute = file;
  if (!absolute.has_parent_path() || absolute.parent_path() == absolute) return ok();  // a root: nothing to select
  if (show_items_over_dbus(absolute, programs)) return ok();
  return start_detached(programs.opener, {absolute.parent_path().string()});
}

Status open_folder(const std::filesystem::path& folder, const FileManagerPrograms& programs) {
  return start_detached(programs.opener, {folder.string()});
}

}  // namespace quillora
