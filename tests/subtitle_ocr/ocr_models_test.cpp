// The OCR model files, the provider label, the engine plan and the engines of a conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "download.h"
#include "subtitle_ocr.h"
#include "subtitle_ocr/ocr_models.h"
#include "ocr_fixtures.h"
#include "testsupport/fixture_server.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {
namespace fs = std::filesystem;

// 5,000 / 1,024 cut to a whole number gives the "4 KB" of the progress texts, and the six
// dictionary bytes give "0 KB". Changing either length can change the expected texts.
const std::string kModelBytes(5000, 'm');  // 4 KB
const std::string kDictBytes = "a\nb\nc\n";
constexpr const char* kModel = "pp-ocrv5_mobile_rec.onnx";
constexpr const char* kDict = "ppocrv5_dict.txt";

// Gives the digest as hexadecimal text. The same helper makes the digests the tests expect and
// checks the shipped files.
std::string sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

// Sorted because a directory iterator gives names in no fixed order. Names starting with a dot are
// included, so comparing the full list also shows that nothing else was left behind. "pp-" sorts
// before "ppo", which puts the model ahead of the dictionary.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new object is made for each test, with its own server and temporary folder, so requests, files
// and reports don't carry over from one test to the next.
class OcrModels : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/rel/pp-ocrv5_mobile_rec.onnx", answer(kModelBytes));
    server_.route("/rel/ppocrv5_dict.txt", answer(kDictBytes));
  }
  static testing::FixtureResponse answer(const std::string& body) {
    testing::FixtureResponse response;
    response.body = body;
    return response;
  }

  // The digests are computed from the very bytes the server answers with, so an unchanged source
  // passes the check. Tests for failures copy it and spoil a single field.
  OcrModelSource source() const { return {server_.url("/rel"), sha256_of(kModelBytes), sha256_of(kDictBytes)}; }

  // Keeps the progress texts in the order they arrive. It appends to a plain vector without a
  // lock, so it must not be called from two threads at once.
  Result<OcrModelPaths> ensure(const OcrModelSource& from) {
    return ensure_ocr_models(folder_, from, [this](const std::string& text) { reports_.push_back(text); });
  }

  // Adds one for each request whose path matches exactly, so a request for the other file is not
  // counted.
  std::size_t requests_for(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.path == "/rel/" + name;
    return count;
  }

  testing::FixtureServer server_;
  testing::TempDir dir_;
  // Two levels that don't exist yet, so a fetch has to create the parent folder as well. It is
  // built from `dir_`, which therefore has to be declared first.
  fs::path folder_ = dir_.path() / "data" / "ocr_models";
  std::vector<std::string> reports_;
};

// The contents written here don't match the source's digests, yet the call succeeds and leaves
// them as they are: for files already there, presence decides and not the digest.
TEST_F(OcrModels, BothFilesPresentMeanNoRequestAndNoProgress) {
  fs::create_directories(folder_);
  testing::write_file(folder_ / kModel, "old model, not hashed");
  testing::write_file(folder_ / kDict, "old dictionary");
  auto paths = ensure(source());
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->model, folder_ / kModel);
  EXPECT_EQ(paths->dictionary, folder_ / kDict);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(testing::read_file(folder_ / kModel), "old model, not hashed");
}

// The "2/2" is the dictionary's fixed place in the pair and not a count of what is missing; with
// one file to fetch, the text still says 2.
TEST_F(OcrModels, OnlyTheMissingDictionaryIsFetchedWithItsTwoTexts) {
  fs::create_directories(folder_);
  testing::write_file(folder_ / kModel, "present");
  auto paths = ensure(source());
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(reports_, (std::vector<std::string>{"Downloading OCR model 2/2: ppocrv5_dict.txt…",
                                                "Saved ppocrv5_dict.txt (0 KB)"}));
  EXPECT_EQ(testing::read_file(folder_ / kDict), kDictBytes);
  EXPECT_EQ(requests_for(kModel), 0u);
  EXPECT_EQ(requests_for(kDict), 1u);
}

TEST_F(OcrModels, BothFetchedIntoAFolderMadeWithItsParentsWithoutUserAgent) {
  auto paths = ensure(source());
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(reports_, (std::vector<std::string>{"Downloading OCR model 1/2: pp-ocrv5_mobile_rec.onnx…",
                                                "Saved pp-ocrv5_mobile_rec.onnx (4 KB)",
                                                "Downloading OCR model 2/2: ppocrv5_dict.txt…",
                                                "Saved ppocrv5_dict.txt (0 KB)"}));
  EXPECT_EQ(testing::read_file(paths->model), kModelBytes);
  ASSERT_EQ(server_.requests().size(), 2u);
  for (const auto& request : server_.requests()) EXPECT_FALSE(request.header("User-Agent")) << request.path;
  // Nothing but the two files and the lock file: no temporary file is left.
  EXPECT_EQ(folder_names(folder_), (std::vector<std::string>{".lock", kModel, kDict}));
}

