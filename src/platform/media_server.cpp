/*
 * Serves local files over HTTP on the loopback interface. start makes a token, listens on a port
 * the system picks and builds the base address that media_url extends for a file. A request then
 * passes through on_request: the method, the token and path in media_request_file, then
 * PathAccess, and only then does serve open the file, work out the byte range and set the headers.
 * The body follows in pieces, the next one queued when libsoup reports the previous one written.
 * The handler holds a bare pointer to Impl, so Impl must stay at one address while the server
 * runs.
 */
#include "platform/media_server.h"

#include <glib.h>
#include <libsoup/soup.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "platform/byte_range.h"

namespace quillora {

namespace fs = std::filesystem;

std::string media_url(std::string_view base, const fs::path& file) {
  // The slash stays unescaped and non-ASCII bytes are encoded: "/home/me/a b.mp4" becomes
  // "/home/me/a%20b.mp4". The path must be absolute, since its leading slash is what separates it
  // from the token in base.
  gchar* escaped = g_uri_escape_string(file.c_str(), "/", FALSE);
  std::string url = fmt::format("{}{}", base, escaped);
  g_free(escaped);
  return url;
}

Result<fs::path> media_request_file(std::string_view request_path, std::string_view token) {
  const Result<fs::path> refused = fail("This address is not one the program gave out.");
  // An empty token is refused outright, because the comparison below would accept an empty first
  // segment.
  if (token.empty() || !request_path.starts_with('/')) return refused;
  request_path.remove_prefix(1);
  std::size_t slash = request_path.find('/');
  if (slash == std::string_view::npos) return refused;
  std::string_view given = request_path.substr(0, slash);
  // Compare every byte, so the time taken does not tell how much of the token matched.
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  // Differences are gathered with OR over the full token and read once at the end. A length
  // mismatch has already set a bit, so a longer text that starts with the token still fails.
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  }
  if (difference != 0) return refused;
  // The slash stays on the file's side: "/tok/home/a%20b.mp4" splits into "tok" and
  // "/home/a%20b.mp4", which decodes to "/home/a b.mp4".
  std::string encoded(request_path.substr(slash));
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);  // null on "%00" or bad escapes
  if (!decoded) return fail("The file's address is not well encoded.");
  fs::path file(decoded);
  g_free(decoded);
  if (!file.is_absolute()) return refused;
  return file;
}

std::string_view media_mime_type(const fs::path& file) {
  static const std::map<std::string, std::string_view, std::less<>> types{
      {".mp4", "video/mp4"},        {".m4v", "video/mp4"},         {".mov", "video/quicktime"},
      {".mkv", "video/x-matroska"}, {".webm", "video/webm"},       {".avi", "video/x-msvideo"},
      {".ts", "video/mp2t"},        {".mpg", "video/mpeg"},        {".mpeg", "video/mpeg"},
      {".ogv", "video/ogg"},        {".wmv", "video/x-ms-wmv"},    {".flv", "video/x-flv"},
      {".mp3", "audio/mpeg"},       {".m4a", "audio/mp4"},         {".aac", "audio/aac"},
      {".wav", "audio/wav"},        {".flac", "audio/flac"},       {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},        {".opus", "audio/ogg"},        {".weba", "audio/webm"},
      {".vtt", "text/vtt"},         {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".webp", "image/webp"},
  };
  // Lower-cased first, so "CLIP.MP4" finds ".mp4". The views point at string literals and stay
  // valid after the return.
  auto it = types.find(to_lower_ascii(file.extension().string()));
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

Result<std::string> random_token() {
  unsigned char bytes[16];
  // A short read counts as a failure, so no token is built from bytes that were never filled.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    return fail("The system's random source could not be read.");
  }
  std::string token;
  for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
  return token;
}

struct MediaServer::Impl {
  const PathAccess& access;
  std::string token;
  std::string base;
  SoupServer* server = nullptr;

  Impl(const PathAccess& a, std::string t) : access(a), token(std::move(t)) {}
  // The server is disconnected before its reference is dropped, so that no handler is called with
  // a pointer to a destroyed Impl.
  ~Impl() {
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
  }

