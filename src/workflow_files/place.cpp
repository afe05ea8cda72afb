// Putting a workflow's result at its destination: the bytes go to a partial file beside it,
// reach the disk, and are renamed into place, replacing what is there only when asked.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "core/text.h"
#include "workflow_files.h"
#include "workflow_files/path_parts.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

std::error_code last_error() { return {errno, std::system_category()}; }

// The destination rebuilt from its parts (path_parts); none when its last part is no
// file name: a root, "", "." or "..".
std::optional<fs::path> destination_file(const std::string& destination) {
  std::vector<fs::path> parts = path_parts(destination);
  if (parts.empty()) return std::nullopt;
  const fs::path& last = parts.back();
  if (last == "." || last == ".." || last == last.root_directory()) return std::nullopt;
  fs::path joined;
  for (const fs::path& part : parts) joined /= part;
  return joined;
}

// The system reads a name only up to a NUL byte, so such a name would reach another file.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool something_at(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  fs::path first = fs::canonical(a, error);
  if (error) return false;
  fs::path second = fs::canonical(b, error);
  return !error && first == second;
}

// The source's bytes through `writer`, a chunk at a time.
std::error_code copy_file_into(int out, const fs::path& source, const ChunkWriter& writer) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  std::string buffer(kChunkBytes, '\0');
  std::error_code error;
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = last_error();
      break;
    }
    if (n == 0) break;
    error = writer(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (error) break;
  }
  close(in);
  return error;
}

std::error_code write_text_into(int out, std::string_view text, const ChunkWriter& writer) {
  for (std::size_t at = 0; at < text.size(); at += kChunkBytes) {
    if (auto error = writer(out, text.substr(at, kChunkBytes))) return error;
  }
  return {};
}

// Writes what the request holds into the open file, flushes it to the disk and closes it.
std::error_code fill_and_close(int out, const PlaceRequest& request, const ChunkWriter& writer) {
  std::error_code error = request.content ? write_text_into(out, *request.content, writer)
                                          : copy_file_into(out, *request.source, writer);
  if (!error && fsync(out) != 0) error = last_error();
  if (close(out) != 0 && !error) error = last_error();
  return error;
}

std::string could_not(std::string_view what, const std::string& path, const std::error_code& error) {
  return fmt::format("Could not {} {}: {}", what, path, error.message());
}

// The partial file beside `target` with the request's bytes in it, on the disk. On failure
// nothing is left; `created` tells whether the file itself could be made.
std::error_code write_partial(const fs::path& partial, const PlaceRequest& request, const ChunkWriter& writer,
                              bool& created) {
  int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  created = out >= 0;
  if (out < 0) return last_error();
  std::error_code error = fill_and_close(out, request, writer);
  if (error) unlink(partial.c_str());
  return error;
}

enum class Moved { Placed, Exists };

// For file systems that offer neither a no-replace rename nor hard links: an exclusive
// create of the destination filled from the partial file; a failed fill deletes the
// destination again.
Result<Moved> copy_in_exclusively(const fs::path& partial, const fs::path& target, const std::string& shown,
                                  const ChunkWriter& writer) {
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0 && errno == EEXIST) return Moved::Exists;
  if (out < 0) return fail(could_not("create", shown, last_error()));
  PlaceRequest from_partial;
  from_partial.source = partial.string();
  if (auto error = fill_and_close(out, from_partial, writer)) {
    unlink(target.c_str());
    return fail(could_not("write", shown, error));
  }
  return Moved::Placed;
}

// After a no-replace rename that the file system does not offer: a hard link (which refuses
// to replace likewise), else the exclusive copy. The partial file stays for the caller.
Result<Moved> link_without_replacing(const fs::path& partial, const fs::path& target, const std::string& shown,
                                     const ChunkWriter& writer) {
  if (link(partial.c_str(), target.c_str()) == 0) return Moved::Placed;
  if (errno == EEXIST) return Moved::Exists;
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return fail(could_not("create", shown, last_error()));
  return copy_in_exclusively(partial, target, shown, writer);
}

