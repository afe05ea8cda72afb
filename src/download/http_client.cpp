/*
 * Performs a GET with libcurl and feeds the answer to a handler, first the head and then the body
 * in pieces. HttpClient::get sets up one easy handle inside a multi handle, and drive runs it
 * until it is done, cancelled, stalled or broken. Meanwhile libcurl calls on_header, on_body and
 * on_progress, which record what they see in a shared Transfer. After the loop, get reads that
 * record together with libcurl's result to decide which kind of failure, if any, the caller
 * receives.
 */
#include "download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "core/text.h"

namespace quillora {
namespace {

// libcurl's global set-up runs once per process and its result is kept, so a failed set-up is not
// retried and every later call gets the same code.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

// Only the received line is lowered, so `name` must be given in lower case. The length test comes
// first because it keeps the look at the colon inside the line.
bool header_is(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// Expects a line that header_is has matched, hence one with a colon: "Content-Length: 42\r\n"
// gives "42".
std::string_view header_value(std::string_view line) {
  line.remove_prefix(line.find(':') + 1);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// Statuses whose head is held back when a Location came with them. A 304 is not among them, so its
// head goes to the handler as the final one.
bool followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  // Keeps references only, so handler and token must outlive the transfer.
  Transfer(const HttpStreamHandler& handler, const CancelToken& cancel) : handler(handler), cancel(cancel) {}

  const HttpStreamHandler& handler;
  const CancelToken& cancel;

  // The header block being read (a redirect or interim answer starts a new one).
  long status = 0;
  bool has_location = false;
  bool chunked = false;
  std::optional<std::uint64_t> length;

  bool head_delivered = false;
  bool cancelled = false;
  // Starts at construction, so time spent connecting counts towards the stall time-out too.
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  std::optional<std::string> handler_error;

  bool cancel_woken() const { return cancel && cancel->woken(); }

  // Clears what the previous block left, so that a redirect's Location or length is not taken for
  // the final answer's. The status is the run of digits within the three characters after the
  // first space: "HTTP/1.1 404 Not Found" gives 404. It stays 0 when there is no space or no
  // number.
  void start_block(std::string_view status_line) {
    status = 0;
    has_location = false;
    chunked = false;
    length.reset();
    auto space = status_line.find(' ');
    if (space == std::string_view::npos) return;
    std::string_view code = status_line.substr(space + 1, 3);
    status = parse_integer<int>(code.substr(0, code.find_first_not_of("0123456789"))).value_or(0);
  }

  // Delivers the head of the final answer; false when the handler refused it.
  bool deliver_head() {
    // Set before the handler is asked, so a refused head is not offered a second time.
    head_delivered = true;
    if (!handler.on_head) return true;
    HttpResponseHead head;
    head.status = status;
    // A length beside a chunked transfer coding means nothing (the coding wins).
    if (!chunked) head.content_length = length;
    auto accepted = handler.on_head(head);
    if (!accepted) handler_error = accepted.error();
    return accepted.has_value();
  }
};

// libcurl passes one header line per call. Returning a count other than the one received makes it
// abort the transfer, which is how a refused head ends the download.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  t.last_activity = std::chrono::steady_clock::now();
  if (line.starts_with("HTTP/")) {
    t.start_block(line);
  } else if (line == "\r\n" || line == "\n") {
    // The empty line ends a block. Nothing is delivered for an interim 1xx answer, or for a block
    // that comes after the head was handed over.
    if (t.head_delivered || t.status / 100 == 1) return bytes;
    if (followed_redirect(t.status) && t.has_location) return bytes;  // the client goes on
    if (!t.deliver_head()) return 0;
  } else if (header_is(line, "content-length")) {
    std::string_view value = header_value(line);
    // A value that does not parse leaves the length unknown instead of failing the transfer.
    if (auto length = parse_integer<std::uint64_t>(value)) t.length = *length;
  } else if (header_is(line, "transfer-encoding")) {
    t.chunked = true;
  } else if (header_is(line, "location")) {
    t.has_location = !header_value(line).empty();
  }
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  t.last_activity = std::chrono::steady_clock::now();
  // Returning 0 reaches get as a plain write error, so the flag is needed to tell a cancellation
  // apart.
  if (t.cancel_woken()) {
    t.cancelled = true;
    return 0;
  }
  // The handler gets a head before its first piece, even if no header block led to a delivery.
  if (!t.head_delivered && !t.deliver_head()) return 0;
  if (!t.handler.on_piece) return bytes;
  auto taken = t.handler.on_piece(std::string_view(data, bytes));
  if (!taken) {
    t.handler_error = taken.error();
    return 0;
  }
  return bytes;
}

int on_progress(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // Once the last announced byte is in, the transfer finishes as it is.
  bool complete = download_total > 0 && downloaded >= download_total;
  // An unannounced size arrives as 0, so such a transfer does not count as complete and can still
  // be cancelled here. Returning 1 makes libcurl abort.
  if (!complete && t.cancel_woken()) {
    t.cancelled = true;
    return 1;
  }
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Prefers the detailed text in the error buffer and falls back on libcurl's general sentence for
// the code when the buffer is empty.
std::string client_error(CURLcode code, const char* buffer) {
  std::string text = buffer && *buffer ? buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// libcurl keeps the pointers to `transfer` and `error_buffer`, so both must stay alive while the
// transfer runs.
void configure(CURL* easy, const HttpClientSettings& settings, const std::string& url, Transfer& transfer,
               char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes, so a server cannot send the client on to a file
  // address.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects);
  if (settings.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent->c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // A time-out of 0 sets no limit on the whole transfer.
  if (settings.timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  }
  if (settings.stall_timeout.count() > 0) {
    // A server that trickles a byte now and then is as stuck as a silent one.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(settings.stall_timeout).count();
    // Rounded up because libcurl counts whole seconds and 0 would switch the check off: 500 ms
    // becomes 1 s and 1500 ms becomes 2 s.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
  }
  // Without this, the header lines of a proxy's answer to CONNECT would reach on_header and its
  // 200 could pass for the final head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only when this is switched off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

// How the wait for a transfer ended.
enum class LoopEnd { Done, Cancelled, Stalled, Broken };

// Runs the transfer until libcurl reports it done, the cancel token is woken or nothing
// has arrived for the stall time-out. `result` is libcurl's outcome when Done.
LoopEnd drive(CURLM* multi, Transfer& transfer, const HttpClientSettings& settings, const CancelToken& cancel,
              CURLcode& result, std::string& broken) {
  while (true) {
    int running = 0;
    if (CURLMcode step = curl_multi_perform(multi, &running); step != CURLM_OK) {
      broken = curl_multi_strerror(step);
      return LoopEnd::Broken;
    }
    int queued = 0;
    bool done = false;
    // The multi handle holds a single transfer, so a DONE message can only be about this one. The
    // result is copied because the message does not outlive the handle's removal.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done = true;
        result = message->data.result;
      }
    }
    // Tested before the token, so a transfer that ended in this round keeps its own result.
    if (done) return LoopEnd::Done;
    if (transfer.cancel_woken()) return LoopEnd::Cancelled;
    int wait_ms = 1000;
    if (settings.stall_timeout.count() > 0) {
      auto idle = std::chrono::steady_clock::now() - transfer.last_activity;
      // The wait is cut to what is left of the stall time-out: with 30 s allowed and 29.6 s idle
      // it is 400 ms instead of 1000. Less than a whole millisecond left counts as stalled.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settings.stall_timeout - idle);
      if (left.count() <= 0) return LoopEnd::Stalled;
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count()));
    }
    // Wakes on socket activity, on the cancel descriptor, or when the wait is up.
    curl_waitfd cancel_fd{cancel ? cancel->fd() : -1, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, cancel ? &cancel_fd : nullptr, cancel ? 1u : 0u, wait_ms, nullptr);
  }
}

// Before the head is delivered the request itself has failed; afterwards it is the body that broke
// off.
HttpFailureKind failure_kind(const Transfer& transfer) {
  return transfer.head_delivered ? HttpFailureKind::Transfer : HttpFailureKind::Request;
}

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

std::expected<void, HttpFailure> HttpClient::get(const std::string& url, const HttpStreamHandler& handler,
                                                 const CancelToken& cancel) const {
  // Repeated here because a client can also be constructed without build_http_client.
  if (CURLcode init = global_init(); init != CURLE_OK) {
    return std::unexpected(HttpFailure{HttpFailureKind::Request, curl_easy_strerror(init)});
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    return std::unexpected(HttpFailure{HttpFailureKind::Request, "Could not start an HTTP transfer"});
  }
  Transfer transfer(handler, cancel);
  char error_buffer[CURL_ERROR_SIZE] = {};
  configure(easy.get(), settings_, url, transfer, error_buffer);

  curl_multi_add_handle(multi.get(), easy.get());
  CURLcode result = CURLE_OK;
  std::string broken;
  LoopEnd end = drive(multi.get(), transfer, settings_, cancel, result, broken);
  curl_multi_remove_handle(multi.get(), easy.get());

  // Asked first: when a handler refuses, libcurl only reports a write error, and the handler's own
  // message would be lost.
  if (transfer.handler_error) {
    return std::unexpected(HttpFailure{HttpFailureKind::Handler, *transfer.handler_error});
  }
  // A transfer that finished before it saw the flag is complete, not cancelled.
  bool finished = end == LoopEnd::Done && result == CURLE_OK;
  if (!finished && (end == LoopEnd::Cancelled || transfer.cancelled || result == CURLE_ABORTED_BY_CALLBACK)) {
    return std::unexpected(HttpFailure{HttpFailureKind::Cancelled, "cancelled"});
  }
  if (end == LoopEnd::Broken) return std::unexpected(HttpFailure{HttpFailureKind::Request, broken});
  // Must come before the look at `result`, which is still CURLE_OK when the loop ended without a
  // DONE message.
  if (end == LoopEnd::Stalled) {
    return std::unexpected(HttpFailure{
        failure_kind(transfer), fmt::format("Operation too slow: nothing arrived for {} seconds",
                                            std::chrono::duration<double>(settings_.stall_timeout).count())});
  }
  if (result != CURLE_OK) {
    return std::unexpected(HttpFailure{failure_kind(transfer), client_error(result, error_buffer)});
  }
  // Covers a successful transfer that has not yet handed over a head. A refusal here has just set
  // handler_error, so reading it is valid.
  if (!transfer.head_delivered && !transfer.deliver_head()) {
    return std::unexpected(HttpFailure{HttpFailureKind::Handler, *transfer.handler_error});
  }
  return {};
}

// Brings a failed libcurl set-up to light before any request is made.
Result<HttpClient> build_http_client() {
  if (CURLcode init = global_init(); init != CURLE_OK) return fail(curl_easy_strerror(init));
  return HttpClient(HttpClientSettings{});
}

// Answers an empty view for a status that is not in the table. The views refer to string literals,
// so they stay valid for the life of the program.
std::string_view http_reason_phrase(long status) {
  // The size must follow the rows: one row too many does not compile, and one too few leaves an
  // entry with status 0 and an empty phrase.
  static constexpr std::array<std::pair<long, std::string_view>, 62> kPhrases = {{
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  }};
  auto it = std::find_if(kPhrases.begin(), kPhrases.end(), [&](const auto& row) { return row.first == status; });
  return it == kPhrases.end() ? std::string_view() : it->second;
}

}  // namespace quillora
