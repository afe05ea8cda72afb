// verify_dubbing_runtime with the fake Python: each way the check program can end.
#include <gtest/gtest.h>

#include "dependencies/dubbing_runtime.h"
#include "runtime_env.h"
#include "testsupport/child_watch.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// Ends in a line break because the program's last error lines follow it. When there is no output,
// the sentence is expected with the break still at its end.
constexpr const char* kPackages = "The dubbing runtime's Python packages did not load, so the current install was kept.\n";

struct CheckCase {
  const char* name;
  const char* scenario;
  // The text of variant.txt, or nullopt to leave the file out.
  std::optional<std::string> variant;
  std::string sentence;  // empty: the check passes
};

class VerifyDubbingRuntime : public ::testing::TestWithParam<CheckCase> {};

TEST_P(VerifyDubbingRuntime, JudgesTheCheckProgramsEnding) {
  RuntimeFolder folder;
  folder.scenario(GetParam().scenario);
  fs::path runtime = folder.runtime_with_fake_python("dubbing-runtime.new", GetParam().variant);
  // The 2 s limit keeps the "sleep=30" case short. The expected sentence is fixed text that speaks
  // of 10 minutes here too.
  Status checked = verify_dubbing_runtime(runtime, 2s);
  if (GetParam().sentence.empty()) {
    EXPECT_TRUE(checked) << checked.error();
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), GetParam().sentence);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, VerifyDubbingRuntime,
    ::testing::Values(
        CheckCase{"Loads", "exit=0", "cpu", ""},
        CheckCase{"CudaUnusable", "exit=3", "cuda",
                  "An NVIDIA graphics card was found, but CUDA cannot use it. Update the NVIDIA graphics driver (CUDA "
                  "12.4 needs version 551.61 or newer) and install again."},
        CheckCase{"NoWatermarker", "exit=4", "cpu",
                  "The dubbing runtime's watermarker did not load, so the current install was kept."},
        CheckCase{"ImportFailedKeepsTheLastFourLines", "exit=1,stderr-lines=6", "cpu",
                  std::string(kPackages) +
                      "import failure line 3\nimport failure line 4\nimport failure line 5\nimport failure line 6"},
        CheckCase{"ImportFailedWithoutOutput", "exit=1", "cpu", kPackages},
        CheckCase{"Crashed", "segv", "cpu",
                  "The downloaded Python runtime would not start, so the current install was kept."},
        CheckCase{"TooSlow", "sleep=30", "cpu",
                  "The dubbing runtime did not finish starting after 10 minutes, so the current install was kept."},
        CheckCase{"NoVariant", "exit=0", std::nullopt,
                  "The dubbing runtime was not completely installed, so the current install was kept."},
        CheckCase{"UnknownVariant", "exit=0", "gpu",
                  "The dubbing runtime was not completely installed, so the current install was kept."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyDubbingRuntimeRun, StartsThePythonOfTheFolderOnTheCheckProgram) {
  RuntimeFolder folder;
  // The line break checks that the variant is trimmed: the program must get "cuda" as its
  // argument, since it compares sys.argv[1] with exactly that.
  fs::path runtime = folder.runtime_with_fake_python("dubbing-runtime.new", "cuda\n");
  ASSERT_TRUE(verify_dubbing_runtime(runtime));
  auto runs = folder.runs("python");
  ASSERT_EQ(runs.size(), 1u);
  // With -c the program text itself is not counted as an argument, so the variant after it becomes
  // sys.argv[1]. The -I flag keeps the user's own site-packages out, so the imports can't be met
  // by packages from outside the runtime.
  EXPECT_EQ(runs[0]["args"], Json({"-I", "-X", "utf8", "-c", std::string(runtime_check_program()), "cuda"}));
  EXPECT_EQ(fs::path(runs[0]["cwd"].get<std::string>()), fs::canonical(runtime));
  // The fake Python logs these variables at the top level of its entry, whereas the fake uv puts
  // its own under "env".
  EXPECT_EQ(runs[0]["HF_HUB_OFFLINE"], "1");
  EXPECT_EQ(runs[0]["PYTHONIOENCODING"], "utf-8");
  // The five lines have 11, 40, 43, 16 and 78 characters with their line breaks, 188 in all. An
  // edit to the program has to change this number and the text below.
  EXPECT_EQ(runtime_check_program().size(), 188u);
  // The order decides which failure is reported: a failed import ends the program before either
  // exit call, and a missing watermarker gives 4 before CUDA is looked at.
  EXPECT_EQ(runtime_check_program(),
            "import sys\nimport torch, demucs, chatterbox, perth\nif perth.PerthImplicitWatermarker is None:\n"
            "    sys.exit(4)\nsys.exit(3 if sys.argv[1] == 'cuda' and not torch.cuda.is_available() else 0)\n");
}

TEST(VerifyDubbingRuntimeRun, APythonPastTheLimitIsKilled) {
  RuntimeFolder folder;
  folder.scenario("sleep=30");
  fs::path runtime = folder.runtime_with_fake_python("dubbing-runtime.new", "cpu");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(verify_dubbing_runtime(runtime, 300ms));
  // The bound lies well above the 300 ms limit, to allow for a slow machine, and well below the 30
  // s sleep, so waiting for the child to end by itself would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  auto runs = folder.runs("python");
  // Needs the fake to have logged its start within the 300 ms, as the process group's id is read
  // from that entry.
  ASSERT_EQ(runs.size(), 1u);
  // Looks at the whole process group, so a child that the Python left running would be noticed
  // too.
  EXPECT_TRUE(group_is_gone(runs[0]["pgid"].get<pid_t>()));
}

TEST(VerifyDubbingRuntimeRun, AMissingProgramWouldNotStart) {
  RuntimeFolder folder;
  // With a valid variant in place, the check gets as far as starting the program. The system's own
  // error text then appears in the sentence, unlike the "Crashed" case, where the program started
  // and died.
  write_file(folder.root() / "empty/variant.txt", "cpu");
  Status checked = verify_dubbing_runtime(folder.root() / "empty");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "The dubbing runtime would not start (No such file or directory), so the current install was kept.");
}

}  // namespace
}  // namespace quillora::testing
