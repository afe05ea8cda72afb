#include "download/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "download/registration.h"

namespace quillora {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string system_error_text(int error) { return std::system_category().message(error); }

enum class Format { Packages, Zip, SevenZip, Tar };

// Member names are UTF-8 in today's archives (zip marks them so). The reader converts
// them to the current locale's character set, which fails for every non-ASCII name in
// the "C" locale; this thread reads them in C.UTF-8 while the scope lasts.
class Utf8NamesScope {
 public:
  Utf8NamesScope() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) previous_ = ::uselocale(locale_);
  }
  ~Utf8NamesScope() {
    if (!locale_) return;
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  Utf8NamesScope(const Utf8NamesScope&) = delete;
  Utf8NamesScope& operator=(const Utf8NamesScope&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// Why an archive could not be opened: the file itself (the system's text) or the reader.
struct OpenFailure {
  bool file_error = false;
  std::string text;
};

// An archive open for reading, with the file it reads.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  ArchiveReader(ArchiveReader&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), reader_(std::exchange(other.reader_, nullptr)) {}
  ArchiveReader& operator=(ArchiveReader&&) = delete;
  ~ArchiveReader() {
    if (reader_) archive_read_free(reader_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Opens the file and starts the reader on it, behind an 8 KiB read buffer.
  static std::expected<ArchiveReader, OpenFailure> open(const fs::path& path, Format format,
                                                        std::optional<Decompressor> filter) {
    ArchiveReader result;
    result.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (result.fd_ < 0) return std::unexpected(OpenFailure{true, system_error_text(errno)});
    result.reader_ = archive_read_new();
    add_formats(result.reader_, format);
    add_filters(result.reader_, filter);
    if (archive_read_open_fd(result.reader_, result.fd_, kReadBuffer) != ARCHIVE_OK) {
      return std::unexpected(OpenFailure{false, result.error()});
    }
    return result;
  }

  archive* get() const { return reader_; }
  std::string error() const {
    const char* text = archive_error_string(reader_);
    return text ? text : "unknown archive error";
  }
  int error_number() const { return archive_errno(reader_); }

  // The next member; none at the end; the reader's text on failure.
  Result<archive_entry*> next() {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader_, &entry);
    if (status == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
    if (status < ARCHIVE_WARN) return fail(error());
    return entry;
  }

 private:
  static void add_formats(archive* reader, Format format) {
    if (format == Format::Zip || format == Format::Packages) archive_read_support_format_zip(reader);
    if (format == Format::SevenZip || format == Format::Packages) archive_read_support_format_7zip(reader);
    if (format == Format::Tar || format == Format::Packages) archive_read_support_format_tar(reader);
  }
  static void add_filters(archive* reader, std::optional<Decompressor> filter) {
    if (!filter || *filter == Decompressor::Gzip) archive_read_support_filter_gzip(reader);
    if (!filter || *filter == Decompressor::Bzip2) archive_read_support_filter_bzip2(reader);
    if (!filter || *filter == Decompressor::Xz) archive_read_support_filter_xz(reader);
  }

  int fd_ = -1;
  archive* reader_ = nullptr;
};

// The member's name as the archive stores it.
std::string stored_name(archive_entry* entry) {
  if (const char* name = archive_entry_pathname(entry)) return name;
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  return {};
}

bool is_plain_file(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

// Programs keep their run bit; a member the caller names as a program gets one.
mode_t output_mode(archive_entry* entry, bool program) {
  return program || (archive_entry_perm(entry) & 0111) ? kProgramMode : kFileMode;
}

std::string_view last_part(std::string_view name) {
  auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view strip_dot_slash(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  return name;
}

struct CopyFailure {
  enum class Kind { Cancelled, Create, Copy } kind;
  int system_error = 0;
  std::string text;
};

// Writes the current member's data to `output` (created or truncated, never through a
// link). Checks the cancel flag before every chunk when one is given.
std::optional<CopyFailure> copy_member(ArchiveReader& reader, const fs::path& output, mode_t mode,
                                       const CancelToken& cancel) {
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return CopyFailure{CopyFailure::Kind::Create, errno, system_error_text(errno)};
  ::fchmod(fd, mode);
  std::vector<char> buffer(kCopyChunk, '\0');
  std::optional<CopyFailure> failure;
  while (!failure) {
    if (cancel && cancel->woken()) {
      failure = CopyFailure{CopyFailure::Kind::Cancelled, 0, {}};
      break;
    }
    la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      failure = CopyFailure{CopyFailure::Kind::Copy, reader.error_number(), reader.error()};
      break;
    }
    std::string_view left(buffer.data(), static_cast<std::size_t>(got));
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = CopyFailure{CopyFailure::Kind::Copy, errno, system_error_text(errno)};
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (::close(fd) != 0 && !failure) failure = CopyFailure{CopyFailure::Kind::Copy, errno, system_error_text(errno)};
  return failure;
}

Status create_parent(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail(ec.message());
  return ok();
}

// What a package unpacker writes for a member: its output name and whether it is a program.
struct Pick {
  std::string output;
  bool program = false;
};
using Selection = std::function<std::optional<Pick>(std::string_view stored)>;

std::string outside_sentence(std::string_view name) {
  return fmt::format("Archive entry \"{}\" would be written outside the target directory", name);
}

// The walk shared by the package unpackers: members in archive order, folders and macOS
// metadata skipped, the selection's output names through safe_archive_path.
Status unpack_selected(const fs::path& archive_path, const fs::path& destination, const Selection& select,
                       bool require) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive_path, Format::Packages, std::nullopt);
  if (!reader) return fail(reader.error().text);
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(ec.message());
  bool wrote = false;
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    std::string name = stored_name(*entry);
    if (name.ends_with('/') || name.find("__MACOSX") != std::string::npos ||
        name.find(".DS_Store") != std::string::npos || !is_plain_file(*entry)) {
      continue;
    }
    auto pick = select(name);
    if (!pick) continue;
    auto output = safe_archive_path(destination, pick->output);
    if (!output) return fail(outside_sentence(name));
    if (auto made = create_parent(*output); !made) return made;
    if (auto failure = copy_member(*reader, *output, output_mode(*entry, pick->program), nullptr)) {
      return fail(failure->text);
    }
    wrote = true;
  }
  if (!wrote && require) return fail("No matching files found in the archive");
  return ok();
}

bool is_drive_part(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

std::string_view without_suffix(std::string_view name, std::string_view suffix) {
  return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

}  // namespace

std::optional<fs::path> safe_archive_path(const fs::path& destination, std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.starts_with('/')) return std::nullopt;
  fs::path result = destination;
  bool any = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." || is_drive_part(part)) return std::nullopt;
    result /= std::string(part);
    any = true;
  }
  if (!any) return std::nullopt;
  // Lexically inside the destination (the rules above already make it so).
  auto relative = result.lexically_normal().lexically_relative(destination.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return result;
}

Status extract_zip_prefix(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                          bool require) {
  return unpack_selected(archive, destination,
                         [prefix = std::string(prefix)](std::string_view name) -> std::optional<Pick> {
                           if (!name.starts_with(prefix) || name.size() <= prefix.size()) return std::nullopt;
                           return Pick{std::string(name.substr(prefix.size())), false};
                         },
                         require);
}

Status extract_uv_program(const fs::path& archive, const fs::path& destination, bool require) {
  return unpack_selected(archive, destination,
                         [](std::string_view name) -> std::optional<Pick> {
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
                           if (lower.find("whisper-cli") != std::string::npos ||
                               lower.find("whisper_cli") != std::string::npos) {
                             return Pick{"main.exe", true};
                           }
                           std::string_view file = last_part(name);
                           if (!is_valid_utf8(file)) return std::nullopt;
                           if (name.ends_with(".dll") || name.ends_with(".dylib") || name.ends_with(".so")) {
                             return Pick{std::string(file), false};
                           }
                           return std::nullopt;
                         },
                         true);
}

Status extract_7z_archive(const fs::path& archive, const fs::path& destination) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive, Format::SevenZip, std::nullopt);
  if (!reader) return fail(reader.error().text);
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(ec.message());
  while (true) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    std::string name = stored_name(*entry);
    bool folder = archive_entry_filetype(*entry) == AE_IFDIR;
    if (!folder && !is_plain_file(*entry)) continue;
    auto output = safe_archive_path(destination, name);
    if (!output) return fail(outside_sentence(name));
    if (folder) {
      fs::create_directories(*output, ec);
      if (ec) return fail(ec.message());
      continue;
    }
    if (auto made = create_parent(*output); !made) return made;
    if (auto failure = copy_member(*reader, *output, output_mode(*entry, false), nullptr)) return fail(failure->text);
  }
  return ok();
}

