// The readers of outside programs' output: FFmpeg's, whisper.cpp's, sherpa-onnx's and
// ffsubsync's lines. A byte choosing the size of the pieces the stream arrives in, then the
// stream; the pieces go through the process layer's line splitter to every line reader.
#include "core/host.h"
#include "core/process_streams.h"
#include "fuzz_support.h"
#include "playback.h"
#include "sherpa/asr_output.h"
#include "subtitles/sync.h"
#include "transcription/progress.h"
#include "utils.h"

using namespace quillora;
using process_detail::LineSplitter;
using sync_detail::Clock;
using sync_detail::FfsubsyncLogReader;
using sync_detail::SyncLogSlots;

namespace {

// Checks every event a reader sends: percentages stay within 0..100.
class CheckingHost : public Host {
 public:
  // An event may carry either key, both or neither. A missing or non-numeric value is passed over,
  // so this checks the range and not that a percentage is present.
  void emit(std::string_view, const Json& payload) override {
    for (const char* key : {"percentage", "percent"}) {
      auto value = payload.find(key);
      if (value == payload.end() || !value->is_number()) continue;
      double percent = value->get<double>();
      // Written as a negated range so that NaN, for which every comparison is false, also counts
      // as broken.
      if (!(percent >= 0 && percent <= 100)) fuzz::broken("a progress event outside 0..100");
    }
  }
  void answer(CallId, Outcome<Answer>) override {}
  Status close_main_window() override { return ok(); }
  void show_and_focus_main_window() override {}
  void hide_menu_bar() override {}
  // Runs the function at once on the calling thread, so whatever it emits is checked before the
  // call returns.
  void post_to_main(std::function<void()> fn) override { fn(); }
};

// Tries the stateless parsers on one line. No result is a fine answer for arbitrary text; only a
// value that was read has to make sense. The seconds use the negated form to catch NaN as well.
void read_line(std::string_view line) {
  if (auto seconds = parse_ffmpeg_time_seconds(line); seconds && !(*seconds >= 0))
    fuzz::broken("FFmpeg's time reads negative");
  if (auto percent = parse_whisper_progress_percent(line); percent && (*percent < 0 || *percent > 100))
    fuzz::broken("whisper.cpp's percent outside 0..100");
  (void)parse_arrow_end_seconds(line);
  (void)parse_ffmpeg_out_time(line);
  (void)parse_duration_text(line);
  if (auto seconds = parse_progress_out_time_us(line); seconds && !(*seconds >= 0))
    fuzz::broken("an out_time_us position reads negative");
  if (auto segment = parse_asr_line(line); segment && segment->start > segment->end)
    fuzz::broken("a recognised segment starts after its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives 1 to 64 and never 0, which would keep the loop below from advancing: a first byte of 63
  // gives 64, and 64 gives 1.
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view stream = fuzz::as_text(data + 1, size - 1);

  CheckingHost host;
  auto gate = std::make_shared<ProgressGate>();
  ExtractionProgressReport extraction(host, "in.mp4", gate, 60);
  // Both whisper reports share this gate, while the extraction report has its own.
  auto whisper_gate = std::make_shared<ProgressGate>();
  WhisperOutputReport segments(WhisperOutputReport::Kind::SegmentTimes, host, "in.mp4", whisper_gate, 60);
  WhisperOutputReport percents(WhisperOutputReport::Kind::Percent, host, "in.mp4", whisper_gate, 60);
  ProgressReader percent_reader = percent_progress_reader(host, "embed-progress", "in.mp4", 60);
  // Two chunks of 30 seconds, the second starting at 30, add up to the 60 seconds given to the
  // other reports.
  std::vector<AudioChunk> chunks(2);
  chunks[0].duration = 30;
  chunks[1].offset = 30;
  chunks[1].duration = 30;
  auto chunk_progress = std::make_shared<ChunkProgress>(chunks, [](std::int32_t percent) {
    if (percent < 0 || percent > 100) fuzz::broken("a chunk percentage outside 0..100");
  });
  AsrOutputReport asr(chunk_progress, 1, 30);
  SyncLogSlots slots;
  // Captured by reference in the callback below, so it has to be declared before the reader and
  // outlive it.
  std::int32_t last_sync = 0;
  // A stage line reports its stage's own percentage even when that is lower (a stage seen
  // again); bars and heartbeats only ever raise it.
  FfsubsyncLogReader sync(slots, [&last_sync](std::int32_t percent, const std::string& message) {
    if (percent < 0 || percent > 100) fuzz::broken("ffsubsync's percentage outside 0..100");
    // Only these two messages must raise the percentage; any other one sets a new base. After 40,
    // another message at 10 passes, and then a bar must report at least 11.
    bool rising = message.starts_with("Extracting audio...") || message.starts_with("Extracting audio (");
    if (rising && percent <= last_sync) fuzz::broken("an ffsubsync bar or heartbeat did not raise the percentage");
    last_sync = percent;
  }, true, Clock::time_point{});

  LineSplitter splitter;
  // Every line goes to every reader, whichever program it resembles, so each also meets lines
  // meant for the others.
  auto on_line = [&](std::string_view line, bool) {
    read_line(line);
    extraction.on_line(line);
    segments.on_line(line);
    percents.on_line(line);
    percent_reader(line);
    asr.on_line(line);
  };
  // A made-up clock keeps runs repeatable. It starts at the time given to the sync reader and
  // moves 3 seconds per piece: 40 bytes in pieces of 16 arrive at 3, 6 and 9 seconds.
  Clock::time_point now{};
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    std::string_view bytes = stream.substr(at, piece);
    splitter.feed(bytes, on_line);
    now += std::chrono::seconds(3);
    sync.feed(bytes, now);
    // A piece that begins with this byte also triggers an idle call, which lets the input choose
    // where silences fall. The loop condition keeps bytes from being empty, as front() requires.
    if (bytes.front() == '\x07') sync.idle(now + std::chrono::seconds(30));
  }
  sync.end_of_stream(now);
  return 0;
}
