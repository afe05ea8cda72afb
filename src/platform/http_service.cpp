/*
 * Sends the page's HTTP requests through one shared libsoup session and answers through a
 * callback. fetch checks the arguments, then hands over to a heap-allocated Request that owns
 * itself: send starts a hop, on_answer sorts failures from replies, and follow either refuses a
 * redirect or goes back to send. finish unregisters the request, deletes it and then calls back.
 * Aborts, time-outs and shutdown work alike: they cancel the request's GCancellable and let
 * on_answer report it. Nothing here takes a lock, so calls belong on the main loop's thread.
 */
#include "platform/http_service.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/text.h"

namespace quillora {

namespace {

constexpr int kDefaultTimeoutMs = 60'000;
constexpr int kMaxRedirects = 10;
constexpr const char* kUserAgent = "QuilloraApp/1.0";
// The page runs up to five AI requests to one service at once (and may fetch beside them);
// libsoup's default of two connections per host would queue the rest.
constexpr guint kConnectionsPerHost = 8;
constexpr guint kConnections = 16;

// "post" -> "POST"; empty when the text is not a method name.
std::string to_upper_method(std::string_view method) {
  // One character that is not a letter rejects the whole name: "M-SEARCH" gives an empty result,
  // and fetch refuses that.
  std::string upper;
  for (char c : method) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return {};
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// A header the request can carry: a token name and a value without line breaks.
bool valid_header(std::string_view name, std::string_view value) {
  static constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kTokenMarks.find(c) == std::string_view::npos) return false;
  }
  // The length 3 is spelled out because the view would otherwise end at the NUL and miss it. An
  // empty value passes.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "scheme://host:port" of an address, the default port filled in; empty when unreadable.
std::string origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string scheme = to_lower_ascii(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  std::string host = to_lower_ascii(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  return fmt::format("{}://{}:{}", scheme, host, port);
}

// The page's credentials are meant for the address it named: a redirect to another origin
// does not take them along.
Json without_credentials(const Json& headers) {
  static constexpr std::string_view kCredentials[] = {"authorization", "proxy-authorization", "cookie"};
  Json kept = Json::object();
  for (const auto& [name, value] : headers.items()) {
    std::string lower = to_lower_ascii(name);
    if (std::find(std::begin(kCredentials), std::end(kCredentials), lower) == std::end(kCredentials)) {
      kept[name] = value;
    }
  }
  return kept;
}

}  // namespace

bool is_placeholder_host(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string host = to_lower_ascii(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  g_uri_unref(uri);
  // A host may be written with a closing dot, so "demo.invalid." is cut to "demo.invalid" before
  // the comparison; "notinvalid" is no match.
  if (host.ends_with('.')) host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

bool page_http_allowed(std::string_view url, bool allow_loopback) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = to_lower_ascii(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  bool has_user = g_uri_get_userinfo(uri) != nullptr;
  g_uri_unref(uri);
  if (host.empty() || has_user) return false;
  if (scheme == "https") return true;
  return allow_loopback && scheme == "http" && host == "127.0.0.1";
}

// Held by HttpService and by each Request, so the session stays alive until the last answer is in,
// even after the service is gone.
struct HttpService::Impl {
  bool allow_loopback;
  SoupSession* session = nullptr;
  std::map<std::string, GCancellable*> running;  // by the page's requestId
  std::set<GCancellable*> all;                   // every request in flight

  explicit Impl(bool loopback) : allow_loopback(loopback) {
    // A timeout of 0 turns off libsoup's own socket time-out and leaves the limit to the timer in
    // fetch; idle connections close after 30 seconds.
    session = soup_session_new_with_options("user-agent", kUserAgent, "timeout", 0u, "idle-timeout", 30u,
                                            "max-conns-per-host", kConnectionsPerHost, "max-conns", kConnections,
                                            nullptr);
  }
  ~Impl() { g_object_unref(session); }
};

namespace {

// One request of the page, from its first send through its redirects to the answer.
struct Request {
  std::shared_ptr<HttpService::Impl> service;
  std::function<void(Result<Json>)> done;
  std::string id;
  std::string method;
  std::string url;
  Json headers;
  std::optional<std::string> body;
  int timeout_ms = kDefaultTimeoutMs;
  int redirects = 0;
  GCancellable* cancellable = g_cancellable_new();
  // Covers the whole chain of redirects: it is set once in fetch and not renewed by send.
  guint timer = 0;
  bool timed_out = false;
  SoupMessage* message = nullptr;

  ~Request() {
    if (timer) g_source_remove(timer);
    if (message) g_object_unref(message);
    g_object_unref(cancellable);
  }

  std::string host() const {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    std::string name = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : url;
    if (uri) g_uri_unref(uri);
    return name;
  }

  // Ends the request. The callback is moved out first and called last, when the id is free again
  // and the request is gone. Nothing of this object may be touched after the delete; result is a
  // parameter and survives it.
  void finish(Result<Json> result) {
    service->all.erase(cancellable);
    if (!id.empty()) {
      auto it = service->running.find(id);
      if (it != service->running.end() && it->second == cancellable) service->running.erase(it);
    }
    auto callback = std::move(done);
    delete this;
    callback(std::move(result));
  }

  void send() {
    if (message) g_object_unref(message);
    message = soup_message_new(method.c_str(), url.c_str());
    if (!message) {
      finish(fail(fmt::format("The address {} cannot be requested.", url)));
      return;
    }
    // libsoup must not follow redirects itself; follow has to check each target and strip
    // credentials.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* out = soup_message_get_request_headers(message);
    for (const auto& [name, value] : headers.items()) {
      if (value.is_string()) soup_message_headers_replace(out, name.c_str(), value.get<std::string>().c_str());
    }
    // Tested for presence, so an empty text still counts as a body. A Content-Type set by the page
    // stays; otherwise the text gets a plain-text one.
    if (body) {
      const char* type = soup_message_headers_get_content_type(out, nullptr);
      GBytes* bytes = g_bytes_new(body->data(), body->size());
      soup_message_set_request_body_from_bytes(message, type ? nullptr : "text/plain;charset=utf-8", bytes);
      g_bytes_unref(bytes);
    }
    soup_session_send_and_read_async(service->session, message, G_PRIORITY_DEFAULT, cancellable,
                                     &Request::on_answer, this);
  }

  static void on_answer(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    auto* self = static_cast<Request*>(self_ptr);
    GError* error = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!bytes) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      // The time-out cancels the same GCancellable as an abort, so the flag has to be asked first;
      // otherwise a slow server would be reported as an abort.
      if (self->timed_out) {
        self->finish(fail(fmt::format("{} did not answer within {:g} seconds.", self->host(),
                                      self->timeout_ms / 1000.0)));
      } else if (cancelled) {
        self->finish(fail("The request was aborted."));
      } else {
        self->finish(fail(fmt::format("Could not reach {}: {}", self->host(), why)));
      }
      return;
    }
    self->on_response(bytes);
  }

  void on_response(GBytes* bytes) {
    guint status = soup_message_get_status(message);
    SoupMessageHeaders* in = soup_message_get_response_headers(message);
    const char* location = soup_message_headers_get_one(in, "Location");
    // A 304 answers a conditional request and goes back to the page, as does a redirect status
    // without a Location.
    if (SOUP_STATUS_IS_REDIRECTION(status) && status != 304 && location) {
      g_bytes_unref(bytes);
      follow(status, location);
      return;
    }
    Json answer_headers = Json::object();
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, in);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string key = to_lower_ascii(name);
      // Names are folded to lower case, so repeated headers meet here: two Vary lines "accept" and
      // "origin" become "accept, origin".
      if (answer_headers.contains(key)) {
        answer_headers[key] = answer_headers[key].get<std::string>() + ", " + value;
      } else {
        answer_headers[key] = value;
      }
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text = lossy_utf8(std::string_view(data ? data : "", size));
    g_bytes_unref(bytes);
    finish(Json{{"status", status}, {"headers", std::move(answer_headers)}, {"body", std::move(text)}});
  }

  void follow(guint status, const char* location) {
    // Ten redirects are followed and the eleventh fails.
    if (++redirects > kMaxRedirects) {
      finish(fail(fmt::format("{} redirected too many times.", host())));
      return;
    }
    GUri* base = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    GUri* next = base ? g_uri_parse_relative(base, location, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (base) g_uri_unref(base);
    if (!next) {
      finish(fail(fmt::format("{} redirected to an address that cannot be read.", host())));
      return;
    }
    gchar* text = g_uri_to_string(next);
    g_uri_unref(next);
    std::string target = text;
    g_free(text);
    if (!page_http_allowed(target, service->allow_loopback) || is_placeholder_host(target)) {
      finish(fail(fmt::format("{} redirected to {}, which the program may not reach.", host(), target)));
      return;
    }
    // Compared before url changes. Dropped headers are gone for the rest of the chain, even if a
    // later hop returns to the first origin.
    if (origin_of(target) != origin_of(url)) headers = without_credentials(headers);
    url = target;
    // A POST answered with 302 goes on as a GET without a body; a 307 or 308 repeats the method
    // and body unchanged.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
    }
    send();
  }

  static gboolean on_timeout(gpointer self_ptr) {
    auto* self = static_cast<Request*>(self_ptr);
    // Returning G_SOURCE_REMOVE ends this source, so the id is cleared to keep the destructor from
    // removing it a second time. on_answer finishes the request.
    self->timer = 0;
    self->timed_out = true;
    g_cancellable_cancel(self->cancellable);
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

HttpService::HttpService(bool allow_loopback) : impl_(std::make_unique<Impl>(allow_loopback)) {}
HttpService::~HttpService() {
  // Walks a copy because finish erases from the set.
  for (GCancellable* cancellable : std::set<GCancellable*>(impl_->all)) g_cancellable_cancel(cancellable);
}

// Argument errors reach done before fetch returns. The request outlives this call, so what it
// needs from args is copied into it.
void HttpService::fetch(const Json& args, std::function<void(Result<Json>)> done) {
  auto url = json_string(args, "url");
  if (!url) {
    done(fail("The argument url must be text."));
    return;
  }
  if (!page_http_allowed(*url, impl_->allow_loopback)) {
    done(fail(fmt::format("The program may not send requests to {}; only https addresses are allowed.", *url)));
    return;
  }
  if (is_placeholder_host(*url)) {
    done(fail(fmt::format("{} is a placeholder address of this build; it is not requested.", *url)));
    return;
  }
  auto headers = args.find("headers");
  if (headers != args.end() && !headers->is_null() && !headers->is_object()) {
    done(fail("The argument headers must be an object."));
    return;
  }
  if (headers != args.end() && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string() || !valid_header(name, value.get<std::string>())) {
        done(fail(fmt::format("The header {} cannot be sent.", json_text(Json(name)))));
        return;
      }
    }
  }
  auto* request = new Request();
  request->service = impl_;
  request->done = std::move(done);
  request->url = *url;
  request->method = to_upper_method(json_string(args, "method").value_or("GET"));
  if (request->method.empty()) {
    auto callback = std::move(request->done);
    delete request;
    callback(fail("The argument method must be an HTTP method name."));
    return;
  }
  request->headers = headers != args.end() && headers->is_object() ? *headers : Json::object();
  request->body = json_string(args, "body");
  if (auto timeout = json_number(args, "timeoutMs"); timeout && *timeout > 0) {
    // Capped at one hour, which also keeps the value inside an int; 1500 stays 1500 and reads "1.5
    // seconds" in the error.
    request->timeout_ms = static_cast<int>(std::min(*timeout, 3'600'000.0));
  }
  request->id = json_string(args, "requestId").value_or("");
  if (!request->id.empty()) {
    // emplace leaves the existing entry alone when the id is taken, so the older request stays
    // abortable. The sentence reads the id from args because the new Request is already deleted.
    auto [it, added] = impl_->running.emplace(request->id, request->cancellable);
    if (!added) {
      auto callback = std::move(request->done);
      delete request;
      callback(fail(fmt::format("A request with the id {} is already running.", *json_string(args, "requestId"))));
      return;
    }
  }
  impl_->all.insert(request->cancellable);
  // Set before send, which can finish and delete the request at once; nothing may use the request
  // after that call.
  request->timer = g_timeout_add(static_cast<guint>(request->timeout_ms), &Request::on_timeout, request);
  request->send();
}

// Only asks for the cancellation. The entry stays until finish runs, so the id cannot be reused
// before then; an unknown or finished id answers false.
Result<Json> HttpService::abort(const Json& args) {
  auto id = json_string(args, "requestId");
  if (!id) return fail("The argument requestId must be text.");
  auto it = impl_->running.find(*id);
  if (it == impl_->running.end()) return Json(false);
  g_cancellable_cancel(it->second);
  return Json(true);
}

}  // namespace quillora
