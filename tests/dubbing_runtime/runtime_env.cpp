/*
 * Builds the input of the dubbing runtime tests in a temporary folder and reads back what the fake
 * programs logged. The constructor puts the log's path and a scenario into the environment, from
 * which child processes inherit them, so a RuntimeFolder must exist before the tested code starts
 * a program. The archive functions pack the fakes under the paths an install looks for, and runs()
 * then turns the shared log into entries that a test can check.
 */
#include "runtime_env.h"

#include <fstream>

#include "../download/archive_fixtures.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {

fs::path fake_program(const std::string& name) { return fs::path(QUILLORA_BINARY_DIR) / "fakes" / name; }

RuntimeFolder::RuntimeFolder() {
  // log_file() needs dir_, which is declared before env_ and so is already built here. It is also
  // destroyed after env_.
  env_.set("QUILLORA_FAKE_LOG", log_file().string());
  env_.set("QUILLORA_FAKE_SCENARIO", "normal");
}

// Reads the log anew on each call and keeps its order, so index 0 is the earliest match. A log
// that doesn't exist yet gives an empty result, which is how tests see that no program was
// started. Lines that don't parse as JSON are skipped.
std::vector<Json> RuntimeFolder::runs(const std::string& tool, const std::string& event) const {
  std::vector<Json> found;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) {
    auto entry = parse_json(line);
    if (entry && (*entry)["tool"] == tool && (*entry)["event"] == event) found.push_back(*entry);
  }
  return found;
}

fs::path RuntimeFolder::python_archive(bool with_program) const {
  fs::path archive = dir_ / (with_program ? "dubbing_python.tar.gz" : "dubbing_python_empty.tar.gz");
  // The python3 link is packed in both kinds of archive. Without the program it points to nothing,
  // so it can't stand in for python3.11.
  std::vector<ArchiveMember> members{folder_member("python/"), file_member("python/lib/python3.11/os.py", "# os\n"),
                                     symlink_member("python/bin/python3", "python3.11")};
  if (with_program) members.push_back(file_member("python/bin/python3.11", read_file(fake_program("fake-python")), 0755));
  write_archive(archive, ArchiveKind::TarGz, members);
  return archive;
}

fs::path RuntimeFolder::uv_archive() const {
  fs::path archive = dir_ / "dubbing_uv.tar.gz";
  write_archive(archive, ArchiveKind::TarGz,
                {folder_member("uv-x86_64-unknown-linux-gnu/"),
                 file_member("uv-x86_64-unknown-linux-gnu/uv", read_file(fake_program("fake-uv")), 0755),
                 file_member("uv-x86_64-unknown-linux-gnu/uvx", "#!/bin/sh\nexit 9\n", 0755)});
  return archive;
}

fs::path RuntimeFolder::chatterbox_archive() const {
  fs::path archive = dir_ / "dubbing_chatterbox.zip";
  // The folder name carries the same commit that the install tests pass as chatterbox_commit, so
  // the two must change together.
  std::string top = std::string("chatterbox-") + kTestCommit + "/";
  write_archive(archive, ArchiveKind::Zip,
                {file_member(top + "pyproject.toml", "[project]\nname = \"chatterbox\"\n"),
                 file_member(top + "src/chatterbox/__init__.py", "")});
  return archive;
}

fs::path RuntimeFolder::runtime_with_fake_python(const std::string& name,
                                                 const std::optional<std::string>& variant) const {
  fs::path folder = dir_ / name;
  fs::path program = folder / "python/bin/python3.11";
  fs::create_directories(program.parent_path());
  fs::copy_file(fake_program("fake-python"), program, fs::copy_options::overwrite_existing);
  // Adds the owner's rights to those copied with the file, so the program can be started whatever
  // mode the copy got.
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  if (variant) write_file(folder / "variant.txt", *variant);
  return folder;
}

}  // namespace quillora::testing
