#pragma once
// Starting a child: program lookup, the child's environment, fork and exec on one
// long-lived spawning thread, and the table of live child groups. Internal to the
// process layer.
//
// Every fork happens on the same thread, which lives as long as the program: the kernel
// sends PR_SET_PDEATHSIG when the thread that forked the child ends, not the process, so
// a child started from a short-lived task thread would otherwise be killed when that
// task returned.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillora::process_detail {

struct SpawnPlan {
  std::string executable;             // the path given to execve
  std::vector<std::string> argv;      // argv[0] first
  std::vector<std::string> envp;      // "NAME=value"
  std::optional<std::string> working_dir;
  int child_fds[3] = {-1, -1, -1};    // become the child's descriptors 0, 1 and 2
  bool raise_open_file_limit = false; // soft RLIMIT_NOFILE up to the hard one
};

// The environment the child gets: this process's, without `unset` and the names of `set`,
// followed by `set`.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& set,
                                           const std::vector<std::string>& unset);

// The file execve should run: `program` itself when it holds a '/', else the first
// executable regular file of that name in `search_path` (the child's PATH; the system
// default when it has none). The error is the system's description.
Result<std::string> find_executable(const std::string& program, const std::optional<std::string>& search_path);

// Forks and executes the plan. The child leads its own process group and gets SIGKILL
// when this program ends; the group is in the live table until forget_child_group.
// Answers once exec has succeeded; the error is the system's description of why the
// working folder could not be entered or the program could not be run.
Result<pid_t> spawn_child(const SpawnPlan& plan);

// Takes a group out of the live table (before its leader is reaped).
void forget_child_group(pid_t pgid);

// SIGKILL to every group in the live table.
void kill_live_child_groups();

// SIGPIPE is ignored once for the whole process, so a write to a closed pipe fails
// with EPIPE instead of ending the program.
void ignore_sigpipe_once();

}  // namespace quillora::process_detail