Status extract_named_file(const fs::path& archive, std::string_view archive_name, std::string_view wanted,
                          const fs::path& output) {
  Format format;
  std::optional<Decompressor> filter;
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
    if (strip_dot_slash(name) != wanted) continue;
    if (auto failure = copy_member(*reader, output, kProgramMode, nullptr)) return fail(failure->text);
    return ok();
  }
  return fail(fmt::format("\"{}\" was not found in the downloaded archive", wanted));
}

TarMemberRule python_runtime_rule() {
  return [](std::string_view name) -> std::optional<std::string> {
    if (name.size() >= 7 && name.starts_with("python/")) return std::string(name);
    return std::nullopt;
  };
}

TarMemberRule flat_files_rule(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view name) -> std::optional<std::string> {
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    if (rest.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(rest);
  };
}

TarMemberRule prefixed_rule(std::string prefix, std::function<std::optional<std::string>(std::string_view)> map) {
  return [prefix = std::move(prefix), map = std::move(map)](std::string_view name) -> std::optional<std::string> {
    if (!name.starts_with(prefix)) return std::nullopt;
    return map(name.substr(prefix.size()));
  };
}

Result<std::size_t> extract_tar_download(const fs::path& archive, const fs::path& destination,
                                         const CancelToken& cancel, Decompressor decompressor,
                                         const TarMemberRule& rule) {
  Utf8NamesScope utf8_names;
  auto reader = ArchiveReader::open(archive, Format::Tar, decompressor);
  if (!reader) {
    if (reader.error().file_error) return fail(reader.error().text);
    return fail(fmt::format("The download is not a valid archive: {}", reader.error().text));
  }
  std::size_t written = 0;
  while (true) {
    if (cancel && cancel->woken()) return fail(std::string(kDownloadCancelled));
    auto entry = reader->next();
    if (!entry) return fail(fmt::format("The download is not a valid archive: {}", entry.error()));
    if (!*entry) break;
    if (!is_plain_file(*entry)) continue;
    std::string name = lossy_utf8(stored_name(*entry));
    auto output_name = rule(strip_dot_slash(name));
    if (!output_name) continue;
    auto output = safe_archive_path(destination, *output_name);
    if (!output) return fail(fmt::format("Refusing to unpack \"{}\"", name));
    if (auto made = create_parent(*output); !made) return fail(made.error());
    if (auto failure = copy_member(*reader, *output, output_mode(*entry, false), cancel)) {
      if (failure->kind == CopyFailure::Kind::Cancelled) return fail(std::string(kDownloadCancelled));
      return fail(not_enough_space_message(name, failure->system_error, failure->text));
    }
    ++written;
  }
  return written;
}

std::string not_enough_space_message(std::string_view name, int system_error, std::string_view error_text) {
  if (system_error == ENOSPC || system_error == EDQUOT) {
    return "There is not enough free disk space to unpack this download. Free some space and try again.";
  }
  return fmt::format("Could not unpack \"{}\": {}", name, error_text);
}

}  // namespace quillora
