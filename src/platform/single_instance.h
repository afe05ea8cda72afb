#pragma once
// One running program per user. The first instance holds a lock file and listens on a
// Unix socket in a private folder of $XDG_RUNTIME_DIR; a later launch finds the lock
// taken, sends its arguments and working folder as one JSON line
//   {"args":["/usr/bin/quillora","clip.mp4"],"cwd":"/home/me"}
// and ends. The first instance accepts only peers of its own user (SO_PEERCRED).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

struct ForwardedLaunch {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  bool operator==(const ForwardedLaunch&) const = default;
};

// The wire form: one compact JSON object and a newline. Invalid UTF-8 is replaced.
std::string encode_launch(const ForwardedLaunch& launch);
Result<ForwardedLaunch> decode_launch(std::string_view line);

// The private folder for the lock and the socket: $XDG_RUNTIME_DIR/<app id>, or
// /tmp/<app id>-<uid> without a runtime folder. Created with mode 0700; refused when it
// is a symbolic link, belongs to another user or is open to others.
Result<std::filesystem::path> prepare_instance_dir(std::string_view app_id);

class InstanceGuard {
 public:
  // Takes the lock in dir. Answers the guard of the first instance, or nullopt when
  // another instance holds the lock.
  static Result<std::optional<InstanceGuard>> acquire(const std::filesystem::path& dir);

  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  InstanceGuard(const InstanceGuard&) = delete;
  ~InstanceGuard();

  // Readable when a later launch connects.
  int listen_fd() const { return listen_fd_; }

  // Accepts every pending connection; each message from a peer whose uid is allowed_uid
  // goes to deliver, in arrival order. A peer gets at most 500 ms to send its line.
  void accept_pending(uid_t allowed_uid,
                      const std::function<void(ForwardedLaunch)>& deliver) const;

 private:
  InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// The later launch's side: sends the launch to the instance listening in dir, retrying
// a starting instance's socket until timeout. The time-out bounds the waiting for the
// instance (connecting and sending); making the message comes before it.
Status forward_launch(const std::filesystem::path& dir, const ForwardedLaunch& launch,
                      std::chrono::milliseconds timeout);

}  // namespace quillora
