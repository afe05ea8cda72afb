/*
 * Keeps one instance per folder and hands later launches to it. The lock file decides who is
 * first; its holder alone replaces and listens on the socket, which makes removing an old socket
 * file sound. A later launch encodes its arguments as a JSON line and sends it with
 * forward_launch; the first instance takes it in accept_pending, checks the peer's user, reads,
 * decodes and delivers. The folder from prepare_instance_dir must exist before either side starts.
 * Sockets are non-blocking, and deadlines bound the waiting for a silent peer.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"

namespace quillora {
namespace {

constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";
// Checked after each chunk that brings no newline, so the buffer can pass this limit by less than
// one 4096-byte chunk before the message is dropped.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr auto kPeerDeadline = std::chrono::milliseconds(500);

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The address needs room for the closing zero byte too: with Linux's 108-byte sun_path, 107
  // bytes is the longest path that fits.
  if (text.size() >= sizeof(address.sun_path)) {
    return fail("The single-instance socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Call only while holding the instance lock, because it deletes whatever socket file is at the
// path. The mode is set between bind and listen: until listen runs, connections are refused, so
// none gets in under the wider mode.
Result<int> listen_on(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return fail(address.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("Could not create the single-instance socket: " + system_error_text(errno));
  ::unlink(path.c_str());  // we hold the lock, so any socket file left here is stale
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    // The text is taken before close, which may overwrite errno.
    std::string error = system_error_text(errno);
    ::close(fd);
    return fail("Could not listen on " + path.string() + ": " + error);
  }
  return fd;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The kernel recorded these credentials when the peer connected; they do not come from anything
  // the peer writes.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

// Reads one line (or everything until the peer closes) within the deadline.
std::optional<std::string> read_message(int fd) {
  std::string buffer;
  auto deadline = std::chrono::steady_clock::now() + kPeerDeadline;
  char chunk[4096];
  for (;;) {
    // Recomputed on every turn against one fixed deadline, so a peer that trickles single bytes
    // cannot stretch its time. Less than a whole millisecond left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    // A peer that closes without a newline still gets its text used; one that sent nothing yields
    // no message.
    if (n == 0) return buffer.empty() ? std::nullopt : std::optional(buffer);
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (std::size_t newline = buffer.find('\n'); newline != std::string::npos) {
      // Bytes after the first newline are dropped: one connection carries one launch.
      buffer.resize(newline);
      return buffer;
    }
    if (buffer.size() > kMaxMessageBytes) return std::nullopt;
  }
}

// Sends everything on a non-blocking socket before the deadline: an instance that reads
// nothing does not hold the later launch.
Status send_all(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default end
    // this process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The send buffer is full, so wait for room. A poll that times out is not handled here: the
      // next send gives EAGAIN again and the spent deadline then fails the call.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("Could not send the launch to the running instance: it did not read it in time.");
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
        return fail("Could not send the launch to the running instance: " + system_error_text(errno));
      }
      continue;
    }
    if (n < 0) return fail("Could not send the launch to the running instance: " + system_error_text(errno));
    // send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

std::string encode_launch(const ForwardedLaunch& launch) {
  Json args = Json::array();
  for (const std::string& arg : launch.args) args.push_back(lossy_utf8(arg));
  Json message = {{"args", std::move(args)}, {"cwd", lossy_utf8(launch.cwd)}};
  // JSON escapes a newline inside an argument, so this last one is the only raw newline and can
  // mark the end of the message.
  return json_text(message) + "\n";
}

Result<ForwardedLaunch> decode_launch(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed) return fail("The launch message is not JSON: " + parsed.error());
  const Json& message = *parsed;
  if (!message.is_object()) return fail("The launch message is not a JSON object.");
  auto args = message.find("args");
  // An empty list passes, so receivers must not assume that a first argument exists. Other members
  // of the object are ignored.
  if (args == message.end() || !args->is_array()) {
    return fail("The launch message has no \"args\" list.");
  }
  ForwardedLaunch launch;
  for (const Json& arg : *args) {
    if (!arg.is_string()) return fail("The launch message has an argument that is not text.");
    launch.args.push_back(arg.get<std::string>());
  }
  auto cwd = json_string(message, "cwd");
  if (!cwd) return fail("The launch message has no \"cwd\" text.");
  launch.cwd = *cwd;
  return launch;
}

Result<std::filesystem::path> prepare_instance_dir(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir =
      runtime && *runtime ? std::filesystem::path(runtime) / std::string(app_id)
                          : std::filesystem::path("/tmp") /
                                (std::string(app_id) + "-" + std::to_string(::geteuid()));
  // Only the last folder is created; its parent must exist. A folder already there is no error,
  // but it has to pass the checks below like a new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("Could not create " + dir.string() + ": " + system_error_text(errno));
  }
  struct stat info{};
  if (::lstat(dir.c_str(), &info) != 0) return fail("Could not inspect " + dir.string() + ": " + system_error_text(errno));
  // lstat does not follow a link, so a link fails the folder test. Mode 0755 & 077 leaves 055 and
  // is refused; 0700 leaves 0.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail("The folder " + dir.string() + " is not private to this user.");
  }
  return dir;
}

// Three outcomes: a guard, an empty optional when the lock is taken, or an error. The kernel drops
// the lock when its holder dies, so a lock file left by a crash does not block the next start.
Result<std::optional<InstanceGuard>> InstanceGuard::acquire(const std::filesystem::path& dir) {
  std::filesystem::path lock_path = dir / std::string(kLockName);
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail("Could not open " + lock_path.string() + ": " + system_error_text(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd);
    if (error == EWOULDBLOCK) return std::optional<InstanceGuard>{};
    return fail("Could not lock " + lock_path.string() + ": " + system_error_text(error));
  }
  std::filesystem::path socket_path = dir / std::string(kSocketName);
  auto listen_fd = listen_on(socket_path);
  if (!listen_fd) {
    ::close(lock_fd);
    return fail(listen_fd.error());
  }
  return std::optional<InstanceGuard>(InstanceGuard(lock_fd, *listen_fd, socket_path));
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

InstanceGuard::~InstanceGuard() {
  // The socket file goes while the lock is still held. In the other order a new instance could
  // bind in between and lose its fresh socket file.
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void InstanceGuard::accept_pending(uid_t allowed_uid,
                                   const std::function<void(ForwardedLaunch)>& deliver) const {
  // Runs until the queue is empty, on the caller's thread: each silent peer can hold it for the
  // whole read deadline. A bad peer or message is logged and skipped, so those behind it are still
  // served.
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more is waiting
    }
    std::optional<uid_t> uid = peer_uid(fd);
    if (!uid || *uid != allowed_uid) {
      logf("single-instance", "Refused a launch message from user {}.",
           uid ? std::to_string(*uid) : std::string("unknown"));
      ::close(fd);
      continue;
    }
    std::optional<std::string> line = read_message(fd);
    ::close(fd);
    if (!line) {
      log_line("single-instance", "A later launch sent no complete message.");
      continue;
    }
    auto launch = decode_launch(*line);
    if (!launch) {
      log_line("single-instance", launch.error());
      continue;
    }
    deliver(std::move(*launch));
  }
}

Status forward_launch(const std::filesystem::path& dir, const ForwardedLaunch& launch,
                      std::chrono::milliseconds timeout) {
  auto address = socket_address(dir / std::string(kSocketName));
  if (!address) return fail(address.error());
  // The time-out bounds the waiting for the instance; the message is made before it starts.
  const std::string message = encode_launch(launch);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is tested after a failed attempt, so even a zero timeout tries once. Success
  // means the kernel took all the bytes, not that the instance has acted on them.
  for (;;) {
    // Non-blocking: a full queue of connections answers EAGAIN instead of waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("Could not create a socket: " + system_error_text(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      Status sent = send_all(fd, message, deadline);
      ::close(fd);
      return sent;
    }
    int error = errno;
    ::close(fd);
    // No socket file yet, a socket nobody listens on, or a full queue: each may pass as the
    // instance starts or catches up. Other errors end the attempt at once.
    bool starting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
    if (!starting || std::chrono::steady_clock::now() >= deadline) {
      return fail(std::string("Could not reach the running instance: ") + system_error_text(error));
    }
    // The first instance holds the lock but has not bound its socket yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quillora
