/*
 * Walks an archive member by member and writes the wanted ones below a destination folder. Each
 * walk reads the next entry, drops what is not a plain file, decides on an output name and copies
 * the data through write_member, which words failures for the user. Names that come from an
 * archive first pass relative_output. The package unpackers share unpack_selected and differ in
 * their selection function; 7z, single-file and tar unpacking have loops of their own. A failure
 * ends the walk, and members written before it are not removed here.
 */
#include "download.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "core/text.h"
#include "download/archive_reader.h"

namespace quillora {
namespace fs = std::filesystem;
using namespace archive_io;
namespace {

// Only "/" separates parts here, as stored names are not yet normalised. A name that ends in "/"
// gives an empty part.
std::string_view last_part(std::string_view name) {
  auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Repeated prefixes go too: "././bin/x" becomes "bin/x". The result is a view into the caller's
// string, which must stay alive.
std::string_view strip_dot_slash(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  return name;
}

// What a package unpacker writes for a member: its output name and whether it is a program.
struct Pick {
  std::string output;
  // Passed to output_mode, which settles the permissions of the written file.
  bool program = false;
};
using Selection = std::function<std::optional<Pick>(std::string_view stored)>;

std::string outside_sentence(std::string_view name) {
  return fmt::format("Archive entry \"{}\" would be written outside the target directory", name);
}

// Matches a letter followed by a colon, so both "C:" and "C:x" count, while "1:x" does not.
bool is_drive_part(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

std::string_view without_suffix(std::string_view name, std::string_view suffix) {
  return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

}  // namespace

namespace {

// The member's output below the destination as plain names, or none when refused (the rules
// of safe_archive_path).
std::optional<fs::path> relative_output(std::string_view name) {
  // A copy is needed because backslashes are rewritten, and the views below point into it.
  // Rewriting comes before the checks, so "..\x" is refused just like "../x".
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.starts_with('/')) return std::nullopt;
  fs::path result;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // Any ".." refuses the name, even "a/../b", which would stay inside. Nothing is resolved, so
    // the result holds plain names only.
    if (part == ".." || is_drive_part(part)) return std::nullopt;
    // Each part is a bare name by now. Appending an absolute path would replace everything
    // collected so far. As an example, "a\.\b//c" ends up as a/b/c.
    result /= std::string(part);
  }
  // Names such as "" or "./" leave nothing to write to.
  if (result.empty()) return std::nullopt;
  return result;
}

// Writes the reader's current member to `relative` below `folder`; the failure as the user's
// sentence: `refused` for a member whose way leads through a link or what is no folder,
// the free-space sentence or "Could not unpack" otherwise. Cancelled stays a cancellation.
OutcomeStatus write_member(ArchiveReader& reader, const UnpackFolder& folder, const fs::path& relative, mode_t mode,
                           const CancelToken& cancel, const ChunkWriter& writer, std::string_view name,
                           const std::string& refused) {
  auto failure = copy_member(reader, folder, relative, mode, cancel, writer);
  if (!failure) return {};
  if (failure->kind == CopyFailure::Kind::Cancelled) return cancelled();
  // NotBelow gets the caller's sentence, because the callers word a refused path differently.
  if (failure->kind == CopyFailure::Kind::NotBelow) return fail(refused);
  return fail(not_enough_space_message(name, failure->system_error, failure->text));
}

// The walk shared by the package unpackers: members in archive order, folders and macOS
// metadata skipped, the selection's output names through safe_archive_path.
Status unpack_selected(const fs::path& archive_path, const fs::path& destination, const Selection& select,
                       bool require, const ChunkWriter& writer = write_whole_chunk) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive_path, Format::Packages, std::nullopt);
  if (!reader) return fail(reader.error().text);
  auto folder = UnpackFolder::open(destination);
  // The destination is opened before the first member is read, so a folder that cannot be opened
  // fails the call even if nothing would match.
  if (!folder) return fail(folder.error());
  bool wrote = false;
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    // An entry that is present but empty marks the end of the archive, whereas a missing one is a
    // read error.
    if (!*entry) break;
    std::string name = stored_name(*entry);
    // The metadata names are looked for anywhere in the path, so everything under a "__MACOSX"
    // folder is skipped as well.
    if (name.ends_with('/') || name.find("__MACOSX") != std::string::npos ||
        name.find(".DS_Store") != std::string::npos || !is_plain_file(*entry)) {
      continue;
    }
    auto pick = select(name);
    if (!pick) continue;
    // The check applies to the output name, not the stored one. A selection that keeps only the
    // last part therefore decides where the file lands, whatever folders the archive has around
    // it.
    auto output = relative_output(pick->output);
    if (!output) return fail(outside_sentence(name));
    // The null token means that this walk cannot be cancelled.
    auto written = write_member(*reader, *folder, *output, output_mode(*entry, pick->program), nullptr, writer, name,
                                outside_sentence(name));
    if (!written) return fail(written.error().sentence);
    wrote = true;
  }
  // Without `require`, an archive with no match is a success that wrote nothing.
  if (!wrote && require) return fail("No matching files found in the archive");
  return ok();
}

}  // namespace