TEST_F(OcrModels, ADigestMismatchLeavesNoFileAndShowsBothDigests) {
  // The model is the first of the two. The folder holds just the lock file afterwards, so a
  // mismatch there ends the run before a dictionary is saved.
  OcrModelSource wrong = source();
  wrong.model_sha256 = std::string(64, '0');
  auto paths = ensure(wrong);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(),
            "The downloaded OCR model pp-ocrv5_mobile_rec.onnx does not match its expected checksum, so it was "
            "discarded. Check your network connection and try again.\nExpected: " +
                std::string(64, '0') + "\nActual:   " + sha256_of(kModelBytes));
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{".lock"});
}

TEST_F(OcrModels, FailedRequestsNameTheFile) {
  server_.route("/rel/ppocrv5_dict.txt", testing::fixture_status(404));
  auto paths = ensure(source());
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(), "Failed to fetch ppocrv5_dict.txt: server returned 404 Not Found");
  // The model saved before the failure stays; the dictionary is fetched again next time.
  EXPECT_EQ(folder_names(folder_), (std::vector<std::string>{".lock", kModel}));
}

TEST_F(OcrModels, AFileWithoutAKnownDigestIsNeverFetched) {
  OcrModelSource unknown = source();
  // Without a digest the download could not be checked, so the refusal has to come before the
  // request; the request count shows that it does.
  unknown.dictionary_sha256.clear();
  auto paths = ensure(unknown);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(), "No SHA-256 digest is known for ppocrv5_dict.txt, so it was not downloaded.");
  EXPECT_EQ(requests_for(kDict), 0u);
}

TEST_F(OcrModels, TheUnusedDetectionModelIsDeleted) {
  fs::create_directories(folder_);
  testing::write_file(folder_ / "pp-ocrv5_mobile_det.onnx", "detector");
  ASSERT_TRUE(ensure(source()));
  EXPECT_FALSE(fs::exists(folder_ / "pp-ocrv5_mobile_det.onnx"));
}

TEST_F(OcrModels, TwoConversionsAtOnceFetchEachFileOnceAndBothSucceed) {
  // Slow answers, so the second caller arrives while the first is still fetching.
  for (const auto& [name, bytes] : {std::pair{kModel, kModelBytes}, std::pair{kDict, kDictBytes}}) {
    // 5,000 bytes in pieces of 512 make ten pieces, so with 20 ms of delay for a piece the model
    // takes roughly 200 ms. That leaves ample time for the second thread to arrive.
    testing::FixtureResponse slow = answer(bytes);
    slow.piece_size = 512;
    slow.piece_delay = std::chrono::milliseconds(20);
    server_.route(std::string("/rel/") + name, slow);
  }
  // Starting from a failure means that a thread which never stored its result shows up as an
  // error. Each thread writes its own element, so the vector needs no lock. The threads bypass
  // `ensure` because it appends to the shared `reports_`.
  std::vector<Result<OcrModelPaths>> results(2, fail("not run"));
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < results.size(); ++i)
    callers.emplace_back([&, i] { results[i] = ensure_ocr_models(folder_, source(), [](const std::string&) {}); });
  for (auto& caller : callers) caller.join();
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  // One request for two callers means that the later one waited and then found the file in place,
  // instead of fetching it again.
  EXPECT_EQ(requests_for(kModel), 1u);
  EXPECT_EQ(requests_for(kDict), 1u);
  EXPECT_EQ(testing::read_file(folder_ / kModel), kModelBytes);
}

TEST(OcrModelSource, DigestsComeFromTheEnvironmentWhenSet) {
  testing::ScopedEnv env;
  // The two variables get different values, so reading them the wrong way round would fail the
  // test.
  env.set("QUILLORA_OCR_MODEL_SHA256", std::string(64, 'a'));
  env.set("QUILLORA_OCR_DICTIONARY_SHA256", std::string(64, 'b'));
  const OcrModelSource source = ocr_model_source();
  EXPECT_EQ(source.model_sha256, std::string(64, 'a'));
  EXPECT_EQ(source.dictionary_sha256, std::string(64, 'b'));
  // Ties the test to one release tag; moving the download to another release means changing this
  // text too.
  EXPECT_TRUE(source.release_url.ends_with("/v0.3.0")) << source.release_url;
}

