// The pack writer's ZIP64 records, reached with small limits instead of 4 GiB.
#include <gtest/gtest.h>

#include <string>

#include "download.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "voice_library/zip_writer.h"

namespace quillora {
namespace {

using testing::TempDir;
using testing::system_program_output;

struct Limits {
  const char* what;
  ZipLimits limits;
};

TEST(ZipWriter, ArchivesPastTheClassicLimitsAreReadableByUnzipAndOurReader) {
  const std::string manifest(5000, '{');
  const std::string big(3000, 's');
  // The limits are lowered so that small archives cross them. With a value limit of 1000, the
  // 3000-byte stored sample is too large, and the entry after it starts beyond 1000. With an entry
  // limit of 2, the third entry is one too many. The first row keeps the defaults for comparison.
  const Limits cases[] = {
      {"classic", ZipLimits{}},
      {"large sizes and offsets", ZipLimits{.max_classic_value = 1000}},
      {"many entries", ZipLimits{.max_classic_entries = 2}},
      {"both", ZipLimits{.max_classic_value = 10, .max_classic_entries = 1}},
  };
  for (const Limits& c : cases) {
    TempDir dir;
    const auto path = dir / "p.zip";
    auto writer = ZipWriter::create(path, c.limits);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->add("manifest.json", manifest, ZipMethod::Deflate));
    ASSERT_TRUE(writer->add("samples/a.wav", big, ZipMethod::Stored));
    ASSERT_TRUE(writer->add("samples/b.wav", "small", ZipMethod::Stored));
    // The archive has to be finished before anything opens it, since readers find the entries
    // through the directory at its end.
    ASSERT_TRUE(writer->finish());

    // unzip is an independent reader: it tests every entry against its checksum, so an error
    // shared by our writer and reader would still show.
    auto tested = system_program_output("unzip", {"-t", path.string()});
    EXPECT_TRUE(tested) << c.what << ": " << tested.error();
    auto members = ZipMembers::open(path);
    ASSERT_TRUE(members) << c.what << ": " << members.error().text;
    EXPECT_EQ(members->read("manifest.json", 10'000), manifest) << c.what;
    EXPECT_EQ(members->read("samples/a.wav", 10'000), big) << c.what;
    EXPECT_EQ(members->read("samples/b.wav", 10'000), std::string("small")) << c.what;
    // One byte less than the entry's 3000, so the read must fail instead of returning a part.
    auto bounded = members->read("samples/a.wav", 2999);
    ASSERT_FALSE(bounded) << c.what;
    EXPECT_EQ(bounded.error().kind, ZipMemberFailure::Kind::TooLarge) << c.what;
    auto missing = members->read("samples/c.wav", 10'000);
    ASSERT_FALSE(missing) << c.what;
    EXPECT_EQ(missing.error().kind, ZipMemberFailure::Kind::Missing) << c.what;
  }
}

}  // namespace
}  // namespace quillora
