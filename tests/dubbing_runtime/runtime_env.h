#pragma once
// What the dubbing runtime's tests share: the fake uv and Python, their log, and the three
// archives an install unpacks, written into a temporary folder.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

namespace fs = std::filesystem;

inline constexpr const char* kTestCommit = "0123456789abcdef0123456789abcdef01234567";

// build/fakes/{name}.
fs::path fake_program(const std::string& name);

// A temporary folder with the fakes' log and scenario set for this process's children.
class RuntimeFolder {
 public:
  RuntimeFolder();
  const fs::path& root() const { return dir_.path(); }
  fs::path log_file() const { return dir_ / "fake.log"; }
  void scenario(const std::string& words) { env_.set("QUILLORA_FAKE_SCENARIO", words); }
  ScopedEnv& env() { return env_; }
  // The fakes' log entries of `tool` and `event` ("start", "end").
  std::vector<Json> runs(const std::string& tool, const std::string& event = "start") const;

  // The three archives of an install: Python (with the fake Python as its program unless
  // `with_program` is false), uv (the fake in one top folder) and the Chatterbox source.
  fs::path python_archive(bool with_program = true) const;
  fs::path uv_archive() const;
  fs::path chatterbox_archive() const;

  // A runtime folder whose program is the fake Python, with "variant.txt" (when given).
  fs::path runtime_with_fake_python(const std::string& name, const std::optional<std::string>& variant) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace quillora::testing
