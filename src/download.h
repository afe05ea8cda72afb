#pragma once
// Downloads of the tool manager: the HTTP client, small texts from the web, the registry
// of running downloads, streamed downloads with progress and digest check, archive
// unpacking, SHA-256, and the addresses of every outside service.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/json.h"
#include "core/result.h"
#include "utils.h"  // ChunkWriter

namespace quillora {

struct AppState;
class Host;
class DownloadRegistration;

// ===== endpoints =============================================================
// Every outside address the tool manager talks to, in one record. Each is a base URL
// without a trailing "/"; the installers add the paths of the files they fetch.
//
// The environment variable QUILLORA_ENDPOINTS_BASE, when set to an http:// or https://
// address, points every role at that base followed by "/" and the role's key
// ("http://127.0.0.1:8080/model-hub" ...), so tests serve all of them from one loopback
// server. docs/endpoints.md lists the roles.

struct Endpoints {
  std::string release_api;          // the code-hosting service's release API
  std::string release_downloads;    // the code-hosting service's release downloads
  std::string whisper_releases;     // whisper.cpp releases ("{tag}/{asset}")
  std::string whisper_vulkan_releases;  // the Vulkan build of whisper.cpp ("{tag}/{asset}")
  std::string ffmpeg_build_site;    // the Windows FFmpeg build site
  std::string ffmpeg_builds_latest; // the FFmpeg build project's "latest" release ("{asset}")
  std::string mkvtoolnix;           // the MKVToolNix vendor's site (feed and downloads)
  std::string sherpa_releases;      // sherpa-onnx release downloads ("{tag}/{asset}")
  std::string ytdlp_latest;         // yt-dlp's newest-release downloads ("{asset}")
  std::string ffsubsync_releases;   // ffsubsync release downloads ("{tag}/{asset}")
  std::string model_hub;            // the model hub
  std::string ocr_models;           // the release location of the OCR model files
  std::string pypi_files;           // the Python package index's file host
  std::string python_index;         // the Python package index
  std::string pytorch_index;        // the PyTorch wheel index
  std::string update_manifest;      // the maker's update site ("/latest.json")
  std::string youtube_watch;        // the video site's web host ("/watch?v={id}"), handed to yt-dlp
};

// One role: its key (used with the override) and the member it fills.
struct EndpointRole {
  std::string_view key;
  std::string Endpoints::*member;
  std::string_view default_url;
};

// Every role, in the order of the record.
std::span<const EndpointRole> endpoint_roles();

// The built-in addresses, or every role under `base` when one is given.
Endpoints make_endpoints(std::optional<std::string_view> base);

// The endpoints of this process, read from the environment once on first use.
const Endpoints& endpoints();

// The QUILLORA_ENDPOINTS_BASE override when it holds an http:// or https:// address, else
// none. The desktop host hands it to the page in the test configuration, for the page's own
// outside addresses (the AI chat endpoint, role "ai-chat").
std::optional<std::string> endpoints_override_base();

// ===== http client ===========================================================
// The one HTTP client of the back end, over libcurl. A client is a set of settings; each
// request opens its own transfer. Proxies come from the environment the way libcurl
// reads them (http_proxy, https_proxy, no_proxy ...). Only http:// and https:// are
// spoken, also after a redirect.
//
// Cancellation: the caller's CancelToken is watched while the transfer waits for data
// (its descriptor wakes the wait at once) and at every piece of data, so a transfer
// from a server that has stopped sending ends as soon as it is cancelled.

inline constexpr std::string_view kUserAgent = "QuilloraApp/1.0";

struct HttpClientSettings {
  std::optional<std::string> user_agent = std::string(kUserAgent);  // none: the library's own
  long max_redirects = 10;
  std::chrono::milliseconds timeout{0};  // for the whole request; 0: none
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer during which nothing arrives for this long (no head, no body byte) ends
  // with a transfer error, so a stalled server cannot hold a download for ever; one that
  // averages under a byte a second over that time (rounded up to whole seconds) ends
  // with the library's "Operation too slow" text. 0: never.
  std::chrono::milliseconds stall_timeout{60'000};
};

// The head of the answer that ends the redirect chain.
struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // none when not announced
};

struct HttpStreamHandler {
  // Called once, before any body byte; a failure ends the request with that sentence.
  std::function<Status(const HttpResponseHead&)> on_head;
  // Called for every piece of the body in order; a failure ends the request.
  std::function<Status(std::string_view piece)> on_piece;
};

enum class HttpFailureKind {
  Request,    // no answer: not sent, refused, too many redirects ...
  Transfer,   // the answer broke off after its head
  Handler,    // a handler refused; message is its sentence
  Cancelled,  // the cancel token was woken before the transfer finished
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Request;
  std::string message;  // the client's error text, or the handler's sentence
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings = {});
  const HttpClientSettings& settings() const { return settings_; }

