/*
 * Downloads, looks up and deletes single Whisper model files. A fixed table ties each model name
 * to its file at the model hub, and a download accepts only names from that table. The file is
 * fetched to a temporary path and renamed into the models folder at the end, so an interrupted
 * transfer never stands under the installed name. Deletion does not consult the table; it relies
 * on a check of the name's form instead.
 */
#include "dependencies/installers/whisper_models.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "dependencies.h"
#include "download.h"
#include "types.h"
#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;
namespace {

// The command's name and the hub's file name can differ: "large" fetches "ggml-large-v3.bin". Keep
// the count in step with the rows, since a spare slot would be a row with an empty name that a
// lookup of "" finds.
constexpr std::array<WhisperModelRow, 6> kModels{{
    {"tiny", "ggml-tiny.bin", false},
    {"base", "ggml-base.bin", false},
    {"small", "ggml-small.bin", false},
    {"medium", "ggml-medium.bin", false},
    {"large", "ggml-large-v3.bin", false},
    {"silero-vad", "ggml-silero-v6.2.0.bin", true},
}};

constexpr std::size_t kModelNameLimit = 64;

// Spelled-out ranges keep the answer independent of the locale and false for bytes outside ASCII.
bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

std::span<const WhisperModelRow> whisper_model_catalogue() { return kModels; }

// The pointer leads into the constant table, so it stays valid for the whole run; null means an
// unknown name.
const WhisperModelRow* lookup_whisper_model(std::string_view name) {
  auto it = std::ranges::find(kModels, name, &WhisperModelRow::name);
  return it == kModels.end() ? nullptr : &*it;
}

std::string whisper_model_url(const Endpoints& endpoints, const WhisperModelRow& row) {
  std::string_view repository = row.voice_activity ? "ggml-org/whisper-vad" : "ggerganov/whisper.cpp";
  return fmt::format("{}/{}/resolve/main/{}", endpoints.model_hub, repository, row.source_file);
}

Outcome<std::string> download_whisper_model(AppState& state, Host& host, std::string_view name,
                                           const Endpoints& endpoints) {
  // One key, "whisper-base" for "base", ties together the registration, the progress events and
  // the request.
  std::string key = fmt::format("whisper-{}", name);
  auto registration = register_download(state, key);
  if (!registration) return fail(registration.error());

  auto models = state.folders.data_subpath("models");
  if (!models) return fail(models.error());
  std::error_code ec;
  fs::create_directories(*models, ec);
  if (ec) return fail(ec.message());

  // From here on the name is one of the table's, so the file names built from it below contain no
  // other text.
  const WhisperModelRow* row = lookup_whisper_model(name);
  if (!row) return fail("Unknown model");

  emit_download_progress(host, key, "downloading", fmt::format("Connecting to download {} model...", name), 0);
  // No user agent of its own; at most 10 redirects.
  HttpClient client(HttpClientSettings{.user_agent = std::nullopt, .max_redirects = 10});
  auto part = temp_path(state.folders, fmt::format("ggml-{}.bin.part", name));
  if (!part) return fail(part.error());

  DownloadRequest request{
      .url = whisper_model_url(endpoints, *row),
      .destination = part->path(),
      .dependency = key,
      .cancel = registration->cancelled(),
      .label = fmt::format("Downloading {} model", name),
      .expected_sha256 = std::nullopt,
      .range = std::nullopt,
  };
  if (auto fetched = download_to_file(client, host, request); !fetched) return fail(fetched.error());

  auto installed = whisper_model_path(state.folders, name);
  if (!installed) return fail(installed.error());
  // From here a failed move leaves the part file for the start-up clean-up of "temp".
  part->disarm();
  // A rename does not copy between file systems, so the temporary folder and the models folder
  // must share one.
  fs::rename(part->path(), *installed, ec);
  if (ec) return fail(fmt::format("Failed to install model: {}", ec.message()));

  std::string done = fmt::format("Whisper {} model installed successfully", name);
  // Sent only after the rename, when the model is in place.
  emit_download_progress(host, key, "completed", done, 100);
  return done;
}

Outcome<std::string> download_whisper_model(AppState& state, Host& host, std::string_view name) {
  return download_whisper_model(state, host, name, endpoints());
}

bool is_model_file_name(std::string_view name) {
  // The empty test comes first because front() and back() need a character. A name of 64
  // characters passes, one of 65 does not; "large-v3" passes, "a..b" does not.
  return !name.empty() && name.size() <= kModelNameLimit && name.front() != '.' && name.back() != '.' &&
         name.find("..") == std::string_view::npos && std::ranges::all_of(name, is_name_character);
}

Result<std::string> delete_model(const AppFolders& folders, std::string_view name) {
  // Must come before the path is built, because the name need not be in the table.
  if (!is_model_file_name(name)) return fail(fmt::format("\"{}\" is not a model name.", name));
  auto path = whisper_model_path(folders, name);
  if (!path) return fail(path.error());
  std::error_code ec;
  // Does not follow links: a link whose target is gone still counts as present, and the removal
  // below takes the link, not its target.
  auto status = fs::symlink_status(*path, ec);
  if (ec || !fs::exists(status)) return fail(fmt::format("Model {} is not installed", name));
  // Without an error code, a false answer means the file vanished after the check above.
  if (!fs::remove(*path, ec) || ec) return fail(ec ? ec.message() : fmt::format("Model {} is not installed", name));
  return fmt::format("Model {} has been removed successfully", name);
}

}  // namespace quillora
