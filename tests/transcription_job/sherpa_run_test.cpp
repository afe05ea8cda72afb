// The sherpa-onnx install layout, option file, paths, chunk plans and chunk runs with the
// fake recogniser.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>

#include "audio_chunks.h"
#include "sherpa.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "transcription/job.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Pins the exact results of the helper functions first, mostly with tables of cases whose expected
// values are written out by hand, and then starts real child processes on short silent WAV files.
// Those process tests share a fixture that builds a Parakeet folder around a fake program and
// steers it through environment variables, which the children inherit, so a test must set its
// scenario before it starts a run. What happened is read back from the returned segments or error,
// the shared progress object, the option files left in the temp folder and the log the fake
// writes.
TEST(SherpaConfig, OptionFilesOfBothEngines) {
  auto qwen = sherpa_asr_paths(SherpaEngine::Qwen3Asr, "/b/qwen3-asr");
  EXPECT_EQ(qwen.program, "/b/qwen3-asr/sherpa-onnx-vad-with-offline-asr");
  EXPECT_EQ(qwen.vad_model, "/b/qwen3-asr/model/silero_vad.onnx");
  // The program path is absolute, but the model paths in the option file are relative to the
  // engine folder, so they resolve only when the recogniser runs with that folder as its working
  // directory.
  EXPECT_EQ(sherpa_asr_config(qwen, 6),
            "--silero-vad-model=model/silero_vad.onnx\n--silero-vad-max-speech-duration=15\n"
            "--qwen3-asr-conv-frontend=model/conv_frontend.onnx\n--qwen3-asr-encoder=model/encoder.int8.onnx\n"
            "--qwen3-asr-decoder=model/decoder.int8.onnx\n--qwen3-asr-tokenizer=model/tokenizer\n"
            "--qwen3-asr-max-total-len=512\n--qwen3-asr-max-new-tokens=256\n--num-threads=6\n");
  auto parakeet = sherpa_asr_paths(SherpaEngine::Parakeet, "/b/parakeet");
  EXPECT_EQ(sherpa_asr_config(parakeet, 4),
            "--silero-vad-model=model/silero_vad.onnx\n--silero-vad-max-speech-duration=15\n"
            "--encoder=model/encoder.int8.onnx\n--decoder=model/decoder.int8.onnx\n"
            "--joiner=model/joiner.int8.onnx\n--tokens=model/tokens.txt\n--model-type=nemo_transducer\n"
            "--num-threads=4\n");
}

// The entries of `files` are written as one-byte files and those of `folders` are made as
// directories. Listing a required path under `folders` therefore tests that mere existence is not
// enough.
struct InstalledCase {
  std::string name;
  SherpaEngine engine;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  bool installed;
};

class SherpaInstalled : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(SherpaInstalled, EveryFileMustBeARegularFile) {
  TempDir dir;
  for (const auto& file : GetParam().files) write_file(dir / file, "x");
  for (const auto& folder : GetParam().folders) fs::create_directories(dir / folder);
  EXPECT_EQ(sherpa_asr_installed(sherpa_asr_paths(GetParam().engine, dir.path())), GetParam().installed);
}

// One file short of a complete Qwen install: `merges.txt` is absent, so the two failing Qwen cases
// use the list as it is and the complete case adds the file to a copy.
const std::vector<std::string> kQwenFiles = {"sherpa-onnx-vad-with-offline-asr", "model/silero_vad.onnx",
                                             "model/conv_frontend.onnx", "model/encoder.int8.onnx",
                                             "model/decoder.int8.onnx", "model/tokenizer/vocab.json"};

INSTANTIATE_TEST_SUITE_P(
    Layouts, SherpaInstalled,
    ::testing::Values(
        InstalledCase{"QwenComplete", SherpaEngine::Qwen3Asr,
                      [] {
                        auto f = kQwenFiles;
                        f.push_back("model/tokenizer/merges.txt");
                        return f;
                      }(),
                      {}, true},
        InstalledCase{"QwenWithoutMerges", SherpaEngine::Qwen3Asr, kQwenFiles, {}, false},
        InstalledCase{"QwenMergesIsAFolder", SherpaEngine::Qwen3Asr, kQwenFiles,
                      {"model/tokenizer/merges.txt"}, false},
        InstalledCase{"ParakeetComplete", SherpaEngine::Parakeet,
                      {"sherpa-onnx-vad-with-offline-asr", "model/silero_vad.onnx", "model/encoder.int8.onnx",
                       "model/decoder.int8.onnx", "model/joiner.int8.onnx", "model/tokens.txt"},
                      {}, true},
        InstalledCase{"ParakeetProgramIsAFolder", SherpaEngine::Parakeet,
                      {"model/silero_vad.onnx", "model/encoder.int8.onnx", "model/decoder.int8.onnx",
                       "model/joiner.int8.onnx", "model/tokens.txt"},
                      {"sherpa-onnx-vad-with-offline-asr"}, false}),
    [](const auto& info) { return info.param.name; });

