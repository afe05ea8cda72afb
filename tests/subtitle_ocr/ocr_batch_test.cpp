// OCR of subtitle pictures with stand-in recognisers: batching, the workers, the text rules and
// the merging of repeats. The real engine is run end to end by the conversion tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "subtitle_ocr/ocr_batch.h"
#include "testsupport/recording_host.h"

namespace quillora::subtitle {
namespace {

using Answer = std::function<Result<std::vector<std::string>>(std::span<const LineImage>)>;

// What a stand-in recogniser was asked; it outlives the recogniser, which the batch owns.
struct CallLog {
  // Recognisers that share one log may be called from several worker threads, so the two vectors
  // are touched only under this mutex.
  std::mutex mutex;
  // Holds one element per recognise() call, in the order in which the calls took the lock. With
  // several workers that need not be the order in which the jobs were made.
  std::vector<std::size_t> sizes;
  // Runs parallel to sizes: the element at the same index lists the line widths of that call, in
  // the order they were handed over.
  std::vector<std::vector<std::uint32_t>> widths;
  // Hands out a copy made under the lock, so a test can compare it without holding the mutex.
  std::vector<std::size_t> call_sizes() {
    std::lock_guard lock(mutex);
    return sizes;
  }
  std::vector<std::vector<std::uint32_t>> call_widths() {
    std::lock_guard lock(mutex);
    return widths;
  }
};

// A recogniser that answers through a function and logs the lines of every call.
class FakeRecogniser : public LineRecogniser {
 public:
  // Without a log argument the recogniser gets one of its own, so log_ can be written to even when
  // the test has no interest in the calls.
  FakeRecogniser(Answer answer, std::shared_ptr<CallLog> log = std::make_shared<CallLog>())
      : answer_(std::move(answer)), log_(std::move(log)) {}
  Result<std::vector<std::string>> recognise(std::span<const LineImage> lines) override {
    {
      // The lock covers the logging only. The answer runs after it is released, so slow answers of
      // several engines can overlap instead of queueing on a shared log.
      std::lock_guard lock(log_->mutex);
      log_->sizes.push_back(lines.size());
      log_->widths.emplace_back();
      for (const LineImage& line : lines) log_->widths.back().push_back(line.width);
    }
    return answer_(lines);
  }

