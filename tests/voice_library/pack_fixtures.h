#pragma once
// Zip archives written by Python's zipfile, as another program would write a voice pack,
// and the manifest texts the pack tests put in them.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillora::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool deflated = false;
};

// Writes the archive with python3's zipfile; throws std::runtime_error when Python fails.
void write_python_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// A manifest object of the given voices and casts, format and version as given.
Json manifest_json(Json voices, Json casts = Json::array(), Json format = "quillora-voices", Json version = 1);
// A pack voice with one sample per hash, the first speaking.
Json pack_voice_json(const std::string& id, const std::string& name, const std::vector<std::string>& hashes);

}  // namespace quillora::testing
