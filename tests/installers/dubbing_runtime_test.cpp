// The dubbing runtime installer against the loopback server, on a voice model table of three
// small files, with the fake uv and Python inside archives the tests build: what is fetched,
// the events, what is claimed and stopped, and what is left on disk after every ending.
#include "dependencies/installers/dubbing_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "../download/archive_fixtures.h"
#include "program_installer_fixture.h"
#include "testsupport/cli_runner.h"
#include "testsupport/scoped_env.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// Names the top folder inside the Chatterbox zip and is also handed to the installer as the
// commit, so both have to come from this constant.
constexpr const char* kCommit = "89abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kSucceeded = "The dubbing runtime installed successfully";

// The three contents differ in size (3000, 15 and 7000 bytes) and in digest, so a file put in the
// wrong place would be noticed. The contents, their digests and the table are initialised in the
// order written here, and each needs the one before it.
const std::string kVe = std::string(3000, 'v');
const std::string kYaml = "models: [a, b]\n";
const std::string kWeights = std::string(7000, 'w');
const std::string kVeSha = sha256_of(kVe);
const std::string kYamlSha = sha256_of(kYaml);
const std::string kWeightsSha = sha256_of(kWeights);

// Tests refer to these rows by index: 0 is the voice encoder, 1 the yaml file, 2 the weights.
// model_bytes() follows the same order, so a new or moved row has to be matched there.
const std::vector<VoiceModelFile> kTable{
    {"chatterbox-mtl/ve.pt", kVeSha, kVe.size(), "chatterbox/resolve/r1"},
    {"demucs/htdemucs_ft.yaml", kYamlSha, kYaml.size(), "demucs/resolve/r2"},
    {"demucs/f7e0c4bc.safetensors", kWeightsSha, kWeights.size(), "demucs/resolve/r2"},
};

// The exact text a CPU build writes to version.txt. A runtime with this label and the "cpu"
// variant counts as current; any other is rebuilt.
const std::string kCurrentCpu = "Dubbing runtime (Python 3.11.18, torch 2.6.0 cpu, Chatterbox, Demucs) 2026.10.30";

fs::path fake(const std::string& name) { return fs::path(QUILLORA_BINARY_DIR) / "fakes" / name; }

// The archive is written to a temporary folder that goes away on return, so only its bytes come
// back.
std::string archive_bytes(ArchiveKind kind, const std::vector<ArchiveMember>& members) {
  TempDir dir;
  write_archive(dir / "a", kind, members);
  return read_file(dir / "a");
}

// Each test starts with working routes for the three archives and the three model files, then
// breaks or replaces the one it is about. What is already installed is set up by the place_
// helpers, and install() runs the real installer on it.
class DubbingRuntimeInstall : public ProgramInstallerTest {
 protected:
  void SetUp() override {
    ProgramInstallerTest::SetUp();
    // The fake programs run as child processes, so they are steered through the environment, which
    // they inherit. A test can set another scenario before it calls install().
    env_.set("QUILLORA_FAKE_LOG", (work_ / "fake.log").string());
    env_.set("QUILLORA_FAKE_SCENARIO", "lines=2");
    setup_.voice_models = kTable;
    setup_.model_hub = server.url("/hub");
    // A fixed "no" makes the CPU variant the expected one on any machine, with or without an
    // NVIDIA driver.
    setup_.cuda_probe = [](const char*) { return false; };
    setup_.check_limit = std::chrono::seconds(20);
    serve_archives();
    for (std::size_t i = 0; i < kTable.size(); ++i) serve_model(i, model_bytes(i));
  }

  // Returns a reference through an array of pointers, so no content is copied. The index must be a
  // row of kTable.
  static const std::string& model_bytes(std::size_t i) {
    static const std::string* bytes[] = {&kVe, &kYaml, &kWeights};
    return *bytes[i];
  }
  fs::path models() const { return app_data() / "models"; }
  fs::path runtime() const { return binaries("dubbing-runtime"); }