// The build checks the shipped files against its digests; the program's own digests for a
// download must be the same ones, or a fetched file could differ from the shipped one.
TEST(OcrModelSource, BuiltInDigestsAreThoseOfTheShippedFiles) {
  // Digests set in the surrounding environment would replace the built-in ones, and the test would
  // then compare the wrong values.
  testing::ScopedEnv env;
  env.unset("QUILLORA_OCR_MODEL_SHA256");
  env.unset("QUILLORA_OCR_DICTIONARY_SHA256");
  const OcrModelSource source = ocr_model_source();
  auto shipped = complete_ocr_models(fs::path(QUILLORA_BINARY_DIR) / kShippedOcrModelsFolder);
  ASSERT_TRUE(shipped) << "the build leaves both files in " << QUILLORA_BINARY_DIR << "/" << kShippedOcrModelsFolder;
  const std::pair<fs::path, std::string> files[] = {{shipped->model, source.model_sha256},
                                                    {shipped->dictionary, source.dictionary_sha256}};
  for (const auto& [path, digest] : files) EXPECT_EQ(sha256_of(testing::read_file(path)), digest) << path;
}

// ---- the fallback folder in the shared temporary folder ----

TEST(OcrFallbackFolder, AFolderOfOurOwnIsMadePrivateAndAccepted) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "quillora-ocr-models";
  // The first call creates the folder and the second, below, meets an existing one. Both have to
  // succeed, or the folder would work for a single run only.
  ASSERT_TRUE(subtitle::claim_private_folder(folder, ::geteuid()));
  struct stat info{};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(subtitle::claim_private_folder(folder, ::geteuid()));  // found again next time
}

TEST(OcrFallbackFolder, FoldersOthersCouldHavePlantedFilesInAreRefused) {
  testing::TempDir temp;
  const fs::path target = temp.path() / "elsewhere";
  // The mode of a new folder depends on the umask, so chmod sets it explicitly. The target is
  // private and our own, which leaves the link itself as the sole reason to refuse the first case,
  // and the injected user as the sole reason for the second.
  fs::create_directories(target);
  ::chmod(target.c_str(), 0700);
  const fs::path link = temp.path() / "link";
  fs::create_directory_symlink(target, link);
  const fs::path shared = temp.path() / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);

  struct Case {
    const char* name;
    fs::path folder;
    uid_t user;
  };
  const Case cases[] = {
      {"symbolic link", link, ::geteuid()},
      {"owned by another user", target, ::geteuid() + 1},  // CI runs as root: the owner is injected
      {"open to others", shared, ::geteuid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status claimed = subtitle::claim_private_folder(c.folder, c.user);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(),
              "The OCR model folder " + c.folder.string() + " is not private to this user, so it was not used.");
  }
}

// ---- provider label and engine plan ----

TEST(OcrProviderLabelFrom, EachSituationHasItsLabel) {
  using Providers = Result<std::vector<std::string>>;
  // `providers` is what the runtime's query answers, which may be a failure, and `registered` is
  // what the attempt to register DirectML answers.
  struct Case {
    const char* name;
    Providers providers;
    bool registered;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"DirectML present", Providers{{"DmlExecutionProvider", "CPUExecutionProvider"}}, true, "DirectML"},
      {"DirectML absent", Providers{{"CPUExecutionProvider"}}, true, "CPU (DirectML is not available in this build)"},
      {"query failing", fail("no runtime"), true, "CPU (could not check for DirectML: no runtime)"},
      {"environment made first", Providers{{"DmlExecutionProvider"}}, false,
       "CPU (ONNX Runtime was initialised before DirectML could be configured)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int registrations = 0;
    // The first function lists the providers and the second registers DirectML. Passing both in
    // lets the four situations be played through without a real runtime.
    OcrProviderProbe probe{[&] { return c.providers; },
                           [&] {
                             ++registrations;
                             return c.registered;
                           }};
    EXPECT_EQ(ocr_provider_label_from(probe), c.label);
    // DirectML is registered only when the runtime offers it.
    EXPECT_EQ(registrations, c.providers && c.providers->front() == "DmlExecutionProvider" ? 1 : 0);
  }
}