// Moves the finished partial file to `target` only when nothing is there; the partial file
// is gone afterwards, whatever the answer.
Result<Moved> move_without_replacing(const fs::path& partial, const fs::path& target, const std::string& shown,
                                     const ChunkWriter& writer) {
  if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Moved::Placed;
  Result<Moved> moved = Moved::Exists;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    moved = link_without_replacing(partial, target, shown, writer);
  } else if (errno != EEXIST) {
    moved = fail(could_not("create", shown, last_error()));
  }
  unlink(partial.c_str());
  return moved;
}

}  // namespace

std::uint64_t next_partial_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

fs::path partial_path(const fs::path& destination, std::string_view extension) {
  std::string name = destination.filename().native();
  std::string stem = is_valid_utf8(name) ? fs::path(name).stem().native() : std::string("audio");
  return destination.parent_path() / fmt::format(".{}.partial-{}.{}", stem, next_partial_number(), extension);
}

Json place_outcome_json(const PlaceOutcome& outcome) {
  Json json = Json::object();
  json["status"] = outcome.status;
  json["path"] = outcome.path;
  json["replaced"] = outcome.replaced;
  return json;
}

namespace {
// What stands at the source, links followed; none when nothing does.
std::optional<FileKind> source_kind(const std::string& source) {
  struct stat info {};
  if (has_nul(source) || stat(source.c_str(), &info) != 0) return std::nullopt;
  return file_kind_of(info.st_mode);
}
}  // namespace

Result<PlaceOutcome> place_output_file(const PlaceRequest& request, const ChunkWriter& writer) {
  const std::string& shown = request.destination;
  if (request.source.has_value() == request.content.has_value()) {
    return fail("Exactly one of a source file or text content is needed.");
  }
  auto destination = destination_file(request.destination);
  if (!destination) return fail("The destination has no file name.");
  bool unreadable_destination = has_nul(request.destination);
  // A link at the destination is written through: the file it leads to is replaced.
  WriteTarget target{*destination, std::nullopt};
  if (!unreadable_destination) {
    auto found = write_target(*destination);
    if (!found) return fail(fmt::format("Could not write {}: {}", shown, found.error()));
    target = std::move(*found);
  }
  if (target.existing == FileKind::Folder) return fail(fmt::format("{} is a folder.", shown));
  if (target.existing && *target.existing != FileKind::Regular) {
    return fail(fmt::format("{} is {}, not a file.", shown, file_kind_words(*target.existing)));
  }
  if (request.source) {
    bool readable_source = !has_nul(*request.source);
    if (readable_source && !unreadable_destination && same_file(*request.source, *destination)) {
      return fail("The destination is the source file itself.");
    }
    auto kind = source_kind(*request.source);
    if (!kind || *kind == FileKind::Folder) return fail(fmt::format("{} does not exist.", *request.source));
    if (*kind != FileKind::Regular) {
      return fail(fmt::format("{} is {}, not a file.", *request.source, file_kind_words(*kind)));
    }
  }
  if (unreadable_destination) return fail(could_not("create", shown, std::make_error_code(std::errc::invalid_argument)));
  std::error_code error;
  fs::path parent = target.path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, error);
    if (error) return fail(could_not("create", lossy_utf8(parent.native()), error));
  }

  PlaceOutcome placed{"placed", shown, false};
  if (!request.replace && something_at(*destination)) return PlaceOutcome{"exists", shown, false};
  if (request.replace) placed.replaced = target.existing.has_value();

  fs::path partial = partial_path(target.path, "tmp");
  bool created = false;
  if (auto failed = write_partial(partial, request, writer, created)) {
    return fail(could_not((created || request.replace) ? "write" : "create", shown, failed));
  }
  if (request.replace) {
    if (rename(partial.c_str(), target.path.c_str()) != 0) {
      std::error_code failed = last_error();
      unlink(partial.c_str());
      return fail(could_not("write", shown, failed));
    }
    return placed;
  }
  auto moved = move_without_replacing(partial, target.path, shown, writer);
  if (!moved) return fail(moved.error());
  if (*moved == Moved::Exists) return PlaceOutcome{"exists", shown, false};
  return placed;
}

}  // namespace quillora