  // The address is built from the row's source and the bare file name, without the local folder.
  // Row 1, "demucs/htdemucs_ft.yaml", is served at "/hub/demucs/resolve/r2/htdemucs_ft.yaml".
  // Calling it again for a row lets a test serve other content.
  void serve_model(std::size_t i, const std::string& bytes) {
    const VoiceModelFile& row = kTable[i];
    std::string name = fs::path(row.path).filename().string();
    serve("/hub/" + std::string(row.source) + "/" + name, bytes);
  }
  void serve_archives() {
    // The fake Python sits at the path where place_runtime() also puts it, and has mode 0755
    // because it has to run after unpacking.
    std::string python = archive_bytes(
        ArchiveKind::TarGz, {file_member("python/bin/python3.11", read_file(fake("fake-python")), 0755),
                             file_member("python/lib/python3.11/os.py", "")});
    std::string uv = archive_bytes(ArchiveKind::TarGz,
                                   {file_member("uv-x86_64-unknown-linux-gnu/uv", read_file(fake("fake-uv")), 0755)});
    std::string chatterbox =
        archive_bytes(ArchiveKind::Zip, {file_member(std::string("chatterbox-") + kCommit + "/pyproject.toml", "")});
    // The digest is computed from the very bytes being served, so these downloads pass their check
    // unless a test puts another body on the route.
    auto archive = [&](const std::string& path, const std::string& bytes, const char* scratch, const char* label) {
      return RuntimeArchive{serve(path, bytes), ArchiveDigest{sha256_of(bytes), ""}, scratch, label};
    };
    // The scratch names start with "dubbing_", which is what expect_nothing_left() searches for,
    // and the labels are what byte_progress() matches in the messages.
    setup_.sources.python = archive("/py/cpython.tar.gz", python, "dubbing_python.tar.gz", "Python (about 49 MB)");
    setup_.sources.uv = archive("/uv/uv.tar.gz", uv, "dubbing_uv.tar.gz", "the package installer (about 15 MB)");
    setup_.sources.chatterbox =
        archive("/cb/chatterbox.zip", chatterbox, "dubbing_chatterbox.zip", "Chatterbox (about 1.5 MB)");
    setup_.sources.chatterbox_commit = kCommit;
  }

  // An installed runtime (the fake Python as its program) with its markers.
  void place_runtime(const std::string& version, const std::string& variant) {
    fs::path program = runtime() / "python/bin/python3.11";
    fs::create_directories(program.parent_path());
    // Overwriting lets a test place a runtime where one already stands; the added owner
    // permissions make the copy executable.
    fs::copy_file(fake("fake-python"), program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    // These two markers decide whether the runtime is current: the label must match the build, and
    // the variant the machine.
    write_file(runtime() / "version.txt", version);
    write_file(runtime() / "variant.txt", variant);
  }
  // The three files in place and recorded, except those in `skip`.
  void place_models(std::set<std::size_t> skip = {}) {
    VoiceModelRegistry record;
    for (std::size_t i = 0; i < kTable.size(); ++i) {
      // A skipped row is missing both on disk and in the record, as if it had never been
      // downloaded.
      if (skip.contains(i)) continue;
      write_file(models() / kTable[i].path, model_bytes(i));
      record[std::string(kTable[i].path)] = std::string(kTable[i].sha256);
    }
    // In a helper a failed ASSERT leaves only the helper; the test is marked as failed but goes
    // on.
    ASSERT_TRUE(save_voice_model_registry(models(), record));
  }
  // A stand-in engine in the dubbing slot. When the installer drops it, `engine_stopped_`
  // is set and the voice encoder file's content at that moment kept.
  void place_engine() {
    // The pointer is only an address to hold on to; no DubbingWorker exists behind it. Instead of
    // deleting anything, the custom deleter records the moment when the last reference is dropped.
    state.dubbing.engine =
        std::shared_ptr<DubbingWorker>(reinterpret_cast<DubbingWorker*>(&engine_storage_), [this](DubbingWorker*) {
          engine_stopped_ = true;
          // Reading the file at this moment shows the order of events: the old content means that
          // the engine went first and the file was replaced afterwards.
          ve_at_stop_ = read_file(models() / "chatterbox-mtl/ve.pt");
        });
  }
  // The deleter writes to members of this fixture, which are destroyed before the base class's
  // state. Dropping the engine here runs it while they still exist.
  void TearDown() override { state.dubbing.engine.reset(); }

  // Uses setup_ as it stands at the call, so changes to the setup, the routes or the disk must
  // come before it.
  Outcome<std::string> install() { return install_dubbing_runtime(state, host, setup_); }

  // Gives the paths in the order the server recorded them, so a comparison with a list checks both
  // which files were fetched and that nothing else was.
  std::vector<std::string> requested() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }
  // The byte-progress percentages of the download whose label opens with `label`.
  std::vector<int> byte_progress(const std::string& label) const {
    // Stage events have no "downloaded" field and are left out. The result is empty if the
    // download ended before a report was sent, and a loop over it then checks nothing.
    std::vector<int> seen;
    for (const Json& payload : progress("dubbing-runtime")) {
      if (payload.contains("downloaded") && payload.value("message", "").starts_with("Downloading " + label)) {
        seen.push_back(payload["percentage"].get<int>());
      }
    }
    return seen;
  }