  static void refuse(SoupServerMessage* message, guint status, std::string_view why) {
    GUri* uri = soup_server_message_get_uri(message);
    logf("media", "Refused {}: {}", uri && g_uri_get_path(uri) ? g_uri_get_path(uri) : "a request", why);
    soup_server_message_set_status(message, status, nullptr);
    std::string body = fmt::format("{}\n", why);
    soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const char* method = soup_server_message_get_method(message);
    bool head = g_strcmp0(method, "HEAD") == 0;
    if (g_strcmp0(method, "GET") != 0 && !head) {
      refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "Only GET and HEAD are answered.");
      return;
    }
    auto file = media_request_file(path ? path : "", self->token);
    if (!file) {
      refuse(message, SOUP_STATUS_FORBIDDEN, file.error());
      return;
    }
    // check answers with the path to use; that one is opened, not the text from the request.
    auto allowed = self->access.check(file->string());
    if (!allowed) {
      refuse(message, SOUP_STATUS_FORBIDDEN, allowed.error());
      return;
    }
    self->serve(message, *allowed, head);
  }

  void serve(SoupServerMessage* message, const fs::path& file, bool head) {
    // Non-blocking: opening a named pipe must not wait for a writer on the main loop; the
    // check below serves regular files only.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info {};
    // The type and size come from the open descriptor, so they describe the file that will be read
    // even if the name is replaced meanwhile. O_NOFOLLOW makes open fail when the last part of the
    // path is a symbolic link. From here each return closes fd until stream_file takes it over.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      refuse(message, SOUP_STATUS_NOT_FOUND, "There is no such file.");
      return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);

    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
    const char* range_header = soup_message_headers_get_one(request, "Range");
    RangeAnswer range = parse_byte_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);
    soup_message_headers_replace(response, "Accept-Ranges", "bytes");
    soup_message_headers_replace(response, "Cache-Control", "no-store");
    soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");

    if (range.kind == RangeKind::Unsatisfiable) {
      ::close(fd);
      soup_message_headers_replace(response, "Content-Range", fmt::format("bytes */{}", size).c_str());
      soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
      return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (range.kind == RangeKind::Partial) {
      first = range.first;
      // last is inclusive: 0 to 99 of a 1000-byte file is 100 bytes, announced as "bytes
      // 0-99/1000".
      length = range.last - range.first + 1;
      soup_message_headers_replace(response, "Content-Range",
                                   fmt::format("bytes {}-{}/{}", range.first, range.last, size).c_str());
      soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    } else {
      soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    }
    soup_message_headers_set_content_type(response, std::string(media_mime_type(file)).c_str(), nullptr);
    soup_message_headers_set_content_length(response, static_cast<goffset>(length));
    // HEAD gets the same headers as a GET, the length included, but no body; an empty file has
    // nothing to stream.
    if (head || length == 0) {
      ::close(fd);
      return;
    }
    stream_file(message, fd, first, length);
  }

  // The body goes out a piece at a time, read as the client takes it, so neither a whole
  // film sits in memory nor a file that shrinks while it is read can harm the program.
  struct FileStream {
    // Owned by the stream and closed with it. offset is the next byte to read and remaining the
    // count still owed, so their sum stays fixed.
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
    ~FileStream() {
      if (fd >= 0) ::close(fd);
    }
  };

  static constexpr std::size_t kPieceSize = 256 * 1024;

  static void stream_file(SoupServerMessage* message, int fd, std::uint64_t first, std::uint64_t length) {
    // Tied to the message, so the stream is deleted and its descriptor closed with it, also when
    // the client leaves early.
    auto* stream = new FileStream{fd, first, length};
    g_object_set_data_full(G_OBJECT(message), "quillora-file-stream", stream,
                           +[](gpointer data) { delete static_cast<FileStream*>(data); });
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    // Without this the body would keep the written pieces and a long film would pile up in memory.
    soup_message_body_set_accumulate(body, FALSE);
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(&Impl::on_wrote_piece), stream);
    append_piece(message, stream);
  }

  static void on_wrote_piece(SoupServerMessage* message, gpointer stream) {
    append_piece(message, static_cast<FileStream*>(stream));
  }

  static void append_piece(SoupServerMessage* message, FileStream* stream) {
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (stream->remaining == 0) {
      soup_message_body_complete(body);
      return;
    }
    // For 600 KiB the pieces are 256, 256 and 88 KiB.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, stream->remaining));
    auto* buffer = static_cast<char*>(g_malloc(want));
    std::size_t got = 0;
    while (got < want) {
      // pread may return less than asked, so the loop goes on until the piece is full. An
      // interrupted call is repeated; the end of the file or another error leaves got short.
      ssize_t n = ::pread(stream->fd, buffer + got, want - got, static_cast<off_t>(stream->offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < want) {
      // The file shrank or cannot be read: the promised length cannot be kept, so the
      // connection is dropped and the player sees the answer break off.
      g_free(buffer);
      logf("media", "A file ended while it was being served; the answer was broken off.");
      // Stealing the connection takes it out of libsoup's hands, so closing and releasing it falls
      // to this code.
      GIOStream* connection = soup_server_message_steal_connection(message);
      if (connection) {
        g_io_stream_close(connection, nullptr, nullptr);
        g_object_unref(connection);
      }
      return;
    }
    stream->offset += got;
    stream->remaining -= got;
    // append_take hands the buffer to libsoup, which frees it with g_free; that is why it comes
    // from g_malloc and is not freed here.
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), got);
  }
};

MediaServer::MediaServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaServer::~MediaServer() = default;

const std::string& MediaServer::base_url() const { return impl_->base; }

Result<std::unique_ptr<MediaServer>> MediaServer::start(const PathAccess& access) {
  auto token = random_token();
  if (!token) return fail(token.error());
  auto impl = std::make_unique<Impl>(access, *token);
  // Raw paths: the request path reaches the handler still encoded and is decoded once, by
  // media_request_file; otherwise a "%" in a file name would be decoded twice.
  impl->server = soup_server_new("server-header", "Quillora", "raw-paths", TRUE, nullptr);
  soup_server_add_handler(impl->server, nullptr, &Impl::on_request, impl.get(), nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose, so the real port is known only after listening and is read back
  // below. The early returns drop impl, whose destructor releases the server.
  if (!soup_server_listen_local(impl->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(fmt::format("The media server could not start: {}", why));
  }
  GSList* uris = soup_server_get_uris(impl->server);
  int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) return fail("The media server could not start: it has no port.");
  impl->base = fmt::format("http://127.0.0.1:{}/{}", port, impl->token);
  // The constructor is private, so make_unique cannot call it. Moving the pointer leaves Impl
  // where the handler expects it.
  return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

}  // namespace quillora
