// The OCR engine on the real ONNX Runtime library with a real recognition model.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "ocr_fixtures.h"
#include "subtitle_ocr.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

// The tests build an engine with init_ocr_engine from a runtime library, a model and a dictionary,
// pass it rendered line images and compare the trimmed texts with these sentences. The fixture
// gives each test its own copy of the model files, so a test may spoil them without touching
// another. Failures come back as error texts, which are checked for their wording. Failures to
// load the library are provoked in child processes, because the test program itself may have
// loaded it already.
const std::vector<std::string> kLines = {"Hello world 123", "It's 7:45, hurry up.", "I'll be back, don't worry.",
                                         "Price: $42.50 (tax 7%)"};

class OcrEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    models_ = ocr_fixtures::place_test_models(dir_ / "ocr_models");
    // images_[i] shows kLines[i]; the tests rely on the two lists keeping the same order.
    for (const std::string& text : kLines) {
      auto image = ocr_fixtures::render_line(text);
      ASSERT_TRUE(image) << image.error();
      images_.push_back(std::move(*image));
    }
  }

  // Without a thread count the choice is left to ONNX Runtime. The paths point at this test's
  // copies, so files spoiled before the engine is built are the ones it reads.
  OcrEngineSettings settings(std::optional<int> threads = std::nullopt) const {
    return {ocr_fixtures::runtime_library(), models_.model, models_.dictionary, threads};
  }

  // Blanks at either end of a text are not compared; those between words are.
  static std::vector<std::string> trimmed(std::vector<std::string> texts) {
    for (std::string& text : texts) text = std::string(trim(text));
    return texts;
  }

  testing::TempDir dir_;
  ocr_fixtures::ModelFiles models_;
  std::vector<LineImage> images_;
};

class OcrEngineThreads : public OcrEngineTest, public ::testing::WithParamInterface<std::optional<int>> {};

TEST_P(OcrEngineThreads, OneCallReadsEveryLineAsSingleLineCallsDo) {
  auto engine = init_ocr_engine(settings(GetParam()));
  ASSERT_TRUE(engine) << engine.error();

  // All the images go in one call although their widths differ, so a line must read the same
  // beside longer ones as it does alone.
  auto together = engine->recognise(images_);
  ASSERT_TRUE(together) << together.error();
  EXPECT_EQ(trimmed(*together), kLines);

  for (std::size_t i = 0; i < images_.size(); ++i) {
    // A pointer and a count of 1 pass a single image of the vector.
    auto alone = engine->recognise({&images_[i], 1});
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(trimmed(*alone), std::vector<std::string>{kLines[i]});
  }
}

INSTANTIATE_TEST_SUITE_P(Ocr, OcrEngineThreads, ::testing::Values(std::nullopt, 1, 4),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and an
                           // empty optional has no number to print, so it gets a name of its own.
                           // A value of 4 gives IntraOpThreads4.
                           return info.param ? "IntraOpThreads" + std::to_string(*info.param)
                                             : std::string("RuntimeDefaultThreads");
                         });

TEST_F(OcrEngineTest, EmptyListAnswersEmptyList) {
  auto engine = init_ocr_engine(settings(1));
  ASSERT_TRUE(engine) << engine.error();
  // No lines is a valid request and not an error.
  auto texts = engine->recognise({});
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_TRUE(texts->empty());
}

TEST_F(OcrEngineTest, EmptyImagesReadAsEmptyTextsInTheirPlaces) {
  auto engine = init_ocr_engine(settings(1));
  ASSERT_TRUE(engine) << engine.error();
  // Two images have one side of zero and no pixels. They stand between real lines, so leaving them
  // out of the result would shift the texts and fail the comparison.
  std::vector<LineImage> lines = {LineImage{{}, 0, 20}, images_[0], LineImage{{}, 40, 0}, images_[3]};
  auto texts = engine->recognise(lines);
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(trimmed(*texts), (std::vector<std::string>{"", kLines[0], "", kLines[3]}));

  // Here no image has a pixel to read, and the answer must still hold one text for the one image.
  std::vector<LineImage> nothing = {LineImage{{}, 0, 0}};
  EXPECT_EQ(engine->recognise(nothing).value(), std::vector<std::string>{""});
}

TEST_F(OcrEngineTest, PixelBufferShorterThanTheImageIsRefused) {
  auto engine = init_ocr_engine(settings(1));
  ASSERT_TRUE(engine) << engine.error();
  LineImage cut = images_[0];
  // One byte short is enough. The good image before it does not save the call: the whole list is
  // refused, and the error counts images from 1, so index 1 is "Line image 2".
  cut.pixels.pop_back();
  std::vector<LineImage> lines = {images_[1], cut};
  auto texts = engine->recognise(lines);
  ASSERT_FALSE(texts);
  EXPECT_NE(texts.error().find("Line image 2"), std::string::npos) << texts.error();
}

TEST_F(OcrEngineTest, EnginesOnSeveralThreadsAtOnceReadTheSame) {
  constexpr int kEngines = 3;
  // Sized before the threads start, so elements do not move. Each thread writes only to its own
  // index, which is why no lock is needed.
  std::vector<std::vector<std::string>> answers(kEngines);
  std::vector<std::string> errors(kEngines);
  std::vector<std::thread> threads;
  const std::vector<LineImage>& lines = images_;
  for (int i = 0; i < kEngines; ++i) {
    threads.emplace_back([&, i] {
      // Every thread builds and uses an engine of its own; only the images are shared, and they
      // are only read.
      auto engine = init_ocr_engine(settings(2));
      if (!engine) {
        errors[i] = engine.error();
        return;
      }
      for (int round = 0; round < 3; ++round) {
        auto texts = engine->recognise(lines);
        if (!texts) {
          errors[i] = texts.error();
          return;
        }
        // Each round overwrites the last, so the texts compared are those of the third round,
        // while an error in any round ends the thread and is kept.
        answers[i] = trimmed(*texts);
      }
    });
  }
  // The results may be read only after all threads have been joined.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kEngines; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(answers[i], kLines);
  }
}