  // Nothing of an install is left in "temp" or beside the runtime's folder.
  void expect_nothing_left() const {
    // With an error code a missing temp folder gives an empty loop instead of an exception, and a
    // folder that was never made counts as nothing left.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp_folder(), ec)) {
      std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("dubbing_")) << name;
      // The work folder needs its own check, as its name goes on with a hyphen where the prefix
      // above has an underscore.
      EXPECT_NE(name, "dubbing-runtime-work");
    }
    // The swap uses two siblings of the runtime's folder, ".new" and ".old"; neither may outlive
    // the install, however it ends.
    EXPECT_FALSE(fs::exists(binaries("dubbing-runtime.new")));
    EXPECT_FALSE(fs::exists(binaries("dubbing-runtime.old")));
  }

  DubbingRuntimeSetup setup_;
  ScopedEnv env_;
  int engine_storage_ = 0;  // the stand-in engine's address; the engine's record is the dubbing module's
  bool engine_stopped_ = false;
  std::string ve_at_stop_;
};

// Each range ends at the running byte total times the bar, divided by the sum of all sizes, and
// the next starts there. With 1000 bytes and a bar of 45: 100 * 45 / 1000 = 4, 400 * 45 / 1000 =
// 18, and the last ends at exactly 45. Rounding the running total, not each share, leaves no gaps.
TEST(VoiceModelRanges, ShareTheBarByBytesRoundingDown) {
  std::vector<VoiceModelFile> rows{{"a", "", 100, ""}, {"b", "", 300, ""}, {"c", "", 600, ""}};
  auto ranges = voice_model_ranges(rows, 45);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(std::make_pair(ranges[0].start, ranges[0].end), std::make_pair(0u, 4u));
  EXPECT_EQ(std::make_pair(ranges[1].start, ranges[1].end), std::make_pair(4u, 18u));
  EXPECT_EQ(std::make_pair(ranges[2].start, ranges[2].end), std::make_pair(18u, 45u));
  // Sizes that add up to zero must give an empty range, not a division by zero.
  std::vector<VoiceModelFile> empty{{"a", "", 0, ""}};
  EXPECT_EQ(voice_model_ranges(empty, 99)[0].end, 0u);
}

// The scale runs from 0 to 62 steps and fills what lies between the models' part and 95, rounding
// down: base + (95 - base) * step / 62. Step 4 gives 380 / 62 = 6 from base 0, and 45 + 200 / 62 =
// 48 from base 45.
TEST(RuntimeStepPercentage, MapsTheStepScaleIntoTheRuntimesPart) {
  EXPECT_EQ(runtime_step_percentage(0, 2), 3u);
  EXPECT_EQ(runtime_step_percentage(0, 3), 4u);
  EXPECT_EQ(runtime_step_percentage(0, 4), 6u);
  EXPECT_EQ(runtime_step_percentage(0, 60), 91u);
  EXPECT_EQ(runtime_step_percentage(45, 2), 46u);
  EXPECT_EQ(runtime_step_percentage(45, 4), 48u);
  EXPECT_EQ(runtime_step_percentage(45, 60), 93u);
  EXPECT_EQ(runtime_step_percentage(45, 62), 95u);
}