 private:
  Answer answer_;
  std::shared_ptr<CallLog> log_;
};

// Names each line by its width, which the pictures below make unique.
Result<std::vector<std::string>> name_by_width(std::span<const LineImage> lines) {
  std::vector<std::string> texts;
  for (const LineImage& line : lines) texts.push_back("w" + std::to_string(line.width));
  return texts;
}

// An opaque white rectangle: one text line, whose line image is `width` + 10 columns wide
// (a 20-row band is padded by 5 columns on each side).
OcrPicture box(std::uint32_t width, double start, double end, std::uint32_t height = 20) {
  // Four bytes per pixel, all 255, so colour and alpha are both full. The default height of 20 is
  // what makes the 5 columns of padding hold: a box of width 40 gives a line image 50 wide.
  return {std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width, height, start, end};
}

// Rows [0, 20) and [30, 50) opaque: two lines of one picture.
OcrPicture two_lines(double start, double end) {
  OcrPicture picture = box(40, start, end, 50);
  // Clears only the fourth byte of each pixel, its alpha. The first one is y = 20, x = 0: (20 * 40
  // + 0) * 4 + 3 = byte 3203. The ten transparent rows part the picture into two bands of equal
  // size.
  for (std::uint32_t y = 20; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) picture.pixels[(std::size_t{y} * 40 + x) * 4 + 3] = 0;
  return picture;
}

struct OcrRun {
  std::vector<std::string> reports;
  // Starts as a failure, so a run that never got as far as finish_ocr cannot pass for a successful
  // one.
  Result<std::vector<SrtEntry>> entries = fail("not run");
};

// Takes a batch through its whole life: every picture is pushed in order, then the batch is
// finished. A push that fails ends the run at once, and its error comes back through entries just
// like one from finish_ocr.
OcrRun run_pictures(OcrEngines engines, std::size_t batch_size, std::vector<OcrPicture> pictures) {
  OcrRun run;
  OcrBatch batch = new_ocr_batch(std::move(engines), batch_size);
  for (OcrPicture& picture : pictures) {
    // Progress texts can arrive only during a push, as finish_ocr is given no callback. The order
    // of reports is therefore the order in which the pushes made them.
    Status pushed = push_ocr_image(batch, std::move(picture), [&](const std::string& text) { run.reports.push_back(text); });
    if (!pushed) {
      run.entries = fail(pushed.error());
      return run;
    }
  }
  run.entries = finish_ocr(std::move(batch), "SUP");
  return run;
}

// Replaces the caller's log with a new one that the engine shares. The caller keeps its own
// reference and can read the calls after the batch and its engine are gone.
OcrEngines one(std::shared_ptr<CallLog>& log, Answer answer = name_by_width) {
  log = std::make_shared<CallLog>();
  OcrEngines engines;
  engines.push_back(std::make_unique<FakeRecogniser>(std::move(answer), log));
  return engines;
}

TEST(OcrBatch, ThreeHundredPicturesAreReadIn128128And44WithProgressBeforeEachFullBatch) {
  std::vector<OcrPicture> pictures;
  // Widths 10 to 309 make every picture different, so none is dropped as a repeat. The line images
  // are 20 to 319 wide, which is where the expected text "w" + (20 + i) comes from.
  for (std::uint32_t i = 0; i < 300; ++i) pictures.push_back(box(10 + i, i, i + 0.5));
  std::shared_ptr<CallLog> engine;
  // The limit of 1000 lines per call is far above the calls seen, so the split into 128, 128 and
  // 44 comes from the number of pictures gathered, not from this limit. The last 44 are read
  // without a progress text.
  OcrRun run = run_pictures(one(engine), 1000, std::move(pictures));
  ASSERT_TRUE(run.entries) << run.entries.error();
  EXPECT_EQ(run.reports, (std::vector<std::string>{"OCR: 128 frames done…", "OCR: 256 frames done…"}));
  EXPECT_EQ(engine->call_sizes(), (std::vector<std::size_t>{128, 128, 44}));
  ASSERT_EQ(run.entries->size(), 300u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ((*run.entries)[i].text, "w" + std::to_string(20 + i));
    EXPECT_EQ((*run.entries)[i].start, i);
  }
}

TEST(OcrBatch, APictureShownAgainIsReadOnceAcrossBatches) {
  // Two pictures taking turns over three batches, and transparent margins around a copy of the
  // first: each is recognised once and every showing gets its text at its own time.
  std::vector<OcrPicture> pictures;
  // Even pictures are 40 wide and read as "w50", odd ones 70 wide and read as "w80". The times
  // differ for each showing, so a repeat has to be known by its pixels alone.
  for (std::uint32_t i = 0; i < 300; ++i) pictures.push_back(box(i % 2 ? 70 : 40, i, i + 0.5));
  // Opaque only in rows 10 to 29 and columns 10 to 49, which is the same 40 by 20 rectangle as
  // picture 0. It comes as number 300, an even index, so the check below expects "w50" for it too.
  OcrPicture framed{std::vector<std::uint8_t>(std::size_t{60} * 40 * 4, 0), 60, 40, 300, 301};
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 10; x < 50; ++x)
      std::fill_n(framed.pixels.begin() + (std::size_t{y} * 60 + x) * 4, 4, 255);
  pictures.push_back(std::move(framed));
  std::shared_ptr<CallLog> engine;
  OcrRun run = run_pictures(one(engine), 4, std::move(pictures));
  ASSERT_TRUE(run.entries) << run.entries.error();
  // A single call with two lines for 301 pictures: later batches find both texts already known and
  // ask the engine nothing.
  EXPECT_EQ(engine->call_widths(), (std::vector<std::vector<std::uint32_t>>{{50, 80}}));
  ASSERT_EQ(run.entries->size(), 301u);
  for (std::uint32_t i = 0; i < 301; ++i) {
    EXPECT_EQ((*run.entries)[i].text, i % 2 ? "w80" : "w50") << i;
    EXPECT_EQ((*run.entries)[i].start, i);
  }
}

TEST(OcrBatch, EnginesAreAddedUpToOnePerCallWithinTheLimit) {
  struct Case {
    const char* name;
    std::size_t pictures;  // one line each, one line per call
    // Counts the engine the batch starts with, so a limit of 4 leaves room for three more.
    std::size_t limit;
    bool factory_fails;
    std::size_t engines;  // after the run
    std::string error;
  };
  // The expected count is the smaller of calls and limit, but not less than the one engine given
  // at the start: 0 calls leave 1, 3 calls under a limit of 8 give 3, and 20 calls under a limit
  // of 4 give 4. When the factory fails, the first engine stays alone.
  const std::vector<Case> cases = {
      {"NoTextNoEngineBuilt", 0, 8, false, 1, ""},
      {"FewerCallsThanTheLimit", 3, 8, false, 3, ""},
      {"MoreCallsThanTheLimit", 20, 4, false, 4, ""},
      {"FailingFactoryEndsThePass", 3, 8, true, 1, "Failed to initialise OCR engine: no model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CallLog> log;
    // One line per call makes the number of calls equal to the number of one-line pictures, which
    // the engine counts below rely on.
    OcrBatch batch = new_ocr_batch(one(log), 1);
    batch.engine_limit = c.limit;
    // The factory captures the case and the log by reference, which holds because the batch ends
    // with the same loop pass. All engines built here write to the one log, so its size is the
    // total over all workers.
    batch.make_engine = [&]() -> Result<std::unique_ptr<LineRecogniser>> {
      if (c.factory_fails) return fail("Failed to initialise OCR engine: no model");
      return std::make_unique<FakeRecogniser>(name_by_width, log);
    };
    // A transparent picture when there is to be no text: no line, so no call.
    if (c.pictures == 0) ASSERT_TRUE(push_ocr_image(batch, {std::vector<std::uint8_t>(40 * 20 * 4, 0), 40, 20, 0, 1}, {}));
    for (std::size_t i = 0; i < c.pictures; ++i)
      ASSERT_TRUE(push_ocr_image(batch, box(10 + static_cast<std::uint32_t>(i), i, i + 0.5), {}));
    // Pushing these few pictures builds no engine; the added ones appear only once run_ocr_batch
    // knows how many calls there are.
    EXPECT_EQ(batch.engines.size(), 1u);
    const Status ran = run_ocr_batch(batch);
    EXPECT_EQ(batch.engines.size(), c.engines);
    if (!c.error.empty()) {
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error(), c.error);
      continue;
    }
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(batch.results.size(), c.pictures);
    EXPECT_EQ(log->call_sizes().size(), c.pictures);
  }
}

TEST(OcrBatch, AddedEnginesAreBuiltSideBySide) {
  // Each build waits until all three are under way: built one after the other, the first would
  // give up waiting and fail the pass.
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex above, as the factory runs on several threads at once.
  std::size_t started = 0;
  std::shared_ptr<CallLog> log;
  OcrBatch batch = new_ocr_batch(one(log), 1);
  // With one engine present and four one-line calls to come, exactly three have to be built, the
  // number the factory waits for.
  batch.engine_limit = 4;
  batch.make_engine = [&]() -> Result<std::unique_ptr<LineRecogniser>> {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    // Waiting releases the mutex, which lets the other builds come in and count themselves. The
    // count stays at 3 afterwards, so a thread that wakes late still passes. The time limit turns
    // a serial build into a failed test instead of a hang.
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 3; }))
      return fail("engines were built one after the other");
    return std::make_unique<FakeRecogniser>(name_by_width, log);
  };
  for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(push_ocr_image(batch, box(10 + i, i, i + 0.5), {}));
  const Status ran = run_ocr_batch(batch);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(batch.engines.size(), 4u);
  std::vector<std::string> texts;
  for (const SrtEntry& entry : batch.results) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"w20", "w21", "w22", "w23"}));
}

