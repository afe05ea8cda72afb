// install_runtime_in_staging with the fake uv: the archives unpacked, both uv runs, the
// reported steps and the marker files.
#include <gtest/gtest.h>

#include "dependencies/dubbing_runtime.h"
#include "download.h"
#include "runtime_env.h"

namespace quillora::testing {
namespace {

struct Report {
  std::string status;
  // Kept as owned strings, because the callback receives string_views, which don't own their text,
  // and the reports are compared only after the install has returned.
  std::string message;
  std::uint32_t step;
  bool operator==(const Report&) const = default;
};

class InstallRuntime : public ::testing::Test {
 protected:
  // Writes the three archives to disk and creates the work and staging folders, so the install
  // finds its input in place. With python_program false, only the Python archive differs: it lacks
  // bin/python3.11. The returned paths point into folder_, so they are valid only while the
  // fixture lives.
  RuntimeInstallPaths paths(RuntimeVariant variant, bool python_program = true) {
    RuntimeInstallPaths paths;
    paths.python_archive = folder_.python_archive(python_program);
    paths.uv_archive = folder_.uv_archive();
    paths.chatterbox_archive = folder_.chatterbox_archive();
    paths.work_dir = folder_.root() / "temp/dubbing-runtime-work";
    paths.staging_dir = folder_.root() / "binaries/dubbing-runtime.new";
    paths.variant = variant;
    paths.chatterbox_commit = kTestCommit;
    fs::create_directories(paths.work_dir);
    fs::create_directories(paths.staging_dir);
    return paths;
  }

  OutcomeStatus install(const RuntimeInstallPaths& paths) {
    return install_runtime_in_staging(paths, make_cancel_token(),
                                      [this](std::string_view status, std::string_view message, std::uint32_t step) {
                                        reports_.push_back({std::string(status), std::string(message), step});
                                      });
  }

  // A new fixture object is made for each test, so the fakes' log and the reports start out empty
  // and the counts below cover one install only.
  RuntimeFolder folder_;
  std::vector<Report> reports_;
};

TEST_F(InstallRuntime, BuildsTheRuntimeInTheStagingFolder) {
  // Makes each fake uv run print two lines, the first on stdout and the second on stderr, which
  // the uv.log check below relies on.
  folder_.scenario("lines=2");
  RuntimeInstallPaths cuda = paths(RuntimeVariant::Cuda);
  auto installed = install(cuda);
  ASSERT_TRUE(installed) << installed.error().sentence;

  fs::path python = cuda.staging_dir / "python/bin/python3.11";
  EXPECT_TRUE(fs::is_regular_file(python));
  EXPECT_FALSE(fs::exists(cuda.staging_dir / "python/bin/python3"));  // a link is never made
  EXPECT_TRUE(fs::is_regular_file(cuda.work_dir / "uv"));
  // The uv archive holds uvx beside uv, so this shows that just the one program is taken out of
  // it.
  EXPECT_FALSE(fs::exists(cuda.work_dir / "uvx"));
  // In the zip this file lies under a top folder named after the commit. Finding it directly in
  // chatterbox-src shows that the top folder was dropped.
  EXPECT_TRUE(fs::is_regular_file(cuda.work_dir / "chatterbox-src/pyproject.toml"));
  EXPECT_EQ(read_file(cuda.work_dir / "requirements.txt"), std::string(runtime_requirements(RuntimeVariant::Cuda)));
  EXPECT_EQ(read_file(cuda.staging_dir / "version.txt"),
            "Dubbing runtime (Python 3.11.18, torch 2.6.0 cuda, Chatterbox, Demucs) 2026.10.30");
  EXPECT_EQ(read_file(cuda.staging_dir / "variant.txt"), "cuda");

  // Asks for "start" entries, the default event, so each uv process counts once. They come in log
  // order: runs[0] is the package install and runs[1] is Chatterbox.
  auto runs = folder_.runs("uv");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["args"], Json(uv_pip_args(python, cuda.work_dir / "requirements.txt", RuntimeVariant::Cuda)));
  EXPECT_EQ(runs[1]["args"], Json(uv_chatterbox_args(python, cuda.work_dir / "chatterbox-src")));
  for (const Json& run : runs) {
    // A process reports its working folder with symbolic links resolved, so the expected path is
    // made canonical too. Otherwise a temporary folder reached through a link would fail the
    // comparison.
    EXPECT_EQ(fs::path(run["cwd"].get<std::string>()), fs::canonical(cuda.work_dir));
    EXPECT_EQ(run["env"]["UV_CACHE_DIR"], (cuda.work_dir / "uv-cache").string());
  }
  // Two runs with two lines each would leave four lines if the log were appended to. Two lines
  // mean that the second run starts the file again.
  EXPECT_EQ(read_file(cuda.work_dir / "uv.log"), "line 1 on stdout\nline 2 on stderr\n");  // the last run's

  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[0], (Report{"extracting", "Unpacking Python...", 4}));
  // The message ends in a count of seconds, so this exact match and the total of three reports
  // need the fake uv to finish before a later count is reported.
  EXPECT_EQ(reports_[1],
            (Report{"installing", "Installing the Python packages (about 2.7 GB to download, several minutes) - 0 s", 6}));
  EXPECT_EQ(reports_[2], (Report{"installing", "Installing Chatterbox...", 58}));
}

TEST_F(InstallRuntime, APythonArchiveWithoutItsProgramStopsBeforeUvIsUnpacked) {
  // This archive still unpacks without error, as it holds os.py and the python3 link. What stops
  // the install is the look for the program afterwards, before uv is unpacked into the work
  // folder.
  RuntimeInstallPaths cpu = paths(RuntimeVariant::Cpu, false);
  auto installed = install(cpu);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().sentence, "The Python download did not contain python.exe, so the current install was kept.");
  EXPECT_FALSE(fs::exists(cpu.work_dir / "uv"));
  EXPECT_TRUE(folder_.runs("uv").empty());
  EXPECT_FALSE(fs::exists(cpu.staging_dir / "version.txt"));
}

TEST_F(InstallRuntime, AFailedPackageRunWritesNoMarkers) {
  folder_.scenario("lines=1,exit=1");
  RuntimeInstallPaths cpu = paths(RuntimeVariant::Cpu);
  auto installed = install(cpu);
  ASSERT_FALSE(installed);
  // The failed run's output follows the sentence after a line break. With lines=1 that is the
  // single stdout line.
  EXPECT_EQ(installed.error().sentence, "Installing the Python packages failed.\nline 1 on stdout");
  EXPECT_EQ(folder_.runs("uv").size(), 1u);  // Chatterbox is not installed after it
  // Without version.txt and variant.txt, read_runtime_markers does not take a folder for a current
  // runtime, so a half-filled staging folder can't pass as finished.
  EXPECT_FALSE(fs::exists(cpu.staging_dir / "version.txt"));
  EXPECT_FALSE(fs::exists(cpu.staging_dir / "variant.txt"));
}

TEST_F(InstallRuntime, ACancelBeforeUnpackingEndsAsCancelled) {
  RuntimeInstallPaths cpu = paths(RuntimeVariant::Cpu);
  CancelToken cancel = make_cancel_token();
  // The token is woken before the install is called, so the result doesn't depend on timing. The
  // error has to say that it is a cancel, which sets it apart from a failed install.
  cancel->wake();
  auto installed = install_runtime_in_staging(cpu, cancel, {});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().cancelled());
  EXPECT_TRUE(folder_.runs("uv").empty());
}

}  // namespace
}  // namespace quillora::testing