  // GET `url`, following redirects, streaming the body into the handler.
  std::expected<void, HttpFailure> get(const std::string& url, const HttpStreamHandler& handler,
                                       const CancelToken& cancel) const;

 private:
  HttpClientSettings settings_;
};

// The installers' client: user agent "QuilloraApp/1.0", at most 10 redirects, no
// time-out of its own. Fails with the library's error text when it cannot start.
Result<HttpClient> build_http_client();

// The standard reason phrase of an HTTP status code; empty when the code has none.
std::string_view http_reason_phrase(long status);

// ===== get text ==============================================================
// Small texts read whole from the web: checksum lists, release answers, version feeds.
// The client's own settings give the time limits; the caller gives the size cap, the
// statuses that count as an answer, and the cancel token.

enum class AcceptedStatus {
  Success,           // 200 to 299
  BelowClientError,  // anything under 400
};

struct TextRequest {
  std::size_t max_bytes = 1 << 20;
  AcceptedStatus accepted = AcceptedStatus::Success;
  CancelToken cancel;
};

// Where a GET went wrong: before an answer came, at its status, while its body came in,
// or by the cancel token.
struct TextFailure {
  enum class Stage { Send, Status, Body, Cancelled };
  Stage stage = Stage::Send;
  // The client's error text; for Status "server returned {code} {reason}"; for a body over
  // the cap "the answer is larger than {n} MiB".
  std::string message;
};

// GET `url`, following redirects, and answer the whole body.
std::expected<std::string, TextFailure> http_get_text(const HttpClient& client, const std::string& url,
                                                      const TextRequest& request = {});

// ===== registration ==========================================================
// The registry of running downloads: one entry per download key in AppState.downloads,
// holding the cancel flag that `cancel_download` sets. An install registers its key for
// its whole run; a second run of the same key is refused while the first holds it.

// One running download. Dropping it removes its key from AppState.downloads, however
// the download ended. Movable, not copyable.
class DownloadRegistration {
 public:
  DownloadRegistration(AppState& state, std::string name, CancelToken cancelled);
  DownloadRegistration(DownloadRegistration&& other) noexcept;
  DownloadRegistration& operator=(DownloadRegistration&&) = delete;
  DownloadRegistration(const DownloadRegistration&) = delete;
  DownloadRegistration& operator=(const DownloadRegistration&) = delete;
  ~DownloadRegistration();

  const std::string& name() const { return name_; }
  // The flag shared with the downloads map; once set it stays set.
  const CancelToken& cancelled() const { return cancelled_; }

 private:
  AppState* state_;
  std::string name_;
  CancelToken cancelled_;
};

// Registers `name`, or fails with "{name} is already being downloaded.".
Result<DownloadRegistration> register_download(AppState& state, std::string_view name);

// Ends as cancelled once the registration's flag is set.
OutcomeStatus check_download_cancelled(const DownloadRegistration& registration);

// Sets the cancel flag of the running download `name`; nothing when none runs.
void cancel_download(AppState& state, std::string_view name);