TEST_F(DubbingRuntimeInstall, EverythingCurrentSendsThreeEventsAndFetchesNothing) {
  place_runtime(kCurrentCpu, "cpu");
  place_models();
  place_engine();
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error().sentence;
  EXPECT_EQ(*answer, kSucceeded);
  EXPECT_EQ(stages("dubbing-runtime"),
            (std::vector<std::string>{"downloading 0: Checking the voice models already downloaded...",
                                      "downloading 0: Connecting to download the dubbing runtime...",
                                      "completed 100: The dubbing runtime installed successfully"}));
  // stages() leaves byte reports out, so the full count is checked as well: three events and no
  // hidden download.
  EXPECT_EQ(progress("dubbing-runtime").size(), 3u);
  EXPECT_TRUE(requested().empty());
  // With nothing to replace, an engine that is already loaded has to stay in its slot.
  EXPECT_FALSE(engine_stopped_);
  EXPECT_NE(state.dubbing.engine, nullptr);
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, AFileWhosePlaceIsEmptyGoesInWithoutClaimOrEngineStop) {
  place_runtime(kCurrentCpu, "cpu");
  place_models({1});
  place_engine();
  // Takes the place of the route from SetUp. The 15 bytes go out as two pieces with a pause, which
  // gives time for a byte report.
  server.route("/hub/demucs/resolve/r2/htdemucs_ft.yaml",
               FixtureResponse{.body = kYaml, .piece_size = 8, .piece_delay = std::chrono::milliseconds(150)});
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error().sentence;
  // The rows that are in place and recorded are not fetched again.
  EXPECT_EQ(requested(), std::vector<std::string>{"/hub/demucs/resolve/r2/htdemucs_ft.yaml"});
  EXPECT_EQ(stages("dubbing-runtime"),
            (std::vector<std::string>{"downloading 0: Checking the voice models already downloaded...",
                                      "downloading 0: Connecting to download the dubbing runtime...",
                                      "completed 100: The dubbing runtime installed successfully"}));
  // The label says 0 MB because the file is only 15 bytes long. With no runtime to build, the
  // models may use the bar up to 99, and 100 is kept for completion.
  for (int percentage : byte_progress("a voice model, htdemucs_ft.yaml (0 MB)")) {
    EXPECT_GE(percentage, 0);
    EXPECT_LE(percentage, 99);
  }
  // Makes sure that the loop above had something to check.
  EXPECT_FALSE(byte_progress("a voice model, htdemucs_ft.yaml").empty());
  EXPECT_EQ(read_file(models() / "demucs/htdemucs_ft.yaml"), kYaml);
  EXPECT_EQ(load_voice_model_registry(models()).at("demucs/htdemucs_ft.yaml"), kYamlSha);
  // Adding a file takes nothing away from a running engine, so unlike a replacement it goes in
  // without stopping it.
  EXPECT_FALSE(engine_stopped_);
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, AReplacementWaitsForTheClaimAndTheEngineStop) {
  place_runtime(kCurrentCpu, "cpu");
  place_models();
  // The record still holds the table's digest for this file, so only the size on disk, 5 bytes
  // where the table says 3000, shows that it has to be fetched again.
  write_file(models() / "chatterbox-mtl/ve.pt", "short");  // the wrong size
  place_engine();
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error().sentence;
  // The "extracting 99" stage appears because an existing file is replaced; the test above, which
  // fills an empty place, has no such stage.
  EXPECT_EQ(stages("dubbing-runtime"),
            (std::vector<std::string>{"downloading 0: Checking the voice models already downloaded...",
                                      "downloading 0: Connecting to download the dubbing runtime...",
                                      "extracting 99: Putting the new voice models in place...",
                                      "completed 100: The dubbing runtime installed successfully"}));
  EXPECT_TRUE(engine_stopped_);
  EXPECT_EQ(ve_at_stop_, "short");  // the engine stopped before the old file was replaced
  EXPECT_EQ(state.dubbing.engine, nullptr);
  EXPECT_EQ(read_file(models() / "chatterbox-mtl/ve.pt"), kVe);
  // The claim on the tool must be released at the end, or later jobs would find the runtime still
  // marked as updating.
  EXPECT_FALSE(state.tool_locks.tool_updating("dubbing-runtime"));
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, ARequestHoldingTheEngineRefusesAReplacement) {
  place_runtime(kCurrentCpu, "cpu");
  place_models();
  write_file(models() / "chatterbox-mtl/ve.pt", "short");
  // The mutex stands for a request that is using the engine. No engine is placed, so the lock
  // alone has to be enough for the refusal.
  std::unique_lock held(state.dubbing.engine_mutex);
  // The install runs on another thread because this one holds the mutex, and a thread must not try
  // to lock a standard mutex it already owns. get() waits for the answer while the lock is still
  // held.
  auto answer = std::async(std::launch::async, [&] { return install(); }).get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().sentence,
            "The dubbing runtime is in use. Try again when the current dubbing job has finished.");
  EXPECT_EQ(read_file(models() / "chatterbox-mtl/ve.pt"), "short");
  expect_nothing_left();
}

