#include "dependencies.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistryFileName = "dubbing_models.json";

// The digests are pinned with the revisions of the model repositories when the runtime
// installer fetches these files; until then no digest is known and none is compared
// beyond what the record itself holds.
constexpr std::array<VoiceModelFile, 11> kVoiceModelFiles{{
    {"chatterbox-mtl/ve.pt", "", 5'698'626},
    {"chatterbox-mtl/t3_mtl23ls_v3.safetensors", "", 2'143'989'928},
    {"chatterbox-mtl/s3gen.pt", "", 1'057'165'844},
    {"chatterbox-mtl/grapheme_mtl_merged_expanded_v1.json", "", 69'989},
    {"chatterbox-mtl/conds.pt", "", 107'374},
    {"chatterbox-mtl/Cangjie5_TC.json", "", 1'920'163},
    {"demucs/htdemucs_ft.yaml", "", 149},
    {"demucs/f7e0c4bc.safetensors", "", 84'025'440},
    {"demucs/d12395a8.safetensors", "", 84'025'440},
    {"demucs/92cfc3b6.safetensors", "", 84'025'440},
    {"demucs/04573f0d.safetensors", "", 84'025'440},
}};

}  // namespace

std::span<const VoiceModelFile> voice_model_files() { return kVoiceModelFiles; }

VoiceModelRegistry load_voice_model_registry(const fs::path& models_folder) {
  std::ifstream in(models_folder / kRegistryFileName, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return {};
  VoiceModelRegistry record;
  for (const auto& [path, digest] : parsed->items()) {
    if (digest.is_string()) record.emplace(path, digest.get<std::string>());
  }
  return record;
}

bool voice_model_needs_download(const fs::path& models_folder, const VoiceModelRegistry& record,
                                const VoiceModelFile& row) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(models_folder / fs::path(row.path), ec);
  if (ec || size != row.size) return true;
  auto entry = record.find(row.path);
  return entry != record.end() && entry->second != row.sha256;
}

bool voice_model_files_present(const fs::path& models_folder) {
  VoiceModelRegistry record = load_voice_model_registry(models_folder);
  for (const VoiceModelFile& row : kVoiceModelFiles) {
    if (voice_model_needs_download(models_folder, record, row)) return false;
  }
  return true;
}

}  // namespace quillora