TEST(OcrBatch, PicturesWithoutSizeOrPixelsAreOfferedButNotAccepted) {
  std::shared_ptr<CallLog> engine;
  OcrBatch batch = new_ocr_batch(one(engine), 4);
  // 10 by 20 pixels need 800 bytes; taking one away leaves 799, too few for the stated size.
  OcrPicture short_pixels = box(10, 0, 1);
  short_pixels.pixels.pop_back();
  // No width, no height, and too few pixels. Each push still succeeds: such a picture is skipped
  // and does not end the conversion.
  for (OcrPicture picture : {box(0, 0, 1), OcrPicture{{}, 10, 0, 0, 1}, short_pixels})
    ASSERT_TRUE(push_ocr_image(batch, std::move(picture), [](const std::string&) {}));
  EXPECT_EQ(batch.offered, 3u);
  EXPECT_EQ(batch.accepted, 0u);
  auto entries = finish_ocr(std::move(batch), "SUP");
  ASSERT_FALSE(entries);
  // Pictures were offered, so the message speaks of missing text. The message about missing frames
  // belongs to a batch that was offered nothing.
  EXPECT_EQ(entries.error(), "OCR did not recognise any text in the subtitle images.");
  EXPECT_TRUE(engine->call_sizes().empty());
}

TEST(OcrBatch, NoPictureAtAllNamesTheFormat) {
  for (std::string_view label : {"SUP", "VobSub"}) {
    std::shared_ptr<CallLog> engine;
    auto entries = finish_ocr(new_ocr_batch(one(engine), 4), label);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error(), "No subtitle frames found in " + std::string(label) + " file.");
  }
}

