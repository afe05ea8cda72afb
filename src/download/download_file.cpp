/*
 * Streams one HTTP answer into a file while limiting, counting and hashing its bytes, and runs
 * lists of such downloads one after another. download_to_file lends the on_head and on_piece of a
 * Download to the client as callbacks and calls finish only when the client reports success. The
 * head creates the file, each accepted piece is written, hashed and counted in that order, and
 * finish closes the file before it compares digests. When the client fails instead, the outcome
 * becomes either a cancellation or one sentence for the user.
 */
#include "download.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <system_error>


namespace quillora {

std::string checksum_mismatch_message(std::string_view expected, std::string_view actual) {
  return fmt::format(
      "Downloaded file does not match the expected checksum.\nExpected: {}\nActual:   {}\n"
      "The file may be corrupt or may have been tampered with.",
      expected, actual);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReportInterval = std::chrono::milliseconds(100);
constexpr std::uint64_t kMegabyte = 1'048'576;

// The destination file, open for writing while the body streams in.
class OutputFile {
 public:
  OutputFile() = default;
  // A copy would hold the same descriptor, and both destructors would close it.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Status create(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(system_error_text(errno));
    return ok();
  }

  // The system may take fewer bytes than offered, so the loop goes on with the rest: if 10,000 of
  // 16,384 are taken, the next call offers 6,384. A call interrupted by a signal is repeated.
  Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
  }

  Status close() {
    // fd_ is cleared first, so the destructor does not close the same number again, even when this
    // close fails.
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(system_error_text(errno));
    return ok();
  }

 private:
  int fd_ = -1;
};

// One download in progress: the handler of the HTTP client's stream.
class Download {
 public:
  Download(Host& host, const DownloadRequest& request) : host_(host), request_(request) {
    if (request.expected_sha256) hash_.emplace();
  }

  Status on_head(const HttpResponseHead& head) {
    if (head.status < 200 || head.status > 299) {
      return fail(fmt::format(
          "Download failed: server returned {} {}. The file may not exist at the release URL.", head.status,
          http_reason_phrase(head.status)));
    }
    // 0 stands for an unannounced length. It passes the check below, and on_piece then enforces
    // the limit alone.
    total_ = head.content_length.value_or(0);
    if (total_ > request_.size_limit) {
      // Megabytes are rounded down: 5,000,000,000 bytes read as 4768 MB.
      return fail(fmt::format("Download too large ({} MB). Maximum allowed is {} MB.", total_ / kMegabyte,
                              request_.size_limit / kMegabyte));
    }
    last_report_ = Clock::now();
    // Comes last because opening truncates: an answer refused above leaves an existing destination
    // untouched.
    return file_.create(request_.destination);
  }

  Status on_piece(std::string_view piece) {
    if (request_.cancel && request_.cancel->woken()) {
      cancelled_ = true;
      return fail("cancelled");  // ends the transfer; download_to_file reports the cancellation
    }
    // Tested before the write, so the file does not grow past the limit; a body of exactly the
    // limit passes.
    if (piece.size() > request_.size_limit || written_ + piece.size() > request_.size_limit) {
      return fail(fmt::format("Download size exceeds maximum ({} MB).", request_.size_limit / kMegabyte));
    }
    if (auto wrote = file_.write(piece); !wrote) return wrote;
    if (hash_) hash_->update(piece);
    written_ += piece.size();
    auto now = Clock::now();
    // The interval starts at the head, so a body that arrives within 100 ms sends no report from
    // here.
    if (now - last_report_ >= kReportInterval) {
      report_download_progress(host_, {request_.dependency, request_.label, request_.range}, written_, total_);
      last_report_ = now;
    }
    return ok();
  }

  // After the body: close the file and check the digest.
  bool cancelled() const { return cancelled_; }

  Result<std::uint64_t> finish() {
    if (auto closed = file_.close(); !closed) return fail(closed.error());
    if (!hash_) return written_;
    std::string actual = hash_->finish_hex();
    if (digest_matches(*request_.expected_sha256, actual)) return written_;
    // The removal's own error is dropped so that the caller still gets the mismatch message.
    std::error_code ignored;
    std::filesystem::remove(request_.destination, ignored);
    return fail(checksum_mismatch_message(*request_.expected_sha256, actual));
  }

 private:
  Host& host_;
  // Held by reference: the request must outlive the Download.
  const DownloadRequest& request_;
  OutputFile file_;
  std::optional<Sha256> hash_;
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;
  Clock::time_point last_report_;
  bool cancelled_ = false;
};

std::string failure_sentence(const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailureKind::Request: return "Download failed: " + failure.message;
    case HttpFailureKind::Cancelled:  // answered as the cancellation before this is asked
    case HttpFailureKind::Transfer:
    case HttpFailureKind::Handler: break;
  }
  return failure.message;
}

}  // namespace

Outcome<std::uint64_t> download_to_file(const HttpClient& client, Host& host, const DownloadRequest& request) {
  Download download(host, request);
  HttpStreamHandler handler{
      [&](const HttpResponseHead& head) { return download.on_head(head); },
      [&](std::string_view piece) { return download.on_piece(piece); },
  };
  auto streamed = client.get(request.url, handler, request.cancel);
  if (!streamed) {
    // A cancellation seen by on_piece comes back as a Handler failure, so the client's failure
    // kind alone would not reveal it.
    if (download.cancelled() || streamed.error().kind == HttpFailureKind::Cancelled) return cancelled();
    return fail(failure_sentence(streamed.error()));
  }
  auto finished = download.finish();
  if (!finished) return fail(finished.error());
  return *finished;
}

OutcomeStatus download_labeled(const HttpClient& client, Host& host, std::span<const DownloadItem> items,
                        std::string_view dependency, const DownloadRegistration& registration) {
  for (const auto& item : items) {
    DownloadRequest request;
    request.url = item.url;
    request.destination = item.destination;
    request.dependency = std::string(dependency);
    request.cancel = registration.cancelled();
    request.label = "Downloading " + item.label;
    request.expected_sha256 = item.sha256;
    request.range = item.range;
    if (auto fetched = download_to_file(client, host, request); !fetched) return fail(fetched.error());
    // Stops the list before the next item starts when the flag was set as this one was finishing.
    if (auto checked = check_download_cancelled(registration); !checked) return checked;
  }
  return {};
}

}  // namespace quillora
