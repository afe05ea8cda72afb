#pragma once
// Looking at processes from a test: who is alive in a process group, the children of a
// process, waiting for a process to end, whether a group is gone. Live members leave
// zombies out: a grandchild orphaned by a group kill is reaped by PID 1 on its own
// schedule, which is no business of the code under test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillora::testing {

// A /proc file's text; empty when the process went away meanwhile.
inline std::string read_proc_file(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// One line of /proc/{pid}/stat, as far as the helpers below read it.
struct ProcStat {
  pid_t pid = 0;
  char state = 0;  // 'Z' and 'X': ended, not yet reaped
  long ppid = 0;
  long pgid = 0;
};

// Every process the system lists now.
inline std::vector<ProcStat> running_processes() {
  std::vector<ProcStat> processes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text = read_proc_file(entry.path() / "stat");
    // pid (comm) state ppid pgrp ...: the command may hold spaces and parentheses.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    ProcStat stat;
    stat.pid = static_cast<pid_t>(std::stol(name));
    fields >> stat.state >> stat.ppid >> stat.pgid;
    processes.push_back(stat);
  }
  return processes;
}

// Live (not zombie) processes whose process group is `pgid`.
inline int live_members_of_group(pid_t pgid) {
  int count = 0;
  for (const ProcStat& process : running_processes()) {
    if (process.pgid == pgid && process.state != 'Z' && process.state != 'X') ++count;
  }
  return count;
}

// The processes whose parent is `parent`, zombies included.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const ProcStat& process : running_processes()) {
    if (process.ppid == parent) children.push_back(process.pid);
  }
  return children;
}

// Waits up to `limit` for a live child of `parent` whose command name (/proc/{pid}/comm, the
// program's file name cut to 15 bytes) is `name`.
inline bool child_named_within(pid_t parent, const std::string& name, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const ProcStat& process : running_processes()) {
      if (process.ppid != parent || process.state == 'Z' || process.state == 'X') continue;
      std::string comm = read_proc_file("/proc/" + std::to_string(process.pid) + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm == name) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits up to `limit` for the group to reach `wanted` live members.
inline bool group_reaches(pid_t pgid, int wanted, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (live_members_of_group(pgid) == wanted) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True when the process ends (or has ended) within `limit`.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds limit) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(limit.count()));
  close(fd);
  return r > 0;
}

// The group is gone entirely: not even a zombie or an unreaped leader is left in it.
inline bool group_is_gone(pid_t pgid) { return kill(-pgid, 0) < 0 && errno == ESRCH; }

}  // namespace quillora::testing
