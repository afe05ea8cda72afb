// The read limits of block I/O groups: the process's groups, the v1 and v2 rule files, and
// the tightest limit of a group and its ancestors.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "mkv_cues/read_limits.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Works from plain text up to folders: literal strings go through group_of, v1_limit_for and
// v2_limits_for first, then limits_in_groups runs over a made-up mount tree in a temporary folder,
// so those results don't depend on the machine's own groups. Only the DiskOf test looks at the
// real system, through /sys/dev/block. In the expected ReadLimits the first number is bytes per
// second and the second reads per second, and 0 means no limit.
constexpr const char* kProcCgroup =
    "12:cpu,cpuacct:/jobs\n"
    "7:blkio:/quillora-bench-41\n"
    "1:name=systemd:/\n"
    "0::/user.slice/run-1.scope\n";

// An empty controller asks for the unified line, the one with nothing between its colons; nullopt
// means that no line matches.
struct GroupCase {
  const char* name;
  const char* text;
  const char* controller;
  std::optional<std::string> group;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupOf : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupOf, FindsTheControllersLine) {
  EXPECT_EQ(group_of(GetParam().text, GetParam().controller), GetParam().group);
}

// A controller must equal a whole entry of the comma-separated list: "cpuacct" matches in
// "cpu,cpuacct", but "systemd" does not match "name=systemd". A line without colons gives no
// group.
INSTANTIATE_TEST_SUITE_P(
    Lines, GroupOf,
    ::testing::Values(GroupCase{"Blkio", kProcCgroup, "blkio", "/quillora-bench-41"},
                      GroupCase{"OneOfSeveralControllers", kProcCgroup, "cpuacct", "/jobs"},
                      GroupCase{"Unified", kProcCgroup, "", "/user.slice/run-1.scope"},
                      GroupCase{"NoSuchController", kProcCgroup, "io", std::nullopt},
                      GroupCase{"NamedHierarchyIsNoController", "1:name=systemd:/\n", "systemd", std::nullopt},
                      GroupCase{"UnifiedOnlyWhenTheListIsEmpty", "7:blkio:/a\n", "", std::nullopt},
                      GroupCase{"BrokenLine", "7-blkio-/a\n", "blkio", std::nullopt}));

TEST(RuleFiles, V1NamesTheDiskBeforeItsValue) {
  constexpr const char* text = "8:0 5000\n252:0 150000000\n";
  EXPECT_EQ(v1_limit_for(text, "252:0"), 150'000'000u);
  EXPECT_EQ(v1_limit_for(text, "8:0"), 5'000u);
  EXPECT_EQ(v1_limit_for(text, "252:16"), 0u);  // not this disk's rule
  EXPECT_EQ(v1_limit_for("", "252:0"), 0u);
}

TEST(RuleFiles, V2ReadsTheReadSettingsAndMaxAsNone) {
  EXPECT_EQ(v2_limits_for("252:0 rbps=150000000 wbps=max riops=150 wiops=max\n", "252:0"), (ReadLimits{150'000'000, 150}));
  // The write limit of 1000 must not stand in for the read limit that is max, so bytes stay 0.
  EXPECT_EQ(v2_limits_for("252:0 rbps=max wbps=1000 riops=40 wiops=max\n", "252:0"), (ReadLimits{0, 40}));
  EXPECT_EQ(v2_limits_for("8:0 rbps=1 wbps=max riops=1 wiops=max\n", "252:0"), ReadLimits{});
}

class Groups : public ::testing::Test {
 protected:
  // Only the folders are made here; each test writes the rule files it needs, so a file not
  // written is absent.
  Groups() {
    fs::create_directories(dir_ / "blkio" / "outer" / "inner");
    fs::create_directories(dir_ / "unified" / "user.slice");
    mounts_ = {dir_ / "blkio", dir_ / "unified"};
  }
  void write(const fs::path& folder, const char* name, const std::string& text) {
    testing::write_file(folder / name, text);
  }

  TempDir dir_;
  GroupMounts mounts_;
};

TEST_F(Groups, TheTightestLimitOnTheWayUpCounts) {
  write(dir_ / "blkio" / "outer" / "inner", "blkio.throttle.read_bps_device", "252:0 150000000\n");
  write(dir_ / "blkio" / "outer", "blkio.throttle.read_bps_device", "252:0 300000000\n");
  write(dir_ / "blkio" / "outer", "blkio.throttle.read_iops_device", "252:0 150\n");
  write(dir_ / "blkio", "blkio.throttle.read_iops_device", "252:0 900\n");
  // Each field takes its own minimum, whatever level it comes from: bytes are min(150000000,
  // 300000000) from inner, reads min(150, 900) from outer.
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/outer/inner\n", "252:0"), (ReadLimits{150'000'000, 150}));
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/outer/inner\n", "8:0"), ReadLimits{});  // another disk
  // The mount's top folder counts as a group too, and has only a reads rule.
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/\n", "252:0"), (ReadLimits{0, 900}));
}

TEST_F(Groups, UnifiedGroupsLimitToo) {
  write(dir_ / "unified" / "user.slice", "io.max", "252:0 rbps=max wbps=max riops=200 wiops=max\n");
  write(dir_ / "blkio", "blkio.throttle.read_bps_device", "252:0 150000000\n");
  // Bytes come from the v1 tree and reads from the unified one, joined in one result.
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/\n0::/user.slice\n", "252:0"), (ReadLimits{150'000'000, 200}));
}

TEST_F(Groups, MissingGroupsAndFilesLimitNothing) {
  // Here the folders exist without rule files; in the next check the folder itself is missing.
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/outer/inner\n0::/user.slice\n", "252:0"), ReadLimits{});
  EXPECT_EQ(limits_in_groups(mounts_, "7:blkio:/gone\n", "252:0"), ReadLimits{});
  EXPECT_EQ(limits_in_groups(mounts_, "", "252:0"), ReadLimits{});
}

TEST(DiskOf, AFileOnDiskHasAWholeDisk) {
  TempDir dir;
  testing::write_file(dir / "f", "x");
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());
  auto disk = disk_of(*file);
  if (!disk) GTEST_SKIP() << "the temporary folder is not on a block device";
  EXPECT_NE(disk->find(':'), std::string::npos) << *disk;
  // Sysfs has a "partition" file only in a partition's folder, so its absence shows that the
  // number is a whole disk's.
  EXPECT_FALSE(fs::exists(fs::path("/sys/dev/block") / *disk / "partition")) << *disk << " is a partition";
}

}  // namespace
}  // namespace quillora::mkv