TEST_F(OcrEngineTest, ProvidersHoldTheCpuProvider) {
  auto providers = onnx_runtime_providers(ocr_fixtures::runtime_library());
  ASSERT_TRUE(providers) << providers.error();
  EXPECT_NE(std::find(providers->begin(), providers->end(), "CPUExecutionProvider"), providers->end());
}

struct BrokenFileCase {
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture anything; they get the
  // files as an argument.
  void (*spoil)(const ocr_fixtures::ModelFiles&);
  const char* reason;  // found in the error after "Failed to initialise OCR engine: "
};

class OcrEngineBrokenFiles : public OcrEngineTest, public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(OcrEngineBrokenFiles, InitialisationFailsWithTheReason) {
  // The files are spoiled before the engine is built, since initialisation is where they are read.
  GetParam().spoil(models_);
  auto engine = init_ocr_engine(settings(1));
  ASSERT_FALSE(engine);
  const std::string prefix = "Failed to initialise OCR engine: ";
  EXPECT_TRUE(engine.error().starts_with(prefix)) << engine.error();
  // An empty reason is found in any text, so for ModelCutShort this check is what demands some
  // explanation after the prefix.
  EXPECT_GT(engine.error().size(), prefix.size()) << engine.error();
  EXPECT_NE(engine.error().find(GetParam().reason), std::string::npos) << engine.error();
}

// Keeps the first half of the file, so the model begins correctly and breaks off.
void truncate_half(const std::filesystem::path& path) {
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// The reasons name the file or the mismatch, so a failure for some other cause does not pass. In
// DictionaryOfAnotherModel the dictionary has three characters where the model reads 6623.
INSTANTIATE_TEST_SUITE_P(
    Ocr, OcrEngineBrokenFiles,
    ::testing::Values(
        BrokenFileCase{"MissingModel", [](const auto& f) { std::filesystem::remove(f.model); },
                       "pp-ocrv5_mobile_rec.onnx"},
        BrokenFileCase{"ModelNotOnnx", [](const auto& f) { testing::write_file(f.model, "<html>Not found</html>"); },
                       "pp-ocrv5_mobile_rec.onnx"},
        BrokenFileCase{"ModelCutShort", [](const auto& f) { truncate_half(f.model); }, ""},
        BrokenFileCase{"MissingDictionary", [](const auto& f) { std::filesystem::remove(f.dictionary); },
                       "Cannot read the character dictionary"},
        BrokenFileCase{"EmptyDictionary", [](const auto& f) { testing::write_file(f.dictionary, ""); },
                       "ppocrv5_dict.txt is empty"},
        BrokenFileCase{"DictionaryOfAnotherModel", [](const auto& f) { testing::write_file(f.dictionary, "a\nb\nc\n"); },
                       "The model reads 6623 characters but the dictionary"}),
    [](const auto& info) { return std::string(info.param.name); });

// Loading is once per process, so the failures to load run in a fresh copy of the test program.
class OcrRuntimeLoad : public OcrEngineTest {
 protected:
  void SetUp() override {
    OcrEngineTest::SetUp();
    // In this style the child starts the test program anew and runs only this test up to the
    // EXPECT_EXIT, so no library loaded by an earlier test is present. SetUp runs in the child
    // too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // Ends the child process. The exit code is turned round: 0 means that the engine failed as
  // wanted, 1 that it loaded, and the error goes to stderr, where EXPECT_EXIT matches it.
  static void report(const Result<OcrEngine>& engine) {
    std::fprintf(stderr, "%s\n", engine ? "loaded" : engine.error().c_str());
    std::exit(engine ? 1 : 0);
  }
};

TEST_F(OcrRuntimeLoad, MissingLibraryFailsInitialisation) {
  auto wanted = settings(1);
  // The name is that of a real library, but the temporary folder holds no such file.
  wanted.runtime_library = dir_ / "libonnxruntime.so.1";
  EXPECT_EXIT(report(init_ocr_engine(wanted)), ::testing::ExitedWithCode(0),
              "Failed to initialise OCR engine: ONNX Runtime could not be loaded: .*libonnxruntime.so.1.*No such file");
}

TEST_F(OcrRuntimeLoad, LibraryThatIsNotOnnxRuntimeFailsInitialisation) {
  Dl_info libc{};  // the C library (or a sanitizer runtime that stands in for puts)
  // dladdr gives the file of the shared object that holds puts, and returns 0 if it finds none.
  // That file loads without trouble but lacks OrtGetApiBase, so the failure comes from the missing
  // entry point and not from loading.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::puts), &libc), 0);
  auto wanted = settings(1);
  wanted.runtime_library = libc.dli_fname;
  EXPECT_EXIT(report(init_ocr_engine(wanted)), ::testing::ExitedWithCode(0),
              "Failed to initialise OCR engine: /.*\\.so.* is not ONNX Runtime: it has no OrtGetApiBase");
}

TEST_F(OcrRuntimeLoad, ProvidersOfAMissingLibraryAreAnError) {
  // report takes an engine result, so the same output and exit codes are written out here for the
  // list of providers.
  EXPECT_EXIT(
      {
        auto providers = onnx_runtime_providers(dir_ / "missing.so");
        std::fprintf(stderr, "%s\n", providers ? "loaded" : providers.error().c_str());
        std::exit(providers ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "ONNX Runtime could not be loaded: .*missing.so");
}

}  // namespace
}  // namespace quillora
