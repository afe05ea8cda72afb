/*
 * Archives are made by a small Python script that gets a JSON list on its standard input and reads
 * the bytes of each entry from a numbered temporary file. The two JSON builders return objects in
 * the shape of a pack's manifest. A test joins them, dumps the result and passes it on as the
 * bytes of the manifest entry.
 */
#include "pack_fixtures.h"

#include <stdexcept>

#include "core/process.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

namespace {
// Reads [[name, data file, deflated], ...] on standard input and writes the archive.
constexpr const char* kWriter = R"(
import json, sys, zipfile
out, entries = sys.argv[1], json.load(sys.stdin)
with zipfile.ZipFile(out, "w") as archive:
    for name, source, deflated in entries:
        with open(source, "rb") as data:
            archive.writestr(name, data.read(), compress_type=zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)
)";
}  // namespace

void write_python_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  // Must live until Python has finished, because the script opens the files in it.
  TempDir work;
  Json list = Json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Files are named by index, so an entry name with slashes does not act as a path here.
    const auto source = work / std::to_string(i);
    write_file(source, entries[i].bytes);
    list.push_back(Json::array({entries[i].name, source.string(), entries[i].deflated}));
  }
  ProcessSpec spec;
  spec.program = "/usr/bin/python3";  // Debian's own (scripts/setup installs it)
  spec.args = {"-c", kWriter, path.string()};
  spec.stdin_data = list.dump();
  spec.stderr_capture_bytes = 4096;
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) throw std::runtime_error("python3 zipfile failed: " + result.stderr_text);
}

// Format and version may be any JSON value, so a caller can also give one of the wrong type.
Json manifest_json(Json voices, Json casts, Json format, Json version) {
  Json out = Json::object();
  out["format"] = std::move(format);
  out["version"] = std::move(version);
  out["exportedAt"] = 1;
  out["voices"] = std::move(voices);
  out["casts"] = std::move(casts);
  return out;
}

// Each sample claims 2.0 seconds whatever its audio lasts. Without hashes the voice has no samples
// and an empty speakingSample.
Json pack_voice_json(const std::string& id, const std::string& name, const std::vector<std::string>& hashes) {
  Json samples = Json::array();
  for (const auto& hash : hashes) samples.push_back({{"hash", hash}, {"durationSec", 2.0}, {"label", ""}, {"addedAt", 1}});
  return {{"id", id},         {"name", name},        {"notes", ""},    {"origin", "own"},
          {"speakingSample", hashes.empty() ? "" : hashes[0]}, {"samples", samples}, {"createdAt", 1}, {"updatedAt", 1}};
}

}  // namespace quillora::testing
