/*
 * Finds how fast this process may read from the disk under an open file. The file's device number
 * leads through sysfs to the whole disk, and the process's group paths lead to the folders whose
 * limit files are parsed for that disk. The folders' limits are folded into one result that starts
 * at 0, no limit. A file that cannot be opened or a value that does not parse also counts as 0, so
 * failures end in "no limit" and not in an error.
 */
#include "mkv_cues/read_limits.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text.h"

namespace quillora::mkv {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file cannot be opened, which the parsers take as no lines.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The lines of `text` whose first word is `disk`, each without it.
template <class Visit>
void for_disk_lines(std::string_view text, std::string_view disk, Visit visit) {
  for (std::string_view line : split_trimmed(text, '\n')) {
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.substr(0, space) == disk) visit(trim(line.substr(space + 1)));
  }
}

// The tighter of two limits, 0 being none.
std::uint64_t tighter(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// Each limit is compared on its own, so the result can mix two groups: {100, 20} and {50, 0} give
// {50, 20}.
ReadLimits tighter(const ReadLimits& a, const ReadLimits& b) {
  return {tighter(a.bytes_per_second, b.bytes_per_second), tighter(a.reads_per_second, b.reads_per_second)};
}

// `mount`/`group` and every folder above it up to `mount`, each given to `visit`.
template <class Visit>
void for_group_and_ancestors(const fs::path& mount, const std::string& group, Visit visit) {
  // The leading slash has to go: joining an absolute path to `mount` would replace the mount.
  fs::path relative = fs::path(group).relative_path();
  while (true) {
    visit(mount / relative);
    // Checked after the visit so that the mount itself is visited too: "/a/b" gives mount/a/b,
    // mount/a, then the mount.
    if (relative.empty()) break;
    relative = relative.parent_path();
  }
}

}  // namespace

std::optional<std::string> group_of(std::string_view proc_cgroup, std::string_view controller) {
  for (std::string_view line : split_trimmed(proc_cgroup, '\n')) {
    std::size_t first = line.find(':');
    // Only the first two colons split the line, so a path may hold colons: "4:cpu,blkio:/a:b"
    // gives the controllers "cpu,blkio" and the path "/a:b".
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    bool match = controller.empty() ? controllers.empty() : false;
    for (std::string_view name : split_trimmed(controllers, ','))
      if (!controller.empty() && name == controller) match = true;
    if (match) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

std::uint64_t v1_limit_for(std::string_view file_text, std::string_view disk) {
  std::uint64_t limit = 0;
  // If the disk has several lines, the last one counts.
  for_disk_lines(file_text, disk, [&](std::string_view value) { limit = parse_integer<std::uint64_t>(value).value_or(0); });
  return limit;
}

ReadLimits v2_limits_for(std::string_view file_text, std::string_view disk) {
  ReadLimits limits;
  // "8:0 rbps=1048576 wbps=max riops=max" gives {1048576, 0} for disk "8:0"; keys other than rbps
  // and riops are passed over.
  for_disk_lines(file_text, disk, [&](std::string_view settings) {
    for (std::string_view setting : split_trimmed(settings, ' ')) {
      std::size_t equals = setting.find('=');
      if (equals == std::string_view::npos) continue;
      std::uint64_t value = parse_integer<std::uint64_t>(setting.substr(equals + 1)).value_or(0);  // "max": none
      if (setting.substr(0, equals) == "rbps") limits.bytes_per_second = value;
      if (setting.substr(0, equals) == "riops") limits.reads_per_second = value;
    }
  });
  return limits;
}

ReadLimits limits_in_groups(const GroupMounts& mounts, std::string_view proc_cgroup, std::string_view disk) {
  ReadLimits limits;
  if (auto group = group_of(proc_cgroup, "blkio")) {
    for_group_and_ancestors(mounts.blkio, *group, [&](const fs::path& folder) {
      limits = tighter(limits, {v1_limit_for(file_text(folder / "blkio.throttle.read_bps_device"), disk),
                                v1_limit_for(file_text(folder / "blkio.throttle.read_iops_device"), disk)});
    });
  }
  if (auto group = group_of(proc_cgroup, "")) {
    for_group_and_ancestors(mounts.unified, *group, [&](const fs::path& folder) {
      limits = tighter(limits, v2_limits_for(file_text(folder / "io.max"), disk));
    });
  }
  return limits;
}

std::optional<std::string> disk_of(const ReadHandle& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::nullopt;
  std::error_code error;
  // The entry is a symlink, resolved here because the parent folder taken below must be the real
  // device's.
  fs::path device = fs::canonical(fmt::format("/sys/dev/block/{}:{}", major(info.st_dev), minor(info.st_dev)), error);
  if (error) return std::nullopt;
  // A partition's folder lies inside its disk's: 8:1 at .../sda/sda1 moves up to .../sda, whose
  // "dev" file reads 8:0.
  if (fs::exists(device / "partition", error)) device = device.parent_path();
  std::string numbers(trim(file_text(device / "dev")));
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

ReadLimits read_limits_for(const ReadHandle& file) {
  auto disk = disk_of(file);
  if (!disk) return {};
  return limits_in_groups(GroupMounts{}, file_text("/proc/self/cgroup"), *disk);
}

}  // namespace quillora::mkv
