#pragma once
// A dubbing engine for one test: a temporary application folder whose dubbing runtime's
// interpreter is Debian's python3, and a resources folder whose engine script is the fake
// engine of tools/fakes (or the shipped script with its stand-in back end), with the fake's
// scenario and log in the test's own folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/app_folder.h"
#include "testsupport/build_dirs.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"
#include "types.h"

namespace quillora::testing {

enum class EngineScript { Fake, Shipped };

class FakeEngine {
 public:
  explicit FakeEngine(const Json& scenario = Json::object(), EngineScript script = EngineScript::Fake) {
    namespace fs = std::filesystem;
    fs::path runtime = app.data_path("binaries/dubbing-runtime");
    fs::create_directories(runtime / "python/bin");
    fs::create_symlink("/usr/bin/python3", runtime / "python/bin/python3.11");
    write_file(runtime / "variant.txt", "cpu\n");
    if (script == EngineScript::Fake) {
      fs::create_directories(resources.path() / "worker");
      fs::create_symlink(fs::path(QUILLORA_SOURCE_DIR) / "tools/fakes/fake_dubbing_engine.py",
                         resources.path() / "worker/run_worker.py");
      env.set("QUILLORA_RESOURCES_DIR", resources.path().string());
    } else {
      env.set("QUILLORA_RESOURCES_DIR", QUILLORA_BINARY_DIR);  // the build's copy of worker/
      env.set("QUILLORA_DUBBING_BACKEND", "standin");
    }
    set_scenario(scenario);
    env.set("QUILLORA_FAKE_ENGINE_SCENARIO", (resources.path() / "scenario.json").string());
    env.set("QUILLORA_FAKE_LOG", log_path().string());
    state.folders = app.folders();
  }

  // Takes effect at the next start of the engine.
  void set_scenario(const Json& scenario) { write_file(resources.path() / "scenario.json", json_text(scenario)); }
  void set_variant(const std::string& variant) { write_file(app.data_path("binaries/dubbing-runtime/variant.txt"), variant); }

  std::filesystem::path log_path() const { return resources.path() / "fake.log"; }
  std::filesystem::path path(const std::string& name) const { return resources.path() / name; }

  std::vector<Json> log() const {
    std::vector<Json> entries;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
      Json entry = Json::parse(line, nullptr, false);  // a line still being written is skipped
      if (!entry.is_discarded()) entries.push_back(std::move(entry));
    }
    return entries;
  }
  // The input lines the engines read, in order.
  std::vector<Json> lines_read() const {
    std::vector<Json> lines;
    for (const Json& entry : log())
      if (entry["event"] == "line") lines.push_back(entry["line"]);
    return lines;
  }
  // The request lines read, as "{id} {op}".
  std::vector<std::string> requests_read() const {
    std::vector<std::string> requests;
    for (const Json& line : lines_read())
      if (line.is_object() && line.value("type", "") == "request")
        requests.push_back(line["id"].get<std::string>() + " " + line["op"].get<std::string>());
    return requests;
  }
  // The pids of the engines started so far.
  std::vector<int> started_pids() const {
    std::vector<int> pids;
    for (const Json& entry : log())
      if (entry["event"] == "start") pids.push_back(entry["pid"].get<int>());
    return pids;
  }
  bool wait_for_starts(std::size_t count) const {
    return wait_until([&] { return started_pids().size() >= count; });
  }
  bool wait_for_request(const std::string& id_and_op) const {
    return wait_until([&] {
      auto read = requests_read();
      return std::find(read.begin(), read.end(), id_and_op) != read.end();
    });
  }

  TempAppFolder app;
  TempDir resources;
  ScopedEnv env;
  AppState state;
};

}  // namespace quillora::testing
