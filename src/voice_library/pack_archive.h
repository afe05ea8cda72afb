#pragma once
// Opening a voice pack's archive, shared by the manifest read and the import.
#include <filesystem>

#include "core/result.h"
#include "download.h"

namespace quillora {

// "Could not open the voice pack: {system text}" when the file cannot be opened, "This file
// is not a voice pack." when it is no zip archive the reader takes.
Result<ZipMembers> open_pack_archive(const std::filesystem::path& path);

}  // namespace quillora
