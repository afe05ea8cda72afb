#pragma once
// Unpacking downloaded archives (libarchive: zip, 7z, tar with gzip, bzip2 or xz) into a
// staging folder. Every output path comes from `safe_archive_path`, so no member can
// land outside its destination; links, devices and other special members are never
// created. Programs are written with their run bit (0755), other files 0644.
// Each function returns success or one sentence for the user.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"

namespace quillora {

// The output path of an archive member inside `destination`, or none when the name is
// refused: after "\" becomes "/", empty and "." parts are dropped; a ".." part, a root
// ("/" first), or a part with a drive prefix ("C:x") refuses the whole name, and so
// does a name with no part left.
std::optional<std::filesystem::path> safe_archive_path(const std::filesystem::path& destination,
                                                       std::string_view name);

// Members under `prefix` with the prefix stripped (subfolders kept).
Status extract_zip_prefix(const std::filesystem::path& archive, const std::filesystem::path& destination,
                          std::string_view prefix, bool require);
// The member named exactly "uv.exe" (or "uv" in a Linux build) as that name.
Status extract_uv_program(const std::filesystem::path& archive, const std::filesystem::path& destination,
                          bool require);
// ffmpeg, ffprobe and ffplay (with or without ".exe"), flat in the destination.
Status extract_ffmpeg_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);
// The whisper.cpp command-line program as "main.exe" and its libraries, flat.
Status extract_whisper_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Every member with its folder structure. The caller words a failure as
// "Failed to extract 7z archive: {error}".
Status extract_7z_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// The first member (zip when the archive name ends in ".zip", gzip tar for ".tar.gz")
// whose name, leading "./" removed, equals `wanted`, written to `output` as a program.
Status extract_named_file(const std::filesystem::path& archive, std::string_view archive_name,
                          std::string_view wanted, const std::filesystem::path& output);

enum class Decompressor { Gzip, Bzip2, Xz };

// A tar member's name (leading "./" removed) to its output name, or none to skip it.
using TarMemberRule = std::function<std::optional<std::string>(std::string_view name)>;

// Names that start with "python/" (and have at least 7 bytes), under their whole name.
TarMemberRule python_runtime_rule();
// Names under `prefix` with no further "/", by their file name (flat).
TarMemberRule flat_files_rule(std::string prefix);
// Names under `prefix`, the remainder mapped by `map`.
TarMemberRule prefixed_rule(std::string prefix, std::function<std::optional<std::string>(std::string_view)> map);

// Regular-file members chosen by the rule; checks the cancel flag before every member
// and every 1 MiB copied. Answers the number of files written.
Result<std::size_t> extract_tar_download(const std::filesystem::path& archive,
                                         const std::filesystem::path& destination, const CancelToken& cancel,
                                         Decompressor decompressor, const TarMemberRule& rule);

// "There is not enough free disk space to unpack this download. Free some space and try
// again." when the system error says the disk or quota is full, else
// "Could not unpack \"{name}\": {error_text}".
std::string not_enough_space_message(std::string_view name, int system_error, std::string_view error_text);

}  // namespace quillora
