#pragma once
// The read limits a block I/O group puts on the process: reads per second and bytes per
// second from the file's disk. Where they are set, they are what a read costs, and the read
// plan weighs its reads by them (read_plan.h).
//
// Groups are looked up in /proc/self/cgroup: the cgroup v1 "blkio" hierarchy
// (blkio.throttle.read_bps_device and blkio.throttle.read_iops_device, lines "MAJ:MIN
// VALUE") and the cgroup v2 one (io.max, lines "MAJ:MIN rbps=N wbps=N riops=N wiops=N", "max"
// for none). A group's ancestors limit it too, so the tightest limit on the way up counts.
// Rules name whole disks, never partitions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mkv_cues/ebml.h"

namespace quillora::mkv {

// 0 where nothing limits.
struct ReadLimits {
  std::uint64_t bytes_per_second = 0;
  std::uint64_t reads_per_second = 0;
  bool operator==(const ReadLimits&) const = default;
};

// Where the group hierarchies are mounted (tests give their own folders).
struct GroupMounts {
  std::filesystem::path blkio = "/sys/fs/cgroup/blkio";  // cgroup v1
  std::filesystem::path unified = "/sys/fs/cgroup";      // cgroup v2
};

// The group path of `controller` in /proc/self/cgroup text ("ID:CONTROLLERS:PATH" lines);
// an empty controller asks for the v2 line ("0::PATH").
std::optional<std::string> group_of(std::string_view proc_cgroup, std::string_view controller);

// The value a v1 throttle file sets for `disk`; 0 when it sets none.
std::uint64_t v1_limit_for(std::string_view file_text, std::string_view disk);

// The read limits an io.max file sets for `disk`.
ReadLimits v2_limits_for(std::string_view file_text, std::string_view disk);

// The limits on reads from `disk` ("MAJ:MIN") for a process in the groups `proc_cgroup` names.
ReadLimits limits_in_groups(const GroupMounts& mounts, std::string_view proc_cgroup, std::string_view disk);

// The whole disk ("MAJ:MIN") that holds an open file; none for files not on a block device.
std::optional<std::string> disk_of(const ReadHandle& file);

// The limits on this process's reads of `file`.
ReadLimits read_limits_for(const ReadHandle& file);

}  // namespace quillora::mkv