// An installed runtime that has to be rebuilt, whether a model file is missing too, and the stages
// expected in order. fetch_models also decides which part of the bar is left for the build.
struct RebuildCase {
  const char* name;
  const char* version;
  const char* variant;
  bool fetch_models;
  std::vector<std::string> stages;
};

class DubbingRuntimeRebuild : public DubbingRuntimeInstall, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(DubbingRuntimeRebuild, BuildsACpuRuntimeAndSwapsItIn) {
  const RebuildCase& c = GetParam();
  place_runtime(c.version, c.variant);
  // Row 0 is the missing file; the last checks of the test look for it.
  if (c.fetch_models) {
    place_models({0});
  } else {
    place_models();
  }
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error().sentence;
  EXPECT_EQ(stages("dubbing-runtime"), c.stages);
  EXPECT_EQ(read_file(runtime() / "variant.txt"), "cpu");
  EXPECT_EQ(read_file(runtime() / "version.txt"), kCurrentCpu);
  // The markers must also satisfy the installer's own reader, otherwise the next install would
  // build the runtime again.
  EXPECT_TRUE(read_runtime_markers(runtime(), RuntimeVariant::Cpu));
  // Model files to fetch take the first 45 percent of the bar, and the build gets the rest up to
  // 95.
  int base = c.fetch_models ? 45 : 0;
  // The three downloads take steps 0 to 2, 2 to 3 and 3 to 4 of 62. From base 0 that makes 0-3,
  // 3-4 and 4-6 percent; from base 45 it makes 45-46, 46-47 and 47-48.
  std::pair<int, int> ranges[] = {{base, base + (95 - base) * 2 / 62},
                                  {base + (95 - base) * 2 / 62, base + (95 - base) * 3 / 62},
                                  {base + (95 - base) * 3 / 62, base + (95 - base) * 4 / 62}};
  const char* labels[] = {"Python", "the package installer", "Chatterbox"};
  for (int i = 0; i < 3; ++i) {
    // Reports are not required here, since small bodies may arrive before one is due; those that
    // do come have to lie in their range.
    for (int percentage : byte_progress(labels[i])) {
      EXPECT_GE(percentage, ranges[i].first) << labels[i];
      EXPECT_LE(percentage, ranges[i].second) << labels[i];
    }
  }
  if (c.fetch_models) EXPECT_EQ(read_file(models() / "chatterbox-mtl/ve.pt"), kVe);
  expect_nothing_left();
}

// The percentages are steps 4, 6, 58 and 60 of 62 on a bar that ends at 95: 380 / 62 = 6, 570 / 62
// = 9, 5510 / 62 = 88 and 5700 / 62 = 91.
const std::vector<std::string> kRebuildStages{
    "downloading 0: Checking the voice models already downloaded...",
    "downloading 0: Connecting to download the dubbing runtime...",
    "extracting 6: Unpacking Python...",
    "installing 9: Installing the Python packages (about 0.5 GB to download, several minutes) - 0 s",
    "installing 88: Installing Chatterbox...",
    "extracting 91: Checking that the runtime starts...",
    "completed 100: The dubbing runtime installed successfully"};