TEST(OcrBatch, EmptyRecognisedLinesAreLeftOutOfTheEntry) {
  std::shared_ptr<CallLog> engine;
  OcrRun run = run_pictures(one(engine, [](std::span<const LineImage> lines) -> Result<std::vector<std::string>> {
                           // The answer must hold one text for each line, so an unread line is an
                           // empty string and not a missing element.
                           std::vector<std::string> texts(lines.size());
                           texts[0] = "Top line";  // the second line reads as ""
                           return texts;
                         }),
                         4, {two_lines(1, 2)});
  ASSERT_TRUE(run.entries) << run.entries.error();
  ASSERT_EQ(run.entries->size(), 1u);
  EXPECT_EQ((*run.entries)[0].text, "Top line");
}

TEST(OcrBatch, LinesOfBothPicturesJoinedInLineOrderWithTheTextRules) {
  std::shared_ptr<CallLog> engine;
  // Both bands reach the engine in one call, as the limit is 4. They have the same size, so their
  // aspect ratios tie and the upper one has to stay first. The text rules then work on each line:
  // "l'm  here" loses a space and gains its I, and "(l)" becomes "(I)".
  OcrRun run = run_pictures(one(engine, [](std::span<const LineImage> lines) -> Result<std::vector<std::string>> {
                           std::vector<std::string> texts;
                           for (std::size_t i = 0; i < lines.size(); ++i) texts.push_back(i == 0 ? "l'm  here" : "(l)");
                           return texts;
                         }),
                         4, {two_lines(1, 2)});
  ASSERT_TRUE(run.entries) << run.entries.error();
  EXPECT_EQ((*run.entries)[0].text, "I'm here\n(I)");
}

TEST(OcrBatch, LinesGoToTheRecogniserOrderedByAspectRatio) {
  std::shared_ptr<CallLog> engine;
  // All boxes are 20 rows high, so the order by aspect ratio is the order by width. A limit of 100
  // puts every line in one call, which makes the sorting visible in a single list.
  OcrRun run = run_pictures(one(engine), 100, {box(300, 0, 1), box(50, 1, 2), box(120, 2, 3), box(50, 3, 4, 20)});
  ASSERT_TRUE(run.entries) << run.entries.error();
  // The two equal pictures are read once.
  EXPECT_EQ(engine->call_widths(), (std::vector<std::vector<std::uint32_t>>{{60, 130, 310}}));
  // The texts go back to their pictures, which keep their order.
  std::vector<std::string> texts;
  for (const SrtEntry& entry : *run.entries) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"w310", "w60", "w130", "w60"}));
}