// ===== progress ==============================================================
// The "download-progress" event: byte progress while a file streams in, and the stage
// events of the installers (connecting, extracting, installing, completed).

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

// The stretch of the overall percentage into which one file's progress is mapped.
struct DownloadProgressRange {
  std::uint32_t start = 0;
  std::uint32_t end = 100;
};

// What a byte-progress report needs to know of its download.
struct DownloadProgressSource {
  std::string_view dependency;
  std::optional<std::string_view> label;  // "Downloading" when none
  std::optional<DownloadProgressRange> range;
};

// Percentage of `downloaded` of `total` (0: unknown, creeping towards 90 over the first
// 50,000,000 bytes), at most 100, mapped into the range when one is given.
std::uint32_t download_percentage(std::uint64_t downloaded, std::uint64_t total,
                                  std::optional<DownloadProgressRange> range);
// "{label}... {d} MB / {t} MB", or without total "{label}... {d} MB" (MB of 1,048,576 bytes, one decimal).
std::string download_progress_message(std::optional<std::string_view> label, std::uint64_t downloaded,
                                      std::uint64_t total);

// Emits the byte-progress event {dependency, status "downloading", message, percentage,
// downloaded, total} to every window.
void report_download_progress(Host& host, const DownloadProgressSource& source, std::uint64_t downloaded,
                              std::uint64_t total);

// Emits a stage event {dependency, status, message, percentage} to every window.
void emit_download_progress(Host& host, std::string_view dependency, std::string_view status,
                            std::string_view message, std::uint32_t percentage);

// ===== sha256 ================================================================
// SHA-256 (OpenSSL), computed as data streams by, and the digest check of downloads.

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal characters; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The lower-case hexadecimal SHA-256 of a file's bytes, or the system's error text.
Result<std::string> sha256_file(const std::filesystem::path& path);

// Compares a computed digest with an expected one, ignoring ASCII letter case; a
// different length never matches.
bool digest_matches(std::string_view expected, std::string_view actual);

// ===== download file =========================================================
// The one streaming download of the tool manager: an address into a file, with a size
// limit, byte progress at most every 100 ms, cancellation and an optional SHA-256 check.

// 4096 MB of 1,048,576 bytes.
inline constexpr std::uint64_t kDownloadSizeLimit = 4'294'967'296ULL;

struct DownloadRequest {
  std::string url;
  std::filesystem::path destination;  // created, or truncated when it exists
  std::string dependency;             // the download key, `dependency` of every event
  CancelToken cancel;                 // the registration's flag
  std::optional<std::string> label;   // opens the progress message; "Downloading" when none
  std::optional<std::string> expected_sha256;
  std::optional<DownloadProgressRange> range;
  std::uint64_t size_limit = kDownloadSizeLimit;
};

// Streams the answer's body into the destination and answers the number of bytes
// written, or one sentence, or the cancellation once the request's flag is set. A partial
// file is left for the caller to delete, except after a digest mismatch: bytes that failed
// the check are removed at once.
Outcome<std::uint64_t> download_to_file(const HttpClient& client, Host& host, const DownloadRequest& request);

// The sentence of a file whose SHA-256 is not the expected one.
std::string checksum_mismatch_message(std::string_view expected, std::string_view actual);

// One file of a multi-file download.
struct DownloadItem {
  std::string url;
  std::filesystem::path destination;
  std::optional<std::string> sha256;
  std::string label;  // names the file for the user ("the speech runtime")
  DownloadProgressRange range;
};

// Fetches the items in order with the label "Downloading {item label}" and each item's
// range; the first failure ends the list. Ends as cancelled when the registration's flag
// is set after an item, even when that item finished.
OutcomeStatus download_labeled(const HttpClient& client, Host& host, std::span<const DownloadItem> items,
                        std::string_view dependency, const DownloadRegistration& registration);

