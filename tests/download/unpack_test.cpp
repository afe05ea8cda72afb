/*
 * Builds small archives in a temporary folder, unpacks them and compares the files that appear,
 * their bytes and their permissions with what was expected. Zip, 7z and program unpackers answer a
 * status whose error is a plain string. extract_tar_download instead answers the number of files
 * written or an error with a sentence and a cancelled() mark, and takes a rule that maps each
 * member name to an output name or skips it. Much of the work is about failure: names and links
 * that lead out of the destination, full disks, cancels and damaged input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/process.h"
#include "download.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {
namespace fs = std::filesystem;
using testing::ArchiveKind;
using testing::ArchiveMember;
using testing::file_member;
using testing::folder_member;
using testing::symlink_member;
using testing::TempDir;
using testing::tree_of;

// Asks for exactly 0755, so a file that only its owner may run does not count. A path that cannot
// be read gives false.
bool is_program(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) == 0755;
}

// ---- safe_archive_path ------------------------------------------------------------

struct PathCase {
  const char* label;
  std::string name;
  std::optional<std::string> inside;  // the relative output, or none when refused
};

class SafeArchivePath : public ::testing::TestWithParam<PathCase> {};

// Works on names alone: the destination is a made-up path that no test creates.
TEST_P(SafeArchivePath, KeepsEveryOutputInsideTheDestination) {
  const auto& c = GetParam();
  fs::path destination = "/staging/tool.new";
  auto result = safe_archive_path(destination, c.name);
  if (c.inside) {
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->generic_string(), (destination / *c.inside).generic_string());
  } else {
    // The streamed text is evaluated only when the check fails, that is when result holds a path,
    // so the dereference is not reached for a refused name.
    EXPECT_FALSE(result.has_value()) << c.name << " -> " << result->string();
  }
}

// A ".." part is refused outright and not resolved, so "a/../b.txt" fails although it would end up
// inside. Only a part that is exactly ".." counts, which keeps "a..b" and "..c" as ordinary names.
// A drive letter is refused in a later part as well, and a name of which nothing remains once the
// dots are dropped, like "././.", is refused too.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeArchivePath,
    ::testing::Values(PathCase{"plain", "a/b.txt", "a/b.txt"},
                      PathCase{"dot_parts_dropped", "./a/./b.txt", "a/b.txt"},
                      PathCase{"backslash_separates", "a\\b.txt", "a/b.txt"},
                      PathCase{"empty_parts_dropped", "a//b.txt", "a/b.txt"},
                      PathCase{"parent_part", "../x.exe", std::nullopt},
                      PathCase{"parent_part_deeper", "a/../../x.exe", std::nullopt},
                      PathCase{"parent_part_backslash", "a\\..\\..\\x.exe", std::nullopt},
                      PathCase{"harmless_looking_parent", "a/../b.txt", std::nullopt},
                      PathCase{"absolute", "/etc/passwd", std::nullopt},
                      PathCase{"absolute_backslash", "\\Windows\\x.dll", std::nullopt},
                      PathCase{"unc_share", "\\\\server\\share\\x", std::nullopt},
                      PathCase{"drive_letter", "C:/x", std::nullopt},
                      PathCase{"drive_relative", "C:x", std::nullopt},
                      PathCase{"drive_in_middle", "sub/C:x", std::nullopt},
                      PathCase{"empty", "", std::nullopt},
                      PathCase{"only_dots", "././.", std::nullopt},
                      PathCase{"dots_in_names_are_names", "a..b/..c", "a..b/..c"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- zip prefix walk ------------------------------------------------------------

struct PrefixCase {
  const char* label;
  std::string member;
  std::optional<std::string> written;  // relative output, or none when the member is refused
};

class ZipPrefix : public ::testing::TestWithParam<PrefixCase> {};

// The check has to run on what is left after the prefix is cut off: "p//abs.txt" looks relative as
// stored, but without "p/" it becomes "/abs.txt". The error still quotes the full stored name.
TEST_P(ZipPrefix, StripsThePrefixAndRefusesNamesThatLeave) {
  const auto& c = GetParam();
  TempDir dir;
  fs::path archive = dir / "a.zip";
  fs::path destination = dir / "staging";
  testing::write_archive(archive, ArchiveKind::Zip, {file_member(c.member, "data")});
  auto result = extract_zip_prefix(archive, destination, "p/", true);
  if (c.written) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(tree_of(destination), std::vector<std::string>{*c.written});
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Archive entry \"" + c.member + "\" would be written outside the target directory");
    // Looks at the whole temporary folder and not just at staging, so a file written beside it
    // would show up as well.
    EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{"a.zip"});
  }
}

INSTANTIATE_TEST_SUITE_P(Members, ZipPrefix,
                         ::testing::Values(PrefixCase{"climbs_out", "p/../x.exe", std::nullopt},
                                           PrefixCase{"absolute_after_prefix", "p//abs.txt", std::nullopt},
                                           PrefixCase{"drive_after_prefix", "p/C:/x", std::nullopt},
                                           PrefixCase{"drive_in_subfolder", "p/sub/C:x", std::nullopt},
                                           PrefixCase{"dot_parts", "p/./a/./b.txt", "a/b.txt"},
                                           PrefixCase{"backslash", "p/a\\b.txt", "a/b.txt"},
                                           PrefixCase{"subfolders_kept", "p/src/x.py", "src/x.py"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The last member is named exactly like the prefix, so cutting the prefix off leaves an empty
// name. That must be passed over; it may not fail the archive the way an empty name fails in
// safe_archive_path.
TEST(ZipPrefix, SkipsMembersOutsideThePrefix) {
  TempDir dir;
  testing::write_archive(dir / "c.zip", ArchiveKind::Zip,
                         {folder_member("chatterbox-abc/"), file_member("chatterbox-abc/src/x.py", "print(1)"),
                          file_member("other/y.py", "y"), file_member("chatterbox-abc/", "")});
  ASSERT_TRUE(extract_zip_prefix(dir / "c.zip", dir / "out", "chatterbox-abc/", true));
  EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"src/x.py"});
  EXPECT_EQ(testing::read_file(dir / "out/src/x.py"), "print(1)");
}

// The metadata sits at the top, in its own folder and inside Release, and none of it may count as
// a file found.
TEST(ZipWalk, MacOsMetadataAloneIsNoMatch) {
  TempDir dir;
  testing::write_archive(dir / "m.zip", ArchiveKind::Zip,
                         {folder_member("__MACOSX/"), file_member("__MACOSX/._whisper-cli.exe", "x"),
                          file_member(".DS_Store", "x"), file_member("Release/.DS_Store", "x")});
  auto whisper = extract_whisper_archive(dir / "m.zip", dir / "w");
  ASSERT_FALSE(whisper.has_value());
  EXPECT_EQ(whisper.error(), "No matching files found in the archive");
  // An empty prefix would take any name, so an empty output shows that the zip walk itself drops
  // the metadata. The final false lets an archive without a match succeed.
  EXPECT_TRUE(extract_zip_prefix(dir / "m.zip", dir / "z", "", false).has_value());
  EXPECT_TRUE(tree_of(dir / "z").empty());
}

TEST(ZipWalk, UnreadableArchiveAnswersTheReadersText) {
  TempDir dir;
  testing::write_file(dir / "broken.zip", "this is not a zip file at all");
  auto result = extract_ffmpeg_archive(dir / "broken.zip", dir / "out");
  ASSERT_FALSE(result.has_value());
  // The words for a damaged file come from the archive reader, so only their presence is checked.
  // For a missing file the system's own text is expected.
  EXPECT_FALSE(result.error().empty());
  auto missing = extract_ffmpeg_archive(dir / "missing.zip", dir / "out");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// An archive whose members inflate to far more than the archive itself (here 80 MiB of zeros
// in well under 1 MiB) is stopped before it fills the disk, on the zip and the tar roads alike,
// and the member written so far is removed.
TEST(UnpackLimit, AMemberThatInflatesFarPastTheArchivesSizeIsStoppedAndRemoved) {
  TempDir dir;
  const std::string zeros(80u << 20, '\0');
  testing::write_archive(dir / "bomb.zip", ArchiveKind::Zip, {file_member("big.bin", zeros)});
  testing::write_archive(dir / "bomb.tar.gz", ArchiveKind::TarGz, {file_member("big.bin", zeros)});
  // Guards the test's own setup: if the zip were not much smaller than its 83,886,080 bytes of
  // content, the limit would not be what stops it.
  ASSERT_LT(fs::file_size(dir / "bomb.zip"), 1u << 20);
  const std::string sentence =
      "Could not unpack \"big.bin\": it unpacks to far more data than the archive holds, so the archive is "
      "damaged or not what it claims to be";

  auto zip = extract_zip_prefix(dir / "bomb.zip", dir / "zip", "", true);
  ASSERT_FALSE(zip.has_value());
  EXPECT_EQ(zip.error(), sentence);
  EXPECT_FALSE(fs::exists(dir / "zip/big.bin"));

  // An empty prefix makes the flat rule take members at the top level, so big.bin is chosen and
  // the limit, not the rule, has to stop it.
  auto tar = extract_tar_download(dir / "bomb.tar.gz", dir / "tar", nullptr, Decompressor::Gzip, flat_files_rule(""));
  ASSERT_FALSE(tar.has_value());
  EXPECT_EQ(tar.error().sentence, sentence);
  EXPECT_FALSE(fs::exists(dir / "tar/big.bin"));
}

// ---- program unpackers ----------------------------------------------------------

TEST(FfmpegArchive, WritesTheThreeProgramsFlatAndRunnable) {
  TempDir dir;
  const std::string script = "#!/bin/sh\necho unpacked-ffmpeg\n";
  testing::write_archive(dir / "f.zip", ArchiveKind::Zip,
                         {file_member("ffmpeg-7.1-essentials_build/bin/ffmpeg.exe", script),
                          file_member("ffmpeg-7.1-essentials_build/bin/ffprobe.exe", "p"),
                          file_member("ffmpeg-7.1-essentials_build/bin/ffplay.exe", "q"),
                          file_member("ffmpeg-7.1-essentials_build/bin/FFMPEG.EXE", "upper"),
                          file_member("ffmpeg-7.1-essentials_build/bin/ffmpeg.exe.sig", "sig"),
                          file_member("ffmpeg-7.1-essentials_build/README.txt", "r")});
  ASSERT_TRUE(extract_ffmpeg_archive(dir / "f.zip", dir / "out"));
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"ffmpeg.exe", "ffplay.exe", "ffprobe.exe"}));
  EXPECT_TRUE(is_program(dir / "out/ffmpeg.exe"));

  // Running the file proves more than its mode bits: the bytes have to be complete as well. The
  // kernel goes by the "#!" line, so the .exe ending does not matter.
  ProcessSpec spec;
  spec.program = dir / "out/ffmpeg.exe";
  spec.capture_stdout = true;
  auto run = run_process(spec);
  ASSERT_TRUE(run.succeeded()) << run.start_error;
  EXPECT_EQ(run.stdout_text, "unpacked-ffmpeg\n");
}

// The same call accepts a tar.xz, where the programs have no .exe ending. ffplay has a wanted name
// but is stored as a symlink, so it is left out and the unpacking still succeeds.
TEST(FfmpegArchive, TakesTheLinuxBuildFromATarXz) {
  TempDir dir;
  testing::write_archive(dir / "f.tar.xz", ArchiveKind::TarXz,
                         {folder_member("ffmpeg-master-latest-linux64-gpl/"),
                          file_member("ffmpeg-master-latest-linux64-gpl/bin/ffmpeg", "#!/bin/sh\n", 0755),
                          file_member("ffmpeg-master-latest-linux64-gpl/bin/ffprobe", "#!/bin/sh\n", 0755),
                          symlink_member("ffmpeg-master-latest-linux64-gpl/bin/ffplay", "/bin/sh"),
                          file_member("ffmpeg-master-latest-linux64-gpl/doc/ffmpeg.html", "doc")});
  ASSERT_TRUE(extract_ffmpeg_archive(dir / "f.tar.xz", dir / "out"));
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"ffmpeg", "ffprobe"}));
  EXPECT_TRUE(is_program(dir / "out/ffprobe"));
}

TEST(WhisperArchive, ProgramBecomesMainAndLibrariesLandFlat) {
  TempDir dir;
  testing::write_archive(dir / "w.zip", ArchiveKind::Zip,
                         {file_member("Release/whisper-cli.exe", "cli"), file_member("Release/ggml.dll", "dll"),
                          file_member("Release/README.txt", "readme"), file_member("lib/libwhisper.so", "so")});
  ASSERT_TRUE(extract_whisper_archive(dir / "w.zip", dir / "out"));
  // whisper-cli.exe is renamed to main.exe, the libraries from Release and lib end up side by
  // side, and the readme is passed over.
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"ggml.dll", "libwhisper.so", "main.exe"}));
  EXPECT_EQ(testing::read_file(dir / "out/main.exe"), "cli");
  EXPECT_TRUE(is_program(dir / "out/main.exe"));
  // Both members are stored with the same default mode, so the difference between program and
  // library is made by the unpacker and not read from the archive.
  EXPECT_FALSE(is_program(dir / "out/ggml.dll"));
}

// The zip keeps the program at its top level, so neither "uvx.exe" nor "sub/uv.exe" may be taken
// for it. If the nested one were accepted, its "no" could replace the right bytes.
TEST(UvArchive, TakesTheProgramByItsExactName) {
  TempDir dir;
  testing::write_archive(dir / "uv.zip", ArchiveKind::Zip,
                         {file_member("uv.exe", "uv"), file_member("uvx.exe", "uvx"), file_member("sub/uv.exe", "no")});
  ASSERT_TRUE(extract_uv_program(dir / "uv.zip", dir / "out", true));
  EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"uv.exe"});
  EXPECT_EQ(testing::read_file(dir / "out/uv.exe"), "uv");
  EXPECT_TRUE(is_program(dir / "out/uv.exe"));

  // With the last argument true, an archive without the program is an error instead of an empty
  // result.
  testing::write_archive(dir / "none.zip", ArchiveKind::Zip, {file_member("uvx.exe", "uvx")});
  auto required = extract_uv_program(dir / "none.zip", dir / "out2", true);
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(required.error(), "No matching files found in the archive");
}

// Here the program lies one folder down, unlike in the zip, and lands without that folder. Its
// neighbour uvx must again be left behind.
TEST(UvArchive, TakesTheLinuxBuildFromItsTopFolder) {
  TempDir dir;
  testing::write_archive(dir / "uv.tar.gz", ArchiveKind::TarGz,
                         {file_member("uv-x86_64-unknown-linux-gnu/uv", "#!/bin/sh\n", 0755),
                          file_member("uv-x86_64-unknown-linux-gnu/uvx", "#!/bin/sh\n", 0755)});
  ASSERT_TRUE(extract_uv_program(dir / "uv.tar.gz", dir / "out", true));
  EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"uv"});
  EXPECT_TRUE(is_program(dir / "out/uv"));
}

// ---- hostile archives: nothing outside the destination ----------------------------

struct HostileCase {
  const char* label;
  ArchiveKind kind;
  std::vector<ArchiveMember> members;
  std::string sentence;  // the refusal; empty when the member is only skipped
};

class HostileArchive : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Every unpacker that reads this kind of archive, run into dir/stage.
  static Status unpack(ArchiveKind kind, const fs::path& archive, const fs::path& destination) {
    // The default branch reads gzip only, so a tar case added to this suite has to be
    // ArchiveKind::TarGz.
    switch (kind) {
      case ArchiveKind::Zip: return extract_zip_prefix(archive, destination, "", false);
      case ArchiveKind::SevenZip: return extract_7z_archive(archive, destination);
      default: {
        // The rule passes each name on unchanged, so a refusal has to come from the unpacker and
        // cannot be the work of the rule.
        auto count = extract_tar_download(archive, destination, nullptr, Decompressor::Gzip,
                                          [](std::string_view name) { return std::optional<std::string>(name); });
        if (!count) return fail(count.error().sentence);
        return ok();
      }
    }
  }
};

TEST_P(HostileArchive, WritesNothingOutsideTheDestination) {
  const auto& c = GetParam();
  TempDir dir;
  // Lies beside the stage folder, so "../outside/evil.txt" seen from stage points right into it.
  // The folder exists beforehand, so an escaping write would succeed and be noticed rather than
  // fail for want of a folder.
  fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::path archive = dir / "hostile.bin";
  // The parameter is const and shared with the test framework, so the names are filled in on a
  // copy.
  std::vector<ArchiveMember> members = c.members;
  for (auto& member : members) {
    // Absolute names point into this test's own folder.
    if (member.name.starts_with("{outside}")) member.name = outside.string() + member.name.substr(9);
    if (member.link_target == "{outside}") member.link_target = outside.string();
  }
  testing::write_archive(archive, c.kind, members);

  auto result = unpack(c.kind, archive, dir / "stage");
  // An empty sentence means that the archive unpacks without an error although it holds a link;
  // the checks after this block then show that the link had no effect.
  if (c.sentence.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    std::string expected = c.sentence;
    if (auto at = expected.find("{outside}"); at != std::string::npos) expected.replace(at, 9, outside.string());
    EXPECT_EQ(result.error(), expected);
  }
  // front() on an empty list would be undefined, but the message is built only when the list has
  // entries.
  EXPECT_TRUE(tree_of(outside).empty()) << "wrote " << tree_of(outside).front();
  // Catches a name that climbs one level further than the cases intend, out of the temporary
  // folder altogether.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt"));
  // A link left in the stage folder would be followed by a later write, so none may remain even
  // when the unpacking succeeded.
  for (const auto& entry : tree_of(dir / "stage")) {
    EXPECT_FALSE(fs::is_symlink(dir / "stage" / entry)) << entry;
  }
}

// Shared by the zip and 7z cases; the tar unpacker words its refusal differently.
const std::string kZipOutside = " would be written outside the target directory";

// The deep traversal goes down two folders and up three: two steps return to stage and the third
// leaves it. In the link cases a link named "link" comes first and a file below that name second,
// so creating the link would send the file outside. The tar refusals quote the name as stored,
// including a leading "./" and backslashes. The hard link is built field by field, with its target
// fourth and its mode last.
INSTANTIATE_TEST_SUITE_P(
    Members, HostileArchive,
    ::testing::Values(
        HostileCase{"zip_traversal", ArchiveKind::Zip, {file_member("../outside/evil.txt", "x")},
                    "Archive entry \"../outside/evil.txt\"" + kZipOutside},
        HostileCase{"zip_deep_traversal", ArchiveKind::Zip, {file_member("a/b/../../../outside/evil.txt", "x")},
                    "Archive entry \"a/b/../../../outside/evil.txt\"" + kZipOutside},
        HostileCase{"zip_absolute", ArchiveKind::Zip, {file_member("{outside}/evil.txt", "x")},
                    "Archive entry \"{outside}/evil.txt\"" + kZipOutside},
        HostileCase{"zip_drive_letter", ArchiveKind::Zip, {file_member("C:/outside/evil.txt", "x")},
                    "Archive entry \"C:/outside/evil.txt\"" + kZipOutside},
        HostileCase{"zip_backslash_traversal", ArchiveKind::Zip, {file_member("..\\outside\\evil.txt", "x")},
                    // The zip reader gives names with "/" for "\\".
                    "Archive entry \"../outside/evil.txt\"" + kZipOutside},
        HostileCase{"zip_symlink_then_write_through_it",
                    ArchiveKind::Zip,
                    {symlink_member("link", "{outside}"), file_member("link/evil.txt", "x")},
                    ""},
        HostileCase{"tar_traversal", ArchiveKind::TarGz, {file_member("./../outside/evil.txt", "x")},
                    "Refusing to unpack \"./../outside/evil.txt\""},
        HostileCase{"tar_absolute", ArchiveKind::TarGz, {file_member("{outside}/evil.txt", "x")},
                    "Refusing to unpack \"{outside}/evil.txt\""},
        HostileCase{"tar_drive_letter", ArchiveKind::TarGz, {file_member("C:\\outside\\evil.txt", "x")},
                    "Refusing to unpack \"C:\\outside\\evil.txt\""},
        HostileCase{"tar_symlink_then_write_through_it",
                    ArchiveKind::TarGz,
                    {symlink_member("link", "{outside}"), file_member("link/evil.txt", "x")},
                    ""},
        HostileCase{"tar_hardlink_to_outside",
                    ArchiveKind::TarGz,
                    {ArchiveMember{"hard", "", ArchiveMember::Kind::Hardlink, "{outside}", 0644}},
                    ""},
        HostileCase{"sevenzip_traversal", ArchiveKind::SevenZip, {file_member("../outside/evil.txt", "x")},
                    "Archive entry \"../outside/evil.txt\"" + kZipOutside},
        HostileCase{"sevenzip_symlink_then_write_through_it",
                    ArchiveKind::SevenZip,
                    {symlink_member("link", "{outside}"), file_member("link/evil.txt", "x")},
                    ""}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- tar downloads --------------------------------------------------------------

TEST(TarDownload, PythonRuntimeLandsUnderPythonAndLinksAreSkipped) {
  TempDir dir;
  testing::write_archive(dir / "p.tar.gz", ArchiveKind::TarGz,
                         {folder_member("./python/"), file_member("./python/python.exe", "py", 0755),
                          file_member("./python/Lib/os.py", "os"), symlink_member("./python/bin/python3", "python"),
                          file_member("other/readme", "r"), file_member("python", "short name")});
  auto count = extract_tar_download(dir / "p.tar.gz", dir / "stage", nullptr, Decompressor::Gzip,
                                    python_runtime_rule());
  ASSERT_TRUE(count.has_value()) << count.error().sentence;
  // Counts the files written: python.exe and os.py. The folder entry, the link and the two members
  // that the rule turns down are not included.
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(tree_of(dir / "stage"), (std::vector<std::string>{"python/Lib/os.py", "python/python.exe"}));
  EXPECT_TRUE(is_program(dir / "stage/python/python.exe"));
  EXPECT_FALSE(is_program(dir / "stage/python/Lib/os.py"));
}

// What follows the prefix may not contain another slash, so "sub/deeper" is skipped rather than
// flattened to "deeper". The library lies under a different prefix and is skipped too.
TEST(TarDownload, FlatRuleTakesOnlyTheFilesDirectlyUnderThePrefix) {
  TempDir dir;
  const std::string prefix = "sherpa-onnx-v2.0.0-linux-x64-shared/bin/";
  testing::write_archive(dir / "s.tar.bz2", ArchiveKind::TarBz2,
                         {file_member(prefix + "sherpa-onnx-vad-with-offline-asr", "asr", 0755),
                          file_member(prefix + "sub/deeper", "no"),
                          file_member("sherpa-onnx-v2.0.0-linux-x64-shared/lib/libonnxruntime.so", "lib")});
  auto count =
      extract_tar_download(dir / "s.tar.bz2", dir / "stage", nullptr, Decompressor::Bzip2, flat_files_rule(prefix));
  ASSERT_TRUE(count.has_value()) << count.error().sentence;
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(tree_of(dir / "stage"), std::vector<std::string>{"sherpa-onnx-vad-with-offline-asr"});
  EXPECT_TRUE(is_program(dir / "stage/sherpa-onnx-vad-with-offline-asr"));
}

TEST(TarDownload, PrefixedRuleMapsMembersToTheirOwnNames) {
  TempDir dir;
  testing::write_archive(dir / "m.tar.bz2", ArchiveKind::TarBz2,
                         {file_member("top/model.onnx", "m"), file_member("top/LICENSE", "l"), file_member("top/x", "x")});
  // prefixed_rule cuts "top/" off and passes the rest to the lambda. The answer is the path below
  // the destination and may name a folder that the archive does not have; nullopt skips the
  // member, as happens to "top/x".
  auto rule = prefixed_rule("top/", [](std::string_view rest) -> std::optional<std::string> {
    if (rest == "model.onnx") return "model/segmentation.onnx";
    if (rest == "LICENSE") return "model/segmentation-LICENSE.txt";
    return std::nullopt;
  });
  auto count = extract_tar_download(dir / "m.tar.bz2", dir / "stage", nullptr, Decompressor::Bzip2, rule);
  ASSERT_TRUE(count.has_value()) << count.error().sentence;
  // The licence comes first because "-" sorts before "." in ASCII.
  EXPECT_EQ(tree_of(dir / "stage"),
            (std::vector<std::string>{"model/segmentation-LICENSE.txt", "model/segmentation.onnx"}));
}

TEST(TarDownload, CancelledBeforeAMemberWritesNothing) {
  TempDir dir;
  testing::write_archive(dir / "p.tar.gz", ArchiveKind::TarGz, {file_member("python/python.exe", "py")});
  CancelToken cancel = make_cancel_token();
  // The token is awake before the call, so the unpacker has to look at it before it creates the
  // first file. Tests that pass nullptr run without a way to cancel.
  cancel->wake();
  auto count = extract_tar_download(dir / "p.tar.gz", dir / "stage", cancel, Decompressor::Gzip, python_runtime_rule());
  ASSERT_FALSE(count.has_value());
  EXPECT_TRUE(count.error().cancelled());
  EXPECT_TRUE(tree_of(dir / "stage").empty());
}

// Differs from the test above in when the token wakes: the walk has already asked the rule about
// the member. A check made only between members would copy all 3,145,728 bytes of big.bin before
// it noticed.
TEST(TarDownload, CancelDuringAMemberStopsBeforeItsNextChunk) {
  TempDir dir;
  testing::write_archive(dir / "p.tar.gz", ArchiveKind::TarGz,
                         {file_member("python/big.bin", std::string(3 * 1024 * 1024, 'b')),
                          file_member("python/after.txt", "never")});
  CancelToken cancel = make_cancel_token();
  // The flag goes up once the member is chosen, so the copy loop is the first to see it.
  TarMemberRule rule = [&](std::string_view name) -> std::optional<std::string> {
    cancel->wake();
    return std::string(name);
  };
  auto count = extract_tar_download(dir / "p.tar.gz", dir / "stage", cancel, Decompressor::Gzip, rule);
  ASSERT_FALSE(count.has_value());
  EXPECT_TRUE(count.error().cancelled());
  // The member begun is removed again and the next one never started.
  EXPECT_TRUE(tree_of(dir / "stage").empty());
}

struct BrokenTarCase {
  const char* label;
  // Ignored when bytes is filled, as the test then writes those bytes as they are.
  ArchiveKind written;
  std::string bytes;  // used when not empty instead of an archive
  // The compression that the unpacker is told to expect, which need not be the one the archive was
  // written with.
  Decompressor expected;
};

class BrokenTar : public ::testing::TestWithParam<BrokenTarCase> {};

TEST_P(BrokenTar, IsNotAValidArchive) {
  const auto& c = GetParam();
  TempDir dir;
  if (c.bytes.empty()) {
    testing::write_archive(dir / "a", c.written, {file_member("python/python.exe", "py")});
  } else {
    testing::write_file(dir / "a", c.bytes);
  }
  // The decompressor is binding and not a hint: an intact gzip archive read as bzip2 has to fail
  // rather than be recognised by its content.
  auto count = extract_tar_download(dir / "a", dir / "stage", nullptr, c.expected, python_runtime_rule());
  ASSERT_FALSE(count.has_value());
  // Only the beginning is fixed; what follows the colon depends on what was wrong with the input.
  EXPECT_TRUE(count.error().sentence.starts_with("The download is not a valid archive: ")) << count.error().sentence;
  EXPECT_TRUE(tree_of(dir / "stage").empty());
}

INSTANTIATE_TEST_SUITE_P(Archives, BrokenTar,
                         ::testing::Values(BrokenTarCase{"random_bytes", ArchiveKind::Tar,
                                                         std::string(4096, 'z'), Decompressor::Gzip},
                                           BrokenTarCase{"gzip_given_to_bzip2", ArchiveKind::TarGz, "",
                                                         Decompressor::Bzip2},
                                           BrokenTarCase{"zip_given_to_tar", ArchiveKind::Zip, "", Decompressor::Gzip}),
                         [](const auto& info) { return std::string(info.param.label); });

// Half of the compressed bytes are kept, so the file starts as a proper gzip stream and the
// failure comes only while it is being read. The test asks for an error with some text and leaves
// the wording open.
TEST(TarDownload, TruncatedArchiveStopsWithTheArchiveSentence) {
  TempDir dir;
  testing::write_archive(dir / "full.tar.gz", ArchiveKind::TarGz,
                         {file_member("python/a", std::string(300'000, 'a')), file_member("python/b", "b")});
  std::string bytes = testing::read_file(dir / "full.tar.gz");
  testing::write_file(dir / "cut.tar.gz", bytes.substr(0, bytes.size() / 2));
  auto count = extract_tar_download(dir / "cut.tar.gz", dir / "stage", nullptr, Decompressor::Gzip, python_runtime_rule());
  ASSERT_FALSE(count.has_value());
  EXPECT_FALSE(count.error().sentence.empty());
}

// ---- free-space wording ------------------------------------------------------------

struct SpaceCase {
  const char* label;
  // An errno value; the test looks up the system's text for it and passes both on.
  int error;
  std::string expected;
};

class NotEnoughSpace : public ::testing::TestWithParam<SpaceCase> {};

// Two errors, a full disk and a used-up quota, share one sentence that names no member, because
// the remedy is the same whichever file was being written. Other errors keep the member's name and
// the system's text.
TEST_P(NotEnoughSpace, WordsAFullDiskPlainly) {
  const auto& c = GetParam();
  EXPECT_EQ(not_enough_space_message("python/python.exe", c.error, std::system_category().message(c.error)),
            c.expected);
}

// Also the sentence expected further down, when a writer runs out of space in the middle of an
// unpacking.
const std::string kFull =
    "There is not enough free disk space to unpack this download. Free some space and try again.";

INSTANTIATE_TEST_SUITE_P(
    Errors, NotEnoughSpace,
    ::testing::Values(SpaceCase{"disk_full", ENOSPC, kFull}, SpaceCase{"quota_full", EDQUOT, kFull},
                      SpaceCase{"access_denied", EACCES, "Could not unpack \"python/python.exe\": Permission denied"},
                      SpaceCase{"directory_not_empty_is_not_disk_full", ENOTEMPTY,
                                "Could not unpack \"python/python.exe\": Directory not empty"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- a member that fails, and links that were already in the destination -----------

// A writer that takes `allowed` bytes and then fails every write as a full disk does.
ChunkWriter disk_full_after(std::size_t allowed) {
  // The lambda is not mutable, so it can change the budget only through a pointer; sharing it also
  // makes copies of the writer count down the same number.
  auto left = std::make_shared<std::size_t>(allowed);
  return [left](int fd, std::string_view chunk) -> std::error_code {
    // A chunk larger than the remaining budget is refused whole, before any of it reaches the
    // file.
    if (chunk.size() > *left) return {ENOSPC, std::system_category()};
    *left -= chunk.size();
    return write_whole_chunk(fd, chunk);
  };
}

// The zip and tar roads into one destination, members named as they are stored.
class UnpackOverExisting : public ::testing::TestWithParam<ArchiveKind> {
 protected:
  Status unpack(const std::vector<ArchiveMember>& members, const ChunkWriter& writer = write_whole_chunk) {
    fs::path archive = dir_ / "download";
    testing::write_archive(archive, GetParam(), members);
    if (GetParam() == ArchiveKind::Zip) return extract_zip_prefix(archive, stage(), "", true, writer);
    // The tar side uses the Python rule, which takes only what lies under "python/", while the zip
    // side takes names as they are. Members in these tests therefore start with "python/", or the
    // two formats would not give the same result.
    auto count = extract_tar_download(archive, stage(), nullptr, Decompressor::Gzip, python_runtime_rule(), writer);
    if (!count) return fail(count.error().sentence);
    return ok();
  }
  // The two formats refuse a name with different sentences; this picks the one that fits the
  // current parameter.
  std::string refusal(const std::string& name) const {
    if (GetParam() == ArchiveKind::Zip) return "Archive entry \"" + name + "\"" + " would be written outside the target directory";
    return "Refusing to unpack \"" + name + "\"";
  }
  fs::path stage() const { return dir_ / "stage"; }
  fs::path outside() const { return dir_ / "outside"; }
  // Runs before each test. The file x in the outside folder is the witness: if its bytes change,
  // something was written through a link.
  void SetUp() override {
    fs::create_directories(stage() / "python");
    fs::create_directories(outside());
    testing::write_file(outside() / "x", "outside bytes");
  }
  // The framework creates a new fixture object for each test, so no test sees the files of
  // another.
  TempDir dir_;
};

// The budget is 1,048,576 bytes. The 5 bytes of python/a fit, but the 3,145,728 bytes of python/x
// cannot, whatever the chunk size. The earlier x must survive, which rules out truncating it and
// writing in place: the new bytes may take over the name only once they are complete.
TEST_P(UnpackOverExisting, AFullDiskKeepsTheEarlierFileAndSaysSo) {
  testing::write_file(stage() / "python/x", "earlier bytes");
  auto result = unpack({file_member("python/a", "new a"), file_member("python/x", std::string(3u << 20, 'n'))},
                       disk_full_after(1u << 20));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kFull);
  EXPECT_EQ(testing::read_file(stage() / "python/x"), "earlier bytes");
  // The member written before the failure stays; nothing else (no temporary file) is left.
  EXPECT_EQ(tree_of(stage()), (std::vector<std::string>{"python/a", "python/x"}));
}

TEST_P(UnpackOverExisting, ALinkedFolderOnTheWayIsRefusedAndNothingOutsideIsTouched) {
  // SetUp left this folder empty, so a plain remove is enough to free the name for the link.
  fs::remove(stage() / "python");
  fs::create_directory_symlink(outside(), stage() / "python");
  // The writer accepts no bytes at all. If the link were noticed only during the copy, the
  // full-disk sentence would come back, so the expected refusal proves that the folder is checked
  // before anything is written.
  auto result = unpack({file_member("python/x", "archive bytes"), file_member("python/new", "new")},
                       disk_full_after(0));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), refusal("python/x"));
  EXPECT_EQ(tree_of(outside()), std::vector<std::string>{"x"});
  EXPECT_EQ(testing::read_file(outside() / "x"), "outside bytes");
  EXPECT_TRUE(fs::is_symlink(stage() / "python"));
}

// A link in the last part of the path is treated differently from a linked folder on the way: the
// link itself is exchanged for a regular file and its target stays as it was. Opening the name for
// writing would have followed the link and changed the outside file.
TEST_P(UnpackOverExisting, ALinkAtTheMembersNameIsReplacedNotWrittenThrough) {
  fs::create_symlink(outside() / "x", stage() / "python/x");
  ASSERT_TRUE(unpack({file_member("python/x", "archive bytes")}));
  EXPECT_FALSE(fs::is_symlink(stage() / "python/x"));
  EXPECT_EQ(testing::read_file(stage() / "python/x"), "archive bytes");
  EXPECT_EQ(testing::read_file(outside() / "x"), "outside bytes");
}

// A folder cannot be exchanged for a file without losing what is in it, so the member fails and
// inner stays. The listing also shows that no temporary file is left behind.
TEST_P(UnpackOverExisting, AFolderAtTheMembersNameIsKeptAndTheMemberRefused) {
  testing::write_file(stage() / "python/x/inner", "inner bytes");
  auto result = unpack({file_member("python/x", "archive bytes")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Could not unpack \"python/x\": Is a directory");
  EXPECT_EQ(tree_of(stage()), std::vector<std::string>{"python/x/inner"});
}

// Any kind other than Zip is named "tar" and unpacked as a gzip tar. A third kind would need its
// own name here, since googletest does not accept duplicate test names.
INSTANTIATE_TEST_SUITE_P(Formats, UnpackOverExisting, ::testing::Values(ArchiveKind::Zip, ArchiveKind::TarGz),
                         [](const auto& info) { return info.param == ArchiveKind::Zip ? "zip" : "tar"; });

struct NonAsciiCase {
  const char* label;
  ArchiveKind kind;
};

class NonAsciiNames : public ::testing::TestWithParam<NonAsciiCase> {};

// A C or C++ program starts in the "C" locale and this test does not change it. Converting names
// through that locale could lose the non-ASCII letters, so the file has to be found under exactly
// the stored bytes.
TEST_P(NonAsciiNames, AreNotLostInTheCLocale) {
  TempDir dir;
  // The literal is split after \xa9 because a hex escape takes in all hex digits that follow; the
  // "e" of "es" would otherwise become part of it. The bytes are UTF-8 for one accented letter and
  // one Chinese character.
  const std::string name = "python/Lib/donn\xc3\xa9" "es/\xe6\x96\x87.txt";
  testing::write_archive(dir / "a", GetParam().kind, {file_member(name, "utf8")});
  if (GetParam().kind == ArchiveKind::Zip) {
    ASSERT_TRUE(extract_zip_prefix(dir / "a", dir / "stage", "", true));
  } else {
    auto count = extract_tar_download(dir / "a", dir / "stage", nullptr, Decompressor::Gzip, python_runtime_rule());
    ASSERT_TRUE(count.has_value()) << count.error().sentence;
  }
  EXPECT_EQ(testing::read_file(dir / "stage" / name), "utf8");
}

INSTANTIATE_TEST_SUITE_P(Formats, NonAsciiNames,
                         ::testing::Values(NonAsciiCase{"zip", ArchiveKind::Zip}, NonAsciiCase{"tar", ArchiveKind::TarGz}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- single named file and 7z ------------------------------------------------------

TEST(NamedFile, FindsTheMemberInZipAndGzipTar) {
  TempDir dir;
  testing::write_archive(dir / "a.zip", ArchiveKind::Zip,
                         {file_member("./docs/ffsubsync.exe", "docs"), file_member("./ffsubsync.exe", "zip-program")});
  testing::write_archive(dir / "a.tar.gz", ArchiveKind::TarGz, {file_member("./ffsubsync.exe", "tar-program")});
  // The second argument is the download's published name and decides how the file is read. The
  // last one is the path of the output file itself, not of a folder to put it in.
  ASSERT_TRUE(extract_named_file(dir / "a.zip", "windows-x86_64.zip", "ffsubsync.exe", dir / "zip-out"));
  EXPECT_EQ(testing::read_file(dir / "zip-out"), "zip-program");
  EXPECT_TRUE(is_program(dir / "zip-out"));
  ASSERT_TRUE(extract_named_file(dir / "a.tar.gz", "release.tar.gz", "ffsubsync.exe", dir / "tar-out"));
  EXPECT_EQ(testing::read_file(dir / "tar-out"), "tar-program");
}

struct NamedFailureCase {
  const char* label;
  std::string archive_name;
  std::string wanted;
  std::string expected;
};

class NamedFileFailure : public ::testing::TestWithParam<NamedFailureCase> {};

// The archive on disk is the same valid zip each time and its own name has no ending, so the first
// two failures can come only from the archive name passed in.
TEST_P(NamedFileFailure, AnswersItsSentence) {
  const auto& c = GetParam();
  TempDir dir;
  testing::write_archive(dir / "a", ArchiveKind::Zip, {file_member("ffsubsync.exe", "x")});
  auto result = extract_named_file(dir / "a", c.archive_name, c.wanted, dir / "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.expected);
  // A failed search must not leave an empty or partial output file behind.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Endings are compared with their case, so "x.ZIP" is rejected even though the content is a zip.
// In the last case the type is accepted and the search itself comes up empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedFileFailure,
    ::testing::Values(NamedFailureCase{"bzip2_tar_unsupported", "x.tar.bz2", "ffsubsync.exe",
                                       "Unsupported archive type: x.tar.bz2"},
                      NamedFailureCase{"extension_is_case_sensitive", "x.ZIP", "ffsubsync.exe",
                                       "Unsupported archive type: x.ZIP"},
                      NamedFailureCase{"wanted_missing", "x.zip", "ffs.exe",
                                       "\"ffs.exe\" was not found in the downloaded archive"}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike the program unpackers above, this one keeps the folders of the archive. tree_of lists
// files only, so the two folder members do not appear as entries of their own.
TEST(SevenZip, KeepsTheFolderStructure) {
  TempDir dir;
  testing::write_archive(dir / "m.7z", ArchiveKind::SevenZip,
                         {folder_member("mkvtoolnix/"), folder_member("mkvtoolnix/doc/"),
                          file_member("mkvtoolnix/mkvextract.exe", "mkv", 0755),
                          file_member("mkvtoolnix/doc/README", "readme")});
  ASSERT_TRUE(extract_7z_archive(dir / "m.7z", dir / "out"));
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"mkvtoolnix/doc/README", "mkvtoolnix/mkvextract.exe"}));
  EXPECT_EQ(testing::read_file(dir / "out/mkvtoolnix/mkvextract.exe"), "mkv");
}

}  // namespace
}  // namespace quillora