TEST(OcrBatch, FailuresOfTheRecognisers) {
  struct Case {
    const char* name;
    Answer answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"miscounting", [](std::span<const LineImage>) -> Result<std::vector<std::string>> { return std::vector<std::string>(3); },
       "OCR returned 3 results for 4 lines"},
      {"failing", [](std::span<const LineImage>) -> Result<std::vector<std::string>> { return fail("model broke"); },
       "OCR prediction failed: model broke"},
      {"throwing", [](std::span<const LineImage>) -> Result<std::vector<std::string>> { throw std::runtime_error("x"); },
       "OCR worker panicked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CallLog> engine;
    // Four different one-line pictures and a limit of 4 make one call with four lines, hence "3
    // results for 4 lines". For the throwing case the exception has to be caught on the worker and
    // become an error; its own text "x" does not appear in the message.
    OcrRun run = run_pictures(one(engine, c.answer), 4, {box(10, 0, 1), box(11, 1, 2), box(12, 2, 3), box(13, 3, 4)});
    ASSERT_FALSE(run.entries);
    EXPECT_EQ(run.entries.error(), c.error);
  }
}

TEST(OcrBatch, AFailingWorkerDoesNotStopTheOthersAndTheFirstEngineFailureIsTheAnswer) {
  // Atomic because it is raised on a worker thread and read by the test's own thread.
  std::atomic<int> good_calls{0};
  OcrEngines engines;
  engines.push_back(std::make_unique<FakeRecogniser>(
      [](std::span<const LineImage>) -> Result<std::vector<std::string>> { return fail("first engine"); }));
  engines.push_back(std::make_unique<FakeRecogniser>([&](std::span<const LineImage> lines) {
    ++good_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the first engine gets a job too
    return name_by_width(lines);
  }));
  std::vector<OcrPicture> pictures;
  // Twenty different pictures at one line per call make twenty jobs for the two engines to share.
  for (std::uint32_t i = 0; i < 20; ++i) pictures.push_back(box(10 + i, i, i + 0.5));
  OcrRun run = run_pictures(std::move(engines), 1, std::move(pictures));
  ASSERT_FALSE(run.entries);
  EXPECT_EQ(run.entries.error(), "OCR prediction failed: first engine");
  // The failing engine stops after its first job, so 20 - 1 = 19 jobs remain for the other one.
  EXPECT_GE(good_calls.load(), 19);  // the other worker took every job left
}

TEST(OcrBatch, EntriesComeInPictureOrderWhicheverWorkerEndsFirst) {
  OcrEngines engines;
  for (int e = 0; e < 4; ++e)
    engines.push_back(std::make_unique<FakeRecogniser>([e](std::span<const LineImage> lines) {
      std::this_thread::sleep_for(std::chrono::milliseconds((lines[0].width * 7 + e * 3) % 11));
      return name_by_width(lines);
    }));
  std::vector<OcrPicture> pictures;
  // 37 and 200 share no factor, so the 60 widths all differ while going up and down: i = 5 gives
  // 195, i = 6 gives 22. A text put with the wrong picture would therefore show.
  for (std::uint32_t i = 0; i < 60; ++i) pictures.push_back(box(10 + (i * 37) % 200, i, i + 0.5));
  OcrRun run = run_pictures(std::move(engines), 1, std::move(pictures));
  ASSERT_TRUE(run.entries) << run.entries.error();
  ASSERT_EQ(run.entries->size(), 60u);
  for (std::uint32_t i = 0; i < 60; ++i) {
    EXPECT_EQ((*run.entries)[i].start, i);
    EXPECT_EQ((*run.entries)[i].text, "w" + std::to_string(20 + (i * 37) % 200));
  }
}

TEST(OcrBatch, ProgressEventCarriesInputPathAndMessageInOrder) {
  testing::RecordingHost host;
  emit_ocr_progress(host, "/films/a.sup", "Parsing PGS stream…");
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "ocr-progress");
  EXPECT_EQ(json_text(events[0].payload), R"({"inputPath":"/films/a.sup","message":"Parsing PGS stream…"})");
}

// ---- text rules ----