// The same four steps after the models' 45 percent, for example 45 + 50 * 58 / 62 = 91. The
// messages must not differ from the list above.
const std::vector<std::string> kRebuildWithModelsStages{
    "downloading 0: Checking the voice models already downloaded...",
    "downloading 0: Connecting to download the dubbing runtime...",
    "extracting 48: Unpacking Python...",
    "installing 49: Installing the Python packages (about 0.5 GB to download, several minutes) - 0 s",
    "installing 91: Installing Chatterbox...",
    "extracting 93: Checking that the runtime starts...",
    "completed 100: The dubbing runtime installed successfully"};

// The first case has a current label but the wrong variant for a machine without CUDA; the second
// has the right variant and an old label. Either difference alone must lead to a rebuild.
INSTANTIATE_TEST_SUITE_P(
    Cases, DubbingRuntimeRebuild,
    ::testing::Values(RebuildCase{"CudaRuntimeWithoutCuda",
                                  "Dubbing runtime (Python 3.11.18, torch 2.6.0 cuda, Chatterbox, Demucs) 2026.10.30",
                                  "cuda", false, kRebuildStages},
                      RebuildCase{"OlderBuild", "Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu", false,
                                  kRebuildStages},
                      RebuildCase{"OlderBuildAndAMissingModel", "Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu",
                                  true, kRebuildWithModelsStages}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DubbingRuntimeInstall, CancelDuringThePythonDownloadKeepsTheInstalledRuntime) {
  place_runtime("Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu");
  place_models();
  // The body stops halfway, so the download cannot finish by itself and the cancel is sure to find
  // it running.
  server.route("/py/cpython.tar.gz",
               FixtureResponse{.body = std::string(100000, 'p'), .stall_after = std::size_t{50000}});
  // Has to be arranged before install(), which blocks this thread until the download ends.
  cancel_when_requested("/py/cpython.tar.gz", "dubbing-runtime");
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().cancelled());
  // The old runtime is still complete, marker and program, because the new one is swapped in only
  // after it has been built.
  EXPECT_EQ(read_file(runtime() / "version.txt"), "Dubbing runtime (Python 3.11.18) 2026.10.24");
  EXPECT_TRUE(fs::exists(runtime() / "python/bin/python3.11"));
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, ADigestMismatchDeletesTheFilesFetchedBeforeIt) {
  place_runtime(kCurrentCpu, "cpu");
  place_models({1, 2});
  // The wrong body has the right length, so the size cannot give it away and the digest has to.
  serve_model(2, std::string(kWeights.size(), 'x'));
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().sentence.starts_with("Downloaded file does not match the expected checksum.\nExpected: " +
                                                   kWeightsSha))
      << answer.error().sentence;
  EXPECT_FALSE(fs::exists(models() / "demucs/htdemucs_ft.yaml"));  // fetched, never placed
  EXPECT_FALSE(load_voice_model_registry(models()).contains("demucs/htdemucs_ft.yaml"));
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, AFailedBuildKeepsNewFilesAndDropsReplacements) {
  place_runtime("Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu");
  // Sets up both kinds of file at once: row 1 is missing and will be new, while row 0, cut short
  // in the next line, will be a replacement.
  place_models({1});
  write_file(models() / "chatterbox-mtl/ve.pt", "short");
  // Makes the fake programs print one line and exit with 1. That line must turn up in the error,
  // so that the user sees what the failing program said.
  env_.set("QUILLORA_FAKE_SCENARIO", "lines=1,exit=1");
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().sentence, "Installing the Python packages failed.\nline 1 on stdout");
  // The new file passed its check and disturbs nothing, so it stays and is recorded, and the next
  // attempt need not fetch it. The replacement is thrown away and the short file stays as it was.
  EXPECT_EQ(read_file(models() / "demucs/htdemucs_ft.yaml"), kYaml);
  EXPECT_EQ(load_voice_model_registry(models()).at("demucs/htdemucs_ft.yaml"), kYamlSha);
  EXPECT_EQ(read_file(models() / "chatterbox-mtl/ve.pt"), "short");
  EXPECT_EQ(read_file(runtime() / "version.txt"), "Dubbing runtime (Python 3.11.18) 2026.10.24");
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, ARecordedDigestUnlikeTheTablesIsFetchedAgain) {
  place_runtime(kCurrentCpu, "cpu");
  place_models();
  // The file on disk is right in size and content; only its recorded digest differs. That is
  // enough for a new download, which shows that the record is trusted over the file.
  ASSERT_TRUE(record_voice_model_file(models(), "demucs/f7e0c4bc.safetensors", std::string(64, 'a')));
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error().sentence;
  EXPECT_EQ(requested(), std::vector<std::string>{"/hub/demucs/resolve/r2/f7e0c4bc.safetensors"});
  EXPECT_EQ(load_voice_model_registry(models()).at("demucs/f7e0c4bc.safetensors"), kWeightsSha);
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, ASecondCallWhileOneRunsIsRefused) {
  place_runtime("Dubbing runtime (Python 3.11.18) 2026.10.24", "cpu");
  place_models();
  // Stalling after 10 bytes keeps the first install running for as long as the test needs it.
  server.route("/py/cpython.tar.gz", FixtureResponse{.body = std::string(1000, 'p'), .stall_after = std::size_t{10}});
  auto first = std::async(std::launch::async, [&] { return install(); });
  // Once a request has arrived, the first install is known to be under way; calling earlier could
  // let the second one win.
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  auto second = install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().sentence, "dubbing-runtime is already being downloaded.");
  // Without the cancel the stalled download would hold up first.get(), which waits for that thread
  // to end.
  cancel_download(state, "dubbing-runtime");
  EXPECT_TRUE(first.get().error().cancelled());
  expect_nothing_left();
}

