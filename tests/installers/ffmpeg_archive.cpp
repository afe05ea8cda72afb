/*
 * Lays out a release folder under the caller's work directory from the system's own ffmpeg and
 * ffprobe, packs it with tar, and hands back the archive's bytes with the digest of that same
 * file. A second function puts such a digest into a checksum list, where it is found by file name.
 */
#include "ffmpeg_archive.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "download.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

namespace fs = std::filesystem;

BuiltArchive build_ffmpeg_archive(const fs::path& work, bool with_ffprobe) {
  fs::path top = work / "ffmpeg-master-latest-linux64-gpl";
  fs::create_directories(top / "bin");
  fs::copy_file("/usr/bin/ffmpeg", top / "bin" / "ffmpeg", fs::copy_options::overwrite_existing);
  if (with_ffprobe) fs::copy_file("/usr/bin/ffprobe", top / "bin" / "ffprobe", fs::copy_options::overwrite_existing);
  write_file(top / "LICENSE.txt", "GPL");
  // The player goes along when an archive has it; any file stands in for it.
  write_file(top / "bin" / "ffplay", "#!/bin/sh\n");
  fs::path archive = work / "archive.tar.xz";
  ProcessSpec tar;
  tar.program = "/usr/bin/tar";
  // With -C the member names start at the release folder instead of carrying the work path.
  tar.args = {"-cJf", archive.string(), "-C", work.string(), "ffmpeg-master-latest-linux64-gpl"};
  tar.timeout = std::chrono::seconds(60);
  auto made = run_process(tar);
  EXPECT_TRUE(made.succeeded()) << made.stderr_tail_text();
  auto digest = sha256_file(archive);
  EXPECT_TRUE(digest.has_value());
  return {read_file(archive), digest.value_or("")};
}

std::string checksum_list(const std::string& file_name, const std::string& sha256) {
  // Another file's entry comes first, so a reader has to match the name.
  return std::string(64, '0') + "  ffmpeg-master-latest-win64-gpl.zip\n" + sha256 + "  " + file_name + "\n";
}

}  // namespace quillora::testing