TEST(FixOcrWord, CommonMisreadingsOfCapitalI) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"l'm", "I'm"},       {"(l)", "(I)"},     {"we'Il", "we'll"},     {"lt", "It"},
      {"little", "little"}, {"l’ve", "I’ve"},   {"|", "I"},             {"lt's", "It's"},
      {"lsn't", "Isn't"},   {"l'd,", "I'd,"},   {"you'lI", "you'll"},   {"they'II!", "they'll!"},
      {"...", "..."},       {"\"l\"", "\"I\""}, {"Ilama", "Ilama"},     {"l'll", "I'll"},
  };
  for (const auto& [word, fixed] : cases) EXPECT_EQ(fix_ocr_word(word), fixed) << word;
}

TEST(OcrLineText, WhiteSpaceFullWidthFormsAndScripts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ＡＢＣ　１２３", "ABC 123"},
      {"l'm  fine\tthanks ", "I'm fine thanks"},
      {"！", "!"},
      {"日本　ＡＢＣ  l", "日本 ＡＢＣ l"},  // Japanese text: only the white space changes
      {"한국어  l", "한국어 l"},
      {"   ", ""},
      {"", ""},
      // Marks read for Latin shapes do not make a line Chinese: the stroke is I, dots are dots.
      {"丨 know. 丨t's late", "I know. It's late"},
      {"丨'm here 一 come in", "I'm here - come in"},
      {"Wait· · ·", "Wait. . ."},
      {"So・・・ you came。", "So... you came."},
      {"丨", "I"},
      {"中国 丨 人", "中国 丨 人"},  // with other ideographs the stroke stays what it is
  };
  for (const auto& [recognised, line] : cases) EXPECT_EQ(ocr_line_text(recognised), line) << recognised;
  // Folding by itself, without the other line rules: the ideographic space becomes a plain one
  // along with the letters and digits.
  EXPECT_EQ(fold_fullwidth("ＡＢＣ　１２３"), "ABC 123");
}

// ---- merging ----

TEST(MergeRepeatedEntries, SameTextWithinAQuarterSecondBecomesOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<SrtEntry> in;
    std::vector<std::tuple<double, double, std::string>> out;
  };
  // The gap runs from the end of the entry kept so far to the start of the next: 2.2 - 2.0 = 0.2
  // merges, 2.3 - 2.0 = 0.3 does not. An entry that starts before the one ahead of it is left
  // separate even with the same text. In the last case the end grows from 2 to 3 before the third
  // entry is compared; measured from the first end, its gap would be a whole second.
  const std::vector<Case> cases = {
      {"gap of 0.2 s", {{1.0, 2.0, "Hello"}, {2.2, 3.0, "Hello"}}, {{1.0, 3.0, "Hello"}}},
      {"gap of 0.3 s", {{1.0, 2.0, "Hello"}, {2.3, 3.0, "Hello"}}, {{1.0, 2.0, "Hello"}, {2.3, 3.0, "Hello"}}},
      {"other text", {{1.0, 2.0, "Hello"}, {2.0, 3.0, "Bye"}}, {{1.0, 2.0, "Hello"}, {2.0, 3.0, "Bye"}}},
      {"earlier start", {{5.0, 6.0, "Hello"}, {4.9, 7.0, "Hello"}}, {{5.0, 6.0, "Hello"}, {4.9, 7.0, "Hello"}}},
      {"shorter repeat keeps the end", {{1.0, 4.0, "Hi"}, {2.0, 3.0, "Hi"}}, {{1.0, 4.0, "Hi"}}},
      {"NaN end counts as the smaller", {{1.0, 2.0, "Hi"}, {2.1, nan, "Hi"}}, {{1.0, 2.0, "Hi"}}},
      {"three in a row", {{1, 2, "A"}, {2, 3, "A"}, {3, 4, "A"}}, {{1, 4, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SrtEntry> merged = merge_repeated_entries(c.in);
    // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(merged.size(), c.out.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
      // Exact comparison of doubles works here because a merged entry takes its times unchanged
      // from the input. A NaN that slipped through would fail the check on the end, as it equals
      // nothing.
      EXPECT_EQ(merged[i].start, std::get<0>(c.out[i]));
      EXPECT_EQ(merged[i].end, std::get<1>(c.out[i]));
      EXPECT_EQ(merged[i].text, std::get<2>(c.out[i]));
    }
  }
}

}  // namespace
}  // namespace quillora::subtitle