TEST_F(DubbingRuntimeInstall, AJobUsingTheRuntimeRefusesTheInstall) {
  // A tool claim refuses the install at the very start, before any event. The engine's mutex,
  // tested above, comes into play only when a file has to be replaced.
  auto claim = state.tool_locks.claim_tools({"dubbing-runtime"});
  ASSERT_TRUE(claim);
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().sentence,
            "dubbing-runtime is in use by a running job. Wait for it to finish, then try again.");
  EXPECT_TRUE(progress("dubbing-runtime").empty());
}

TEST_F(DubbingRuntimeInstall, ThroughTheCliACurrentInstallOfTheRealTableSendsThreeEvents) {
  // The build's eleven files as sparse files of their sizes, recorded with the table's
  // digests, and a current runtime of this machine's variant.
  VoiceModelRegistry record;
  // The CLI uses the built-in table, not kTable. Resizing an empty file gives it the listed size
  // without writing the data. The zeros do not match the digests, so the test passes only while
  // size and record are enough to accept a file.
  for (const VoiceModelFile& row : voice_model_files()) {
    fs::path file = models() / row.path;
    write_file(file, "");
    fs::resize_file(file, row.size);
    record[std::string(row.path)] = std::string(row.sha256);
  }
  ASSERT_TRUE(save_voice_model_registry(models(), record));
  // The child process does not get setup_ with its fixed probe, so the variant must come from the
  // same driver check, or the runtime would count as outdated and be rebuilt.
  RuntimeVariant variant = cuda_driver_present() ? RuntimeVariant::Cuda : RuntimeVariant::Cpu;
  place_runtime(runtime_version_label(variant), std::string(runtime_variant_name(variant)));

  auto lines = run_cli_lines(cli_call(1, "download_dubbing_runtime"), folder_.cli_options(&server));
  EXPECT_EQ(cli_answer(lines, 1), Json({{"id", 1}, {"ok", kSucceeded}}));
  std::vector<Json> events = cli_progress(lines);
  // Exactly three events, as in the direct call with everything current; this also keeps the
  // indexes below in range.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["message"], "Checking the voice models already downloaded...");
  EXPECT_EQ(events[1]["message"], "Connecting to download the dubbing runtime...");
  EXPECT_EQ(events[2], Json({{"dependency", "dubbing-runtime"}, {"status", "completed"},
                             {"message", kSucceeded}, {"percentage", 100}}));
  // An empty request list shows that all the files of the built-in table were accepted as they
  // stand.
  EXPECT_TRUE(server.requests().empty());
  expect_nothing_left();
}

}  // namespace
}  // namespace quillora::testing