// Works on the text alone and does not look at the disk. The extractors call relative_output
// directly and leave the joining to UnpackFolder, which can also report a path that leads out of
// the folder.
std::optional<fs::path> safe_archive_path(const fs::path& destination, std::string_view name) {
  auto relative = relative_output(name);
  if (!relative) return std::nullopt;
  return destination / *relative;
}

Status extract_zip_prefix(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                          bool require, const ChunkWriter& writer) {
  return unpack_selected(archive, destination,
                         [prefix = std::string(prefix)](std::string_view name) -> std::optional<Pick> {
                           // The prefix is compared as plain text, so it needs its final "/" to
                           // mean a folder. With "bin/", the member "bin/a/b" becomes "a/b", and a
                           // name equal to the prefix is skipped because nothing would remain.
                           if (!name.starts_with(prefix) || name.size() <= prefix.size()) return std::nullopt;
                           return Pick{std::string(name.substr(prefix.size())), false};
                         },
                         require, writer);
}

Status extract_uv_program(const fs::path& archive, const fs::path& destination, bool require) {
  return unpack_selected(archive, destination,
                         [](std::string_view name) -> std::optional<Pick> {
                           // This is an exact match on the whole stored name, so "uv.exe" counts
                           // only at the top of the archive, while "uv" below is accepted in any
                           // folder.
                           if (name == "uv.exe") return Pick{"uv.exe", true};
                           // The Linux build keeps its program in the archive's top folder.
                           if (last_part(name) == "uv") return Pick{"uv", true};
                           return std::nullopt;
                         },
                         require);
}

Status extract_ffmpeg_archive(const fs::path& archive, const fs::path& destination) {
  return unpack_selected(archive, destination,
                         [](std::string_view name) -> std::optional<Pick> {
                           std::string_view file = last_part(name);
                           if (file.size() <= 3 || !is_valid_utf8(file)) return std::nullopt;
                           // The suffix is dropped for the comparison only; "bin/ffmpeg.exe" is
                           // written as "ffmpeg.exe". Letter case matters.
                           std::string_view program = without_suffix(file, ".exe");
                           if (program != "ffmpeg" && program != "ffprobe" && program != "ffplay") return std::nullopt;
                           return Pick{std::string(file), true};
                         },
                         true);
}

Status extract_whisper_archive(const fs::path& archive, const fs::path& destination) {
  return unpack_selected(archive, destination,
                         [](std::string_view name) -> std::optional<Pick> {
                           std::string lower = to_lower_ascii(name);
                           // The search covers the whole lower-cased path and comes before the
                           // library test. "Release/Whisper-CLI.exe" is therefore written as
                           // "main.exe", on every platform.
                           if (lower.find("whisper-cli") != std::string::npos ||
                               lower.find("whisper_cli") != std::string::npos) {
                             return Pick{"main.exe", true};
                           }
                           std::string_view file = last_part(name);
                           if (!is_valid_utf8(file)) return std::nullopt;
                           // Libraries keep their own file name without the folders, and here the
                           // endings must be in lower case.
                           if (name.ends_with(".dll") || name.ends_with(".dylib") || name.ends_with(".so")) {
                             return Pick{std::string(file), false};
                           }
                           return std::nullopt;
                         },
                         true);
}

// Has its own loop because it handles folder members too and makes no selection. An archive
// without members is a success.
Status extract_7z_archive(const fs::path& archive, const fs::path& destination) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive, Format::SevenZip, std::nullopt);
  if (!reader) return fail(reader.error().text);
  auto folder = UnpackFolder::open(destination);
  if (!folder) return fail(folder.error());
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    std::string name = stored_name(*entry);
    bool is_dir = is_folder(*entry);
    // Links and other special members are passed over silently, whereas a refused name further
    // down ends the whole unpacking.
    if (!is_dir && !is_plain_file(*entry)) continue;
    auto output = relative_output(name);
    if (!output) return fail(outside_sentence(name));
    if (is_dir) {
      // A folder member has no data to copy, so its path is only entered. A path that leads
      // outside gets the same sentence as a refused name.
      auto made = folder->enter(*output);
      if (!made && made.error().kind == CopyFailure::Kind::NotBelow) return fail(outside_sentence(name));
      if (!made) return fail(made.error().text);
      continue;
    }
    auto written = write_member(*reader, *folder, *output, output_mode(*entry, false), nullptr, write_whole_chunk,
                                name, outside_sentence(name));
    if (!written) return fail(written.error().sentence);
  }
  return ok();
}