// ===== unpack ================================================================
// Unpacking downloaded archives (libarchive: zip, 7z, tar with gzip, bzip2 or xz) into a
// staging folder. Every output path comes from `safe_archive_path`, so no member can
// land outside its destination; links, devices and other special members are never
// created. The folders on a member's way are entered one at a time without following a
// link, so a link already in the destination refuses the member (as a name that leaves
// it) instead of leading out. Each member is written to a temporary file beside its name
// and renamed into place once whole: a failed member leaves a file already at its name
// as it was, and only what the unpacker made is removed. Programs are written with their
// run bit (0755), other files 0644. Each function returns success or one sentence for the user.

// The output path of an archive member inside `destination`, or none when the name is
// refused: after "\" becomes "/", empty and "." parts are dropped; a ".." part, a root
// ("/" first), or a part with a drive prefix ("C:x") refuses the whole name, and so
// does a name with no part left.
std::optional<std::filesystem::path> safe_archive_path(const std::filesystem::path& destination,
                                                       std::string_view name);

// Members under `prefix` with the prefix stripped (subfolders kept). `writer` writes the
// members' bytes (tests put a failing one in).
Status extract_zip_prefix(const std::filesystem::path& archive, const std::filesystem::path& destination,
                          std::string_view prefix, bool require, const ChunkWriter& writer = write_whole_chunk);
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

// ===== zip members by name ===================================================
// A zip archive whose members are read by exact name, one at a time, each through a byte
// bound: memory stays near one member however large the archive or what a member claims.
// The archive's central directory is read (ZIP64 records included).

struct ZipOpenFailure {
  bool file_error = false;  // the file itself could not be opened (text: the system's)
  std::string text;
};

struct ZipMemberFailure {
  enum class Kind { Missing, TooLarge, Read } kind;  // Missing: no such member, or none the reader can open
  std::string text;                                  // Read: the reader's text
};

class ZipMembers {
 public:
  static std::expected<ZipMembers, ZipOpenFailure> open(const std::filesystem::path& path);
  ZipMembers(ZipMembers&& other) noexcept;
  ZipMembers& operator=(ZipMembers&& other) noexcept;
  ~ZipMembers();

  // The member's bytes; TooLarge when it unpacks to more than `max_bytes` (at most
  // max_bytes + 1 are unpacked to learn that). The search goes on from the member read last
  // and comes round from the start, so members read in their stored order cost one pass.
  std::expected<std::string, ZipMemberFailure> read(std::string_view name, std::uint64_t max_bytes);

 private:
  struct Cursor;
  explicit ZipMembers(std::filesystem::path path);
  std::filesystem::path path_;
  std::unique_ptr<Cursor> cursor_;  // the reader after the member read last
};


// A tar member's name (leading "./" removed) to its output name, or none to skip it.
using TarMemberRule = std::function<std::optional<std::string>(std::string_view name)>;

// Names that start with "python/" (and have at least 7 bytes), under their whole name.
TarMemberRule python_runtime_rule();
// Names under `prefix` with no further "/", by their file name (flat).
TarMemberRule flat_files_rule(std::string prefix);
// Names under `prefix`, the remainder mapped by `map`.
TarMemberRule prefixed_rule(std::string prefix, std::function<std::optional<std::string>(std::string_view)> map);

// Regular-file members chosen by the rule; checks the cancel flag before every member
// and every 1 MiB copied (a set flag ends it as cancelled). Answers the number of files written.
// `writer` writes the members' bytes (tests put a failing one in).
Outcome<std::size_t> extract_tar_download(const std::filesystem::path& archive,
                                         const std::filesystem::path& destination, const CancelToken& cancel,
                                         Decompressor decompressor, const TarMemberRule& rule,
                                         const ChunkWriter& writer = write_whole_chunk);

// "There is not enough free disk space to unpack this download. Free some space and try
// again." when the system error says the disk or quota is full, else
// "Could not unpack \"{name}\": {error_text}".
std::string not_enough_space_message(std::string_view name, int system_error, std::string_view error_text);

}  // namespace quillora
