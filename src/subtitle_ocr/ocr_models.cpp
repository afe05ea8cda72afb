// The OCR model files: fetched on demand into the model folder, checked against pinned digests.
#include "subtitle_ocr/ocr_models.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "download.h"
#include "paths.h"
#include "subtitle_ocr.h"
#include "utils.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// The digests of the files shipped in the resources, pinned by the build (cmake/OcrModels.cmake);
// a download from a configured address must give the same files.
constexpr std::string_view kModelSha256 = QUILLORA_PINNED_OCR_MODEL_SHA256;
constexpr std::string_view kDictionarySha256 = QUILLORA_PINNED_OCR_DICTIONARY_SHA256;

constexpr std::chrono::seconds kDownloadTimeout{300};
// Far above the model's size; a body beyond it is refused rather than held in memory.
constexpr std::size_t kMaxModelBytes = std::size_t{256} << 20;

std::string from_environment(const char* variable, std::string_view built_in) {
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) : std::string(built_in);
}

// Holds an exclusive lock on the folder's lock file, so one conversion fetches a missing file
// while another waits and then finds it.
class FolderLock {
 public:
  static Result<FolderLock> take(const fs::path& folder) {
    const fs::path path = folder / ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(fmt::format("Cannot create OCR models dir: {}", system_error_text(errno)));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(fmt::format("Cannot create OCR models dir: {}", system_error_text(error)));
    }
    return FolderLock(fd);
  }
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

std::string_view expected_digest(const OcrModelSource& source, const subtitle::OcrModelFile& file) {
  return file.is_model ? source.model_sha256 : source.dictionary_sha256;
}

// Fetches one missing file into the folder: the body is checked in memory, then written under a
// unique temporary name and renamed, so a failure never leaves a file that would be trusted.
Status fetch_model_file(const HttpClient& client, const fs::path& folder, const OcrModelSource& source,
                        const subtitle::OcrModelFile& file, std::size_t position, const OcrProgressReport& report) {
  const std::string name(file.name);
  const std::string_view expected = expected_digest(source, file);
  if (expected.empty())
    return fail(fmt::format("No SHA-256 digest is known for {}, so it was not downloaded.", name));
  report(fmt::format("Downloading OCR model {}/{}: {}…", position, subtitle::kOcrModelFiles.size(), name));

  TextRequest request;
  request.max_bytes = kMaxModelBytes;
  auto body = http_get_text(client, source.release_url + "/" + name, request);
  if (!body) {
    const bool during_body = body.error().stage == TextFailure::Stage::Body;
    return fail(fmt::format("Failed to {} {}: {}", during_body ? "read" : "fetch", name, body.error().message));
  }
  Sha256 hash;
  hash.update(*body);
  const std::string actual = hash.finish_hex();
  if (!digest_matches(expected, actual))
    return fail(fmt::format("The downloaded OCR model {} does not match its expected checksum, so it was discarded. "
                            "Check your network connection and try again.\nExpected: {}\nActual:   {}",
                            name, expected, actual));
  // One step writes the unique temporary file, flushes it and renames it: its failure, the
  // rename's included, is reported as the temporary file's.
  if (Status written = write_file_atomically(folder / name, *body); !written)
    return fail(fmt::format("Failed to write temp file for {}: {}", name, written.error()));
  report(fmt::format("Saved {} ({} KB)", name, body->size() / 1024));
  return ok();
}

}  // namespace

namespace subtitle {

Status claim_private_folder(const fs::path& folder, uid_t user) {
  const auto refused = [&] {
    return fail(fmt::format("The OCR model folder {} is not private to this user, so it was not used.",
                            folder.string()));
  };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("Cannot create OCR models dir: {}", system_error_text(errno)));
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0)
    return fail(fmt::format("Cannot create OCR models dir: {}", system_error_text(errno)));
  if (!S_ISDIR(info.st_mode) || info.st_uid != user || (info.st_mode & 0077) != 0) return refused();
  return ok();
}

}  // namespace subtitle

OcrModelSource ocr_model_source() {
  return {fmt::format("{}/{}", endpoints().ocr_models, subtitle::kOcrModelRelease),
          from_environment("QUILLORA_OCR_MODEL_SHA256", kModelSha256),
          from_environment("QUILLORA_OCR_DICTIONARY_SHA256", kDictionarySha256)};
}

Result<fs::path> ocr_models_dir(const AppFolders& folders) {
  if (auto folder = folders.data_subpath("ocr_models")) return *folder;
  // No application-data folder: a folder of our own in the shared temporary folder, used only
  // when no one else can have placed files in it.
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(fmt::format("Cannot create OCR models dir: {}", error.message()));
  fs::path folder = temp / subtitle::kFallbackFolderName;
  if (Status claimed = subtitle::claim_private_folder(folder, ::geteuid()); !claimed) return fail(claimed.error());
  return folder;
}

std::optional<OcrModelPaths> complete_ocr_models(const fs::path& folder) {
  OcrModelPaths paths{folder / subtitle::kOcrModelFiles[0].name, folder / subtitle::kOcrModelFiles[1].name};
  std::error_code error;
  if (!fs::is_regular_file(paths.model, error) || !fs::is_regular_file(paths.dictionary, error)) return std::nullopt;
  return paths;
}

Result<OcrModelPaths> ensure_ocr_models(const fs::path& folder, const OcrModelSource& source,
                                        const OcrProgressReport& report) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("Cannot create OCR models dir: {}", error.message()));
  auto lock = FolderLock::take(folder);
  if (!lock) return fail(lock.error());
  fs::remove(folder / subtitle::kUnusedDetectionModel, error);  // absent or not removable: ignored

  // Bodies are held in memory for their check, so the client has a limit for the whole request.
  HttpClientSettings settings;
  settings.user_agent = std::nullopt;
  settings.timeout = kDownloadTimeout;
  const HttpClient client(settings);
  for (std::size_t i = 0; i < subtitle::kOcrModelFiles.size(); ++i) {
    const subtitle::OcrModelFile& file = subtitle::kOcrModelFiles[i];
    if (fs::exists(folder / file.name, error)) continue;  // an existing file is trusted
    if (Status fetched = fetch_model_file(client, folder, source, file, i + 1, report); !fetched)
      return fail(fetched.error());
  }
  return OcrModelPaths{folder / subtitle::kOcrModelFiles[0].name, folder / subtitle::kOcrModelFiles[1].name};
}

}  // namespace quillora
