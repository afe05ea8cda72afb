#pragma once
// The voice model files of the dubbing engine, kept under "models" beside the runtime's
// install, and the record "dubbing_models.json" of the files whose digest was verified.
// The dependency status asks here whether the files are complete.
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

struct VoiceModelFile {
  std::string_view path;    // under "models", "/" between folder levels
  std::string_view sha256;  // expected digest, lower-case hex (a setting of the build)
  std::uint64_t size;       // exact size in bytes
};

// The eleven files, in table order.
std::span<const VoiceModelFile> voice_model_files();

// "dubbing_models.json": path -> verified digest. Missing, unreadable or damaged gives an
// empty record; entries whose value is not text are left out.
using VoiceModelRegistry = std::map<std::string, std::string, std::less<>>;
VoiceModelRegistry load_voice_model_registry(const std::filesystem::path& models_folder);

// Reads only metadata and the record: the file is missing or has the wrong size, or the
// record holds a different digest for it. A file of the right size that the record does
// not list counts as present.
bool voice_model_needs_download(const std::filesystem::path& models_folder, const VoiceModelRegistry& record,
                                const VoiceModelFile& row);

// True when no row of the table needs a download.
bool voice_model_files_present(const std::filesystem::path& models_folder);

}  // namespace quillora