// Both paths are plain text and the test creates neither. When either one is not absolute, the
// target is expected back unchanged.
struct RelativeCase {
  std::string base;
  std::string target;
  std::string expected;
};

class RelativePath : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePath, WritesTheTargetFromTheBase) {
  EXPECT_EQ(relative_path(GetParam().base, GetParam().target), GetParam().expected);
}

// In the first case the shared part is `/data`; the two remaining parts of the base become
// `../../`, and `temp/a_p0.cfg` follows. A trailing slash adds no level: `/a/b/` to `/a/x.wav`
// needs a single `..`.
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePath,
    ::testing::Values(RelativeCase{"/data/binaries/qwen3-asr", "/data/temp/a_p0.cfg", "../../temp/a_p0.cfg"},
                      RelativeCase{"/opt/tools/parakeet", "/home/me/temp/a_p0.cfg", "../../../home/me/temp/a_p0.cfg"},
                      RelativeCase{"/a/b", "/a/b/c.wav", "c.wav"},
                      RelativeCase{"/a/b/", "/a/x.wav", "../x.wav"},
                      RelativeCase{"relative/dir", "/abs/x.wav", "/abs/x.wav"},
                      RelativeCase{"/abs", "rel/x.wav", "rel/x.wav"}));

// `plan` holds the number of processes, then the threads for each of them.
struct PlanCase {
  double seconds;
  std::uint64_t threads;
  ChunkPlan plan;
};

class ChunkPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChunkPlans, SplitsThreadsAmongProcesses) {
  EXPECT_EQ(plan_chunks(GetParam().seconds, GetParam().threads), GetParam().plan)
      << GetParam().seconds << " s on " << GetParam().threads << " threads";
}

// Length and threads both limit the split. With 16 threads, 179.9 s stays in one process and 180 s
// gets two; for 600 s, 6 threads give one process, 8 give two and 16 give four. An hour on 64
// threads still gives four processes of 8. In no case does processes times threads exceed the
// threads available.
INSTANTIATE_TEST_SUITE_P(Plans, ChunkPlans,
                         ::testing::Values(PlanCase{600, 16, {4, 4}}, PlanCase{600, 8, {2, 4}},
                                           PlanCase{600, 6, {1, 6}}, PlanCase{120, 16, {1, 8}},
                                           PlanCase{100, 3, {1, 3}}, PlanCase{3600, 3, {1, 3}},
                                           PlanCase{180, 16, {2, 8}}, PlanCase{179.9, 16, {1, 8}},
                                           PlanCase{3600, 64, {4, 8}}, PlanCase{200, 1, {1, 1}}));

// 16 threads for one chunk are capped at 8, 6 for two chunks give 3 each, and 2 for three chunks
// would round down to 0 but are raised to 1.
TEST(ThreadsPerChunk, FewerChunksThanAskedShareTheThreads) {
  EXPECT_EQ(threads_per_chunk(16, 1), 8u);
  EXPECT_EQ(threads_per_chunk(6, 2), 3u);
  EXPECT_EQ(threads_per_chunk(2, 3), 1u);
}

// The fake recogniser installed as a Parakeet engine, with chunks to run on.
class ChunkRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path program = dir_ / "parakeet/sherpa-onnx-vad-with-offline-asr";
    fs::create_directories(program.parent_path());
    // `copy_file` carries the permissions over, so the copy stays executable.
    fs::copy_file(fs::path(QUILLORA_BINARY_DIR) / "fakes/fake-sherpa-asr", program);
    for (const char* f : {"silero_vad.onnx", "encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"}) {
      write_file(dir_ / "parakeet/model" / f, "x");
    }
    install_ = sherpa_asr_paths(SherpaEngine::Parakeet, dir_ / "parakeet");
    fs::create_directories(dir_ / "temp");
    setenv("QUILLORA_FAKE_LOG", (dir_ / "fake.log").c_str(), 1);
  }
  // The environment belongs to the whole test process, so a scenario left set would change the
  // next test. TearDown also runs after a failed assertion in the test body.
  void TearDown() override {
    unsetenv("QUILLORA_FAKE_SCENARIO");
    unsetenv("QUILLORA_FAKE_LOG");
  }

  // Writes 16 kHz mono silence of two bytes per sample: 10 s are 160000 samples, or 320000 bytes.
  // The offset goes only into the returned chunk, not into the WAV. The check is an EXPECT because
  // ASSERT macros need a function that returns void.
  AudioChunk chunk(int index, double offset, double seconds) {
    fs::path path = dir_ / "temp" / ("a_p" + std::to_string(index) + ".wav");
    EXPECT_TRUE(write_pcm16_wav(path, std::string(static_cast<std::size_t>(seconds * 16000) * 2, '\0')));
    AudioChunk c{path, {}, offset, seconds};
    c.temp_files.emplace_back(path);
    return c;
  }

  // The chunk WAVs are written to the same folder, so the extension picks out the option files.
  std::vector<fs::path> scratch_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "temp")) {
      if (entry.path().extension() == ".cfg") files.push_back(entry.path());
    }
    return files;
  }

  TempDir dir_;
  SherpaAsrInstall install_;
};