TEST(OcrProviderLabelOnce, ConcurrentFirstCallersWaitForTheOneComputation) {
  OcrProviderLabel label;
  // `peek` answers without computing anything, so it is empty until the first `get` has finished.
  EXPECT_FALSE(label.peek());
  std::atomic<int> probes{0};
  OcrProviderProbe slow{[&]() -> Result<std::vector<std::string>> {
                          ++probes;
                          // The pause keeps the first computation running while the other callers
                          // arrive. A label stored without making them wait would let several
                          // probes through.
                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                          return std::vector<std::string>{"CPUExecutionProvider"};
                        },
                        [] { return false; }};
  std::vector<std::string> seen(8);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < seen.size(); ++i) callers.emplace_back([&, i] { seen[i] = label.get(slow); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(probes.load(), 1);
  for (const std::string& text : seen) EXPECT_EQ(text, "CPU (DirectML is not available in this build)");
  EXPECT_EQ(label.peek(), "CPU (DirectML is not available in this build)");
  // This probe would give "DirectML", so getting the earlier text shows that the stored label is
  // used and the new probe ignored.
  OcrProviderProbe other{[] { return Result<std::vector<std::string>>{{"DmlExecutionProvider"}}; }, [] { return true; }};
  EXPECT_EQ(label.get(other), "CPU (DirectML is not available in this build)");  // never recomputed
}

TEST(OcrEnginePlanTable, CpuPlansGiveEachProcessorAnEngineAndDirectMlHasItsOwn) {
  struct Case {
    std::uint32_t processors;
    std::uint32_t engines;
    int threads;
  };
  // Single-threaded engines up to eight; more processors become their intra-op threads.
  const Case cases[] = {{0, 1, 1},  {1, 1, 1},  {2, 2, 1},  {4, 4, 1},  {6, 6, 1},
                        {8, 8, 1},  {12, 8, 1}, {16, 8, 2}, {20, 8, 2}, {32, 8, 4}, {64, 8, 4}};
  // Engines are the processors held between 1 and 8; threads are processors / engines, rounded
  // down and at most 4. For 20 processors that is 8 engines with 20 / 8 = 2 threads, and 64 / 8 =
  // 8 is cut to 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    const OcrEnginePlan plan = ocr_engine_plan("CPU (DirectML is not available in this build)", c.processors);
    EXPECT_EQ(plan.engines, c.engines);
    EXPECT_EQ(plan.intra_op_threads, c.threads);
    EXPECT_EQ(plan.batch_size, 4u);
    // Engines times threads must not exceed the processors: 8 · 2 = 16 for 20. Zero processors
    // count as one here, because a plan still needs an engine.
    EXPECT_LE(plan.engines * static_cast<std::uint32_t>(*plan.intra_op_threads), std::max(c.processors, 1u));
  }
  // Two processors would give two engines on the CPU; the DirectML label gives four, a larger
  // batch and no thread count.
  const OcrEnginePlan gpu = ocr_engine_plan("DirectML", 2);
  EXPECT_EQ(gpu.engines, 4u);
  EXPECT_FALSE(gpu.intra_op_threads);
  EXPECT_EQ(gpu.batch_size, 16u);
}

// ---- engines from the stand-in models ----

TEST(CreateOcrEngines, BuildsThePlansEnginesThatEachRead) {
  testing::TempDir dir;
  const auto files = ocr_fixtures::place_test_models(dir.path() / "ocr_models");
  auto line = ocr_fixtures::render_line("Hello world");
  ASSERT_TRUE(line) << line.error();
  // The plan asks for two engines, and both are made to read the line, so an engine that was
  // created but can't work would be noticed.
  auto engines = create_ocr_engines({2, 1, 4}, {files.model, files.dictionary}, ocr_fixtures::runtime_library());
  ASSERT_TRUE(engines) << engines.error();
  ASSERT_EQ(engines->size(), 2u);
  for (auto& engine : *engines) {
    auto texts = engine->recognise({&*line, 1});
    ASSERT_TRUE(texts) << texts.error();
    EXPECT_EQ(trim((*texts)[0]), "Hello world");
  }
}

TEST(CreateOcrEngines, ABrokenModelStopsAtTheFirstEngineWithItsText) {
  testing::TempDir dir;
  auto files = ocr_fixtures::place_test_models(dir.path() / "ocr_models");
  // Overwrites the model and leaves the dictionary valid, so the failure has to come from loading
  // the model.
  testing::write_file(files.model, "not a model");
  auto engines = create_ocr_engines({3, 1, 4}, {files.model, files.dictionary}, ocr_fixtures::runtime_library());
  ASSERT_FALSE(engines);
  // Only the start of the text is compared, because the rest carries the details of the particular
  // failure.
  EXPECT_TRUE(engines.error().starts_with("Failed to initialise OCR engine: ")) << engines.error();
}

}  // namespace
}  // namespace quillora