Status extract_named_file(const fs::path& archive, std::string_view archive_name, std::string_view wanted,
                          const fs::path& output) {
  Format format;
  std::optional<Decompressor> filter;
  // The type is judged by the given name, not the path or the content, and the test is
  // case-sensitive. Any other ending fails before the archive is opened. For zip the filter stays
  // empty.
  if (archive_name.ends_with(".zip")) {
    format = Format::Zip;
  } else if (archive_name.ends_with(".tar.gz")) {
    format = Format::Tar;
    filter = Decompressor::Gzip;
  } else {
    return fail(fmt::format("Unsupported archive type: {}", archive_name));
  }
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive, format, filter);
  if (!reader) return fail(reader.error().text);
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    if (!is_plain_file(*entry)) continue;
    std::string name = stored_name(*entry);
    // The whole path must be equal: "./bin/x" matches "bin/x" but not "x". `wanted` itself is not
    // stripped, so it must come without "./".
    if (strip_dot_slash(name) != wanted) continue;
    // Opened only once the member is found, so a failed search does not touch the output folder.
    auto folder = UnpackFolder::open(output.parent_path());
    if (!folder) return fail(folder.error());
    // The output name comes from the caller and not from the archive, so it does not go through
    // relative_output. The mode is fixed, whatever the archive has stored.
    auto written = write_member(*reader, *folder, output.filename(), kProgramMode, nullptr, write_whole_chunk, name,
                                fmt::format("Could not unpack \"{}\"", name));
    if (!written) return fail(written.error().sentence);
    // The first match ends the walk; later members of the same name are not read.
    return ok();
  }
  return fail(fmt::format("\"{}\" was not found in the downloaded archive", wanted));
}

TarMemberRule python_runtime_rule() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The name is kept whole, so the files land in a "python" folder below the destination.
    if (name.size() >= 7 && name.starts_with("python/")) return std::string(name);
    return std::nullopt;
  };
}

TarMemberRule flat_files_rule(std::string prefix) {
  // The rule owns its prefix and can outlive the call that made it.
  return [prefix = std::move(prefix)](std::string_view name) -> std::optional<std::string> {
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    // With the prefix "a/bin/", the member "a/bin/x" becomes "x", while "a/bin/sub/y" is skipped.
    if (rest.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(rest);
  };
}

TarMemberRule prefixed_rule(std::string prefix, std::function<std::optional<std::string>(std::string_view)> map) {
  return [prefix = std::move(prefix), map = std::move(map)](std::string_view name) -> std::optional<std::string> {
    if (!name.starts_with(prefix)) return std::nullopt;
    // `map` gets a view into the member's name that holds only during the call, and its empty
    // answer skips the member.
    return map(name.substr(prefix.size()));
  };
}

Outcome<std::size_t> extract_tar_download(const fs::path& archive, const fs::path& destination,
                                         const CancelToken& cancel, Decompressor decompressor,
                                         const TarMemberRule& rule, const ChunkWriter& writer) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive, Format::Tar, decompressor);
  if (!reader) {
    // Trouble with the file itself keeps its own text; other errors are reported as a bad archive.
    if (reader.error().file_error) return fail(reader.error().text);
    return fail(fmt::format("The download is not a valid archive: {}", reader.error().text));
  }
  auto folder = UnpackFolder::open(destination);
  if (!folder) return fail(folder.error());
  std::size_t written = 0;
  while (true) {
    // A null token is allowed and means no cancelling. The check runs before each read, so it also
    // takes effect while unwanted members are being skipped.
    if (cancel && cancel->woken()) return cancelled();
    auto entry = reader->next();
    if (!entry) return fail(fmt::format("The download is not a valid archive: {}", entry.error()));
    if (!*entry) break;
    if (!is_plain_file(*entry)) continue;
    // The name is converted before the rule sees it, so the rule, the output path and the messages
    // all work from the same text.
    std::string name = lossy_utf8(stored_name(*entry));
    auto output_name = rule(strip_dot_slash(name));
    if (!output_name) continue;
    auto output = relative_output(*output_name);
    std::string refused = fmt::format("Refusing to unpack \"{}\"", name);
    if (!output) return fail(refused);
    auto member = write_member(*reader, *folder, *output, output_mode(*entry, false), cancel, writer, name, refused);
    // The error is passed on whole, not just its sentence, so the caller can still tell a
    // cancellation from a failure.
    if (!member) return std::unexpected(std::move(member.error()));
    ++written;
  }
  // Zero is a valid answer when no member matched; it is up to the caller to judge it.
  return written;
}

std::string not_enough_space_message(std::string_view name, int system_error, std::string_view error_text) {
  // A full disk and a used-up quota call for the same action by the user, so they share one
  // sentence without the member's name. Any other number, 0 included, falls through to the general
  // text.
  if (system_error == ENOSPC || system_error == EDQUOT) {
    return "There is not enough free disk space to unpack this download. Free some space and try again.";
  }
  return fmt::format("Could not unpack \"{}\": {}", name, error_text);
}

}  // namespace quillora
