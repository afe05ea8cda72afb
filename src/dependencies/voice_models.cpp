#include "dependencies.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Settings of the build: the model repositories at their pinned revisions, and each file's
// SHA-256. A release build pins them; while a digest is empty the installer refuses to fetch
// that file ("No SHA-256 digest is known for ..."), so nothing is accepted unchecked, and no
// digest is compared beyond what the record itself holds.
constexpr std::string_view kChatterboxSource = "";
constexpr std::string_view kDemucsSource = "";

constexpr std::array<VoiceModelFile, 11> kVoiceModelFiles{{
    {"chatterbox-mtl/ve.pt", "", 5'698'626, kChatterboxSource},
    {"chatterbox-mtl/t3_mtl23ls_v3.safetensors", "", 2'143'989'928, kChatterboxSource},
    {"chatterbox-mtl/s3gen.pt", "", 1'057'165'844, kChatterboxSource},
    {"chatterbox-mtl/grapheme_mtl_merged_expanded_v1.json", "", 69'989, kChatterboxSource},
    {"chatterbox-mtl/conds.pt", "", 107'374, kChatterboxSource},
    {"chatterbox-mtl/Cangjie5_TC.json", "", 1'920'163, kChatterboxSource},
    {"demucs/htdemucs_ft.yaml", "", 149, kDemucsSource},
    {"demucs/f7e0c4bc.safetensors", "", 84'025'440, kDemucsSource},
    {"demucs/d12395a8.safetensors", "", 84'025'440, kDemucsSource},
    {"demucs/92cfc3b6.safetensors", "", 84'025'440, kDemucsSource},
    {"demucs/04573f0d.safetensors", "", 84'025'440, kDemucsSource},
}};

}  // namespace

std::span<const VoiceModelFile> voice_model_files() { return kVoiceModelFiles; }

VoiceModelRegistry load_voice_model_registry(const fs::path& models_folder) {
  std::ifstream in(models_folder / kVoiceModelRegistryFile, std::ios::binary);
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

bool voice_models_complete(const fs::path& python, const fs::path& models_folder,
                           std::span<const VoiceModelFile> table) {
  std::error_code ec;
  if (!fs::is_regular_file(python, ec)) return false;
  VoiceModelRegistry record = load_voice_model_registry(models_folder);
  for (const VoiceModelFile& row : table) {
    if (voice_model_needs_download(models_folder, record, row)) return false;
  }
  return true;
}

}  // namespace quillora