TEST_F(ChunkRuns, SegmentsGetTheChunkOffsetAndTheOptionFileIsRemoved) {
  std::vector<AudioChunk> chunks;
  chunks.push_back(chunk(0, 0, 10));
  chunks.push_back(chunk(1, 10, 8));
  auto progress = std::make_shared<ChunkProgress>(chunks, nullptr);
  CancelNotifier cancel;
  auto end = run_sherpa_chunks(install_, dir_ / "temp", "a", chunks, 2, progress, cancel);
  ASSERT_TRUE(end) << end.error().sentence;
  ASSERT_EQ(end->size(), 2u);
  EXPECT_EQ((*end)[0].segments,
            (std::vector<AsrSegment>{{"Alpha opens this chunk.", 0.5, 2.0}, {"Alpha closes it here.", 6.0, 9.0}}));
  // The second chunk starts at 10 s, so its first cue at 0.5 to 2.0 becomes 10.5 to 12.0. The
  // closing cue runs from 4 s to 1 s before the chunk's end: 4 to 7 in this 8 s chunk, hence 14 to
  // 17.
  EXPECT_EQ((*end)[1].segments,
            (std::vector<AsrSegment>{{"Bravo opens this chunk.", 10.5, 12.0}, {"Bravo closes it here.", 14.0, 17.0}}));
  EXPECT_TRUE(scratch_files().empty());
  // Both chunks complete: the progress stops at 99.
  EXPECT_EQ(progress->last_percent.last(), 99);
}

TEST_F(ChunkRuns, FailingRunQuotesItsLastTwelveLines) {
  setenv("QUILLORA_FAKE_SCENARIO", "fail", 1);
  std::vector<AudioChunk> chunks;
  chunks.push_back(chunk(0, 0, 3));
  auto progress = std::make_shared<ChunkProgress>(chunks, nullptr);
  auto run = run_sherpa_chunk(install_, dir_ / "temp", "a", 0, chunks[0], 2, progress, make_cancel_token());
  ASSERT_FALSE(run);
  std::string expected = "Parakeet failed.";
  for (int i = 9; i <= 20; ++i) expected += "\ndiagnostic line " + std::to_string(i);
  EXPECT_EQ(run.error().sentence, expected);
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(ChunkRuns, CancelKillsEveryRunningRecogniser) {
  setenv("QUILLORA_FAKE_SCENARIO", "slow", 1);
  std::vector<AudioChunk> chunks;
  for (int i = 0; i < 3; ++i) chunks.push_back(chunk(i, i * 10.0, 10));
  auto progress = std::make_shared<ChunkProgress>(chunks, nullptr);
  CancelNotifier cancel;
  // `run_sherpa_chunks` blocks this thread, so the cancel has to come from another one.
  std::thread canceller([&] {
    // Cancel once every run has printed its first result line.
    for (int i = 0; i < 200 && progress->last_percent.last() < 15; ++i) {
      // At most 200 waits of 20 ms, about 4 s; after that the cancel goes out anyway, so the test
      // cannot wait forever for progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cancel.wake();
  });
  auto started = std::chrono::steady_clock::now();
  auto end = run_sherpa_chunks(install_, dir_ / "temp", "a", chunks, 1, progress, cancel);
  // Joined before the first ASSERT, which may return early: destroying a thread that is still
  // joinable ends the whole program, and the lambda refers to locals of this test.
  canceller.join();
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().cancelled());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(scratch_files().empty());
  std::ifstream log(dir_ / "fake.log");
  int runs = 0;
  for (std::string line; std::getline(log, line);) {
    auto entry = parse_json(line);
    ASSERT_TRUE(entry);
    if ((*entry)["event"] != "start") continue;
    ++runs;
    pid_t pgid = (*entry)["pgid"].get<pid_t>();
    // Signal 0 sends nothing and only asks whether the group exists; ESRCH means no process is
    // left in it. An ended child that has not been waited for still counts as a member, so this
    // also needs the runs to be reaped.
    EXPECT_TRUE(kill(-pgid, 0) < 0 && errno == ESRCH) << "group " << pgid << " is still alive";
  }
  // Without this count an empty or absent log would pass, since the loop above would check
  // nothing.
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace quillora
