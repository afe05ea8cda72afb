// The preview commands through quillora-cli with Debian's ffmpeg linked into temporary
// XDG folders: proxy heights, a repackaged H.264 copy, a file without video, a cancel in
// the middle of a proxy, and the cached lookup. (An FFmpeg update holds its claim only
// while it swaps the install, which a CLI session cannot hold open; the refusal during an
// update is shown on the state itself in preview_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "core/process.h"
#include "core/text.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::CliOptions;
using testing::LiveCli;

// Runs quillora-cli as a child process on media that a real FFmpeg generates under a temporary
// root, then checks both the JSON answers and what is left on disk. The batch tests send their
// calls through run and match the answers by call id; finished copies are looked for under the
// name expected_copy computes, and leftovers by file name prefix in the cache and temp folders.
// The cancel test needs a session that stays open, so it uses LiveCli and lets HalfFeeder keep
// FFmpeg waiting on a FIFO. A folder that does not exist counts as holding no such entry.
bool has_entry_starting(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

// What ffprobe says of a file's streams: "codec_name,codec_type,height" per stream.
std::string streams_of(const fs::path& file) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffprobe";
  // With csv=p=0 each stream is one bare line. ffprobe prints the fields in its own order, codec
  // name first, whatever order is asked for here: a 360-line proxy gives "h264,video,360".
  spec.args = {"-v", "error", "-show_entries", "stream=codec_type,codec_name,height", "-of", "csv=p=0", file.string()};
  spec.capture_stdout = true;
  spec.timeout = std::chrono::seconds(30);
  // Trimming the final newline lets a file with one stream compare equal to a plain string; a
  // second stream would add a line and break the equality.
  return std::string(trim(run_process(spec).stdout_text));
}

class PreviewCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test starts without FFmpeg
    // in place.
    auto linked = testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg"));
    ASSERT_TRUE(linked) << linked.error();
    // FFmpeg does not create folders for its output, so this one has to exist before make_media
    // writes into it.
    fs::create_directories(media_);
  }

  CliOptions options() const {
    CliOptions options = folder_.cli_options();
    // One batch may hold several real encodes, and the limit covers the whole run of the process.
    options.timeout = std::chrono::seconds(180);
    return options;
  }

  fs::path cache_folder() const { return folder_.cache() / "video_preview"; }
  fs::path temp_folder() const { return folder_.data_path("temp"); }

  // Where the copy of `video` as it is now belongs.
  std::string expected_copy(const fs::path& video, std::string_view kind) const {
    struct stat info {};
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(stat(video.c_str(), &info), 0);
    // The cast comes before the multiplication so that the sum is done in 128 bits. A time of 2 s
    // and 5 ns becomes 2000000005.
    unsigned __int128 ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u + info.st_mtim.tv_nsec;
    // Path, size and modification time make the key, so changing the video after the run would
    // make this name a different copy.
    std::uint64_t key = media_cache_key(video.string(), static_cast<std::uint64_t>(info.st_size), ns);
    return (cache_folder() / (std::string(kind) + "_v1_" + cache_key_text(key) + ".mp4")).string();
  }

  // All calls go to one process as a single input. Each call is the three-element array built by
  // call(): id, command, arguments. The map is keyed by id, so the order in which the answers
  // arrive does not matter.
  std::map<Json, Json> run(const std::vector<Json>& calls) {
    std::string input;
    for (const Json& call : calls) input += testing::cli_call(call[0], call[1], call[2]);
    testing::CliRun run = testing::run_cli(input, options());
    return testing::cli_answers(run.lines);
  }

  static Json call(int id, const std::string& command, Json args) { return Json::array({id, command, args}); }

  testing::TempAppFolder folder_;
  // Must stay below folder_: members are initialised in declaration order and this one reads its
  // root.
  fs::path media_ = folder_.root() / "media";
};

TEST_F(PreviewCli, ProxiesAreAtMost480LinesHighAndEven) {
  struct Source {
    const char* size;
    const char* height;
  };
  // 1080 lines are capped at 480; 361 is odd and goes down to 360, as yuv420p needs even sizes;
  // 360 is already even and below the cap, so it is kept.
  const Source sources[] = {{"1920x1080", "480"}, {"642x361", "360"}, {"640x360", "360"}};
  std::vector<Json> calls;
  for (int i = 0; i < 3; ++i) {
    fs::path video = media_ / (std::string("source") + std::to_string(i) + ".mkv");
    // FFV1 accepts the odd 361 lines, which an H.264 source in yuv420p could not have.
    auto made = testing::make_media({"-f", "lavfi", "-i", std::string("testsrc=s=") + sources[i].size + ":r=5:d=1",
                                     "-c:v", "ffv1", video.string()});
    ASSERT_TRUE(made) << made.error();
    calls.push_back(call(i, "prepare_video_preview", {{"video_path", video.string()}, {"mode", "transcode"}, {"duration", 1.0}}));
  }
  auto answers = run(calls);
  for (int i = 0; i < 3; ++i) {
    // Has to be built exactly as in the first loop, since the path is part of the cache key.
    fs::path video = media_ / (std::string("source") + std::to_string(i) + ".mkv");
    const Json& answer = answers[Json(i)];
    ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
    EXPECT_EQ(answer["ok"], expected_copy(video, "proxy"));
    EXPECT_EQ(streams_of(answer["ok"].get<std::string>()), std::string("h264,video,") + sources[i].height) << sources[i].size;
  }
  EXPECT_FALSE(has_entry_starting(temp_folder(), "preview_"));
}

TEST_F(PreviewCli, AnH264MatroskaIsRepackagedWithoutSoundAndFoundAgain) {
  fs::path video = media_ / "clip.mkv";
  // The source gets a sound track on purpose: the single line expected from streams_of below then
  // proves that the copy dropped it.
  auto made = testing::make_media({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1", "-f", "lavfi", "-i",
                                   "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", video.string()});
  ASSERT_TRUE(made) << made.error();
  auto answers = run({call(1, "cached_video_preview", {{"video_path", video.string()}, {"mode", "remux"}}),
                      call(2, "prepare_video_preview", {{"video_path", video.string()}, {"mode", "remux"}, {"duration", 1.0}})});
  // A copy that has not been made is a successful answer of null, not an error.
  EXPECT_EQ(answers[Json(1)], Json({{"id", 1}, {"ok", nullptr}}));
  ASSERT_TRUE(answers[Json(2)].contains("ok")) << json_text(answers[Json(2)]);
  std::string copy = expected_copy(video, "remux");
  EXPECT_EQ(answers[Json(2)]["ok"], copy);
  EXPECT_EQ(streams_of(copy), "h264,video,120");

  // This second batch starts a new process, so the copy can only be found through what the first
  // one left on disk.
  answers = run({call(3, "cached_video_preview", {{"video_path", video.string()}, {"mode", "remux"}}),
                 call(4, "cached_video_preview", {{"video_path", video.string()}, {"mode", "transcode"}})});
  EXPECT_EQ(answers[Json(3)], Json({{"id", 3}, {"ok", copy}}));
  // The mode is part of the file name, so a remuxed copy never answers for a proxy.
  EXPECT_EQ(answers[Json(4)], Json({{"id", 4}, {"ok", nullptr}}));
  EXPECT_FALSE(has_entry_starting(temp_folder(), "preview_"));
}

TEST_F(PreviewCli, AFileWithoutVideoCannotBeCopiedInEitherMode) {
  fs::path song = media_ / "song.mp3";
  ASSERT_TRUE(testing::make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", song.string()}));
  auto answers = run({call(1, "prepare_video_preview", {{"video_path", song.string()}, {"mode", "remux"}, {"duration", 1.0}}),
                      call(2, "prepare_video_preview", {{"video_path", song.string()}, {"mode", "transcode"}, {"duration", 1.0}})});
  // A failed remux gives one fixed sentence, while the transcode failure below also carries the
  // end of FFmpeg's output.
  EXPECT_EQ(answers[Json(1)], Json({{"id", 1}, {"err", "This video cannot be repackaged for the preview."}, {"ending", "failed"}}));
  ASSERT_TRUE(answers[Json(2)].contains("err")) << json_text(answers[Json(2)]);
  std::string error = answers[Json(2)]["err"];
  const std::string prefix = "Could not make a preview of this video.\n\n";
  ASSERT_TRUE(error.starts_with(prefix)) << error;
  std::string tail = error.substr(prefix.size());
  // Eight lines joined have seven breaks, because the last line ends without one.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 7) << tail;  // FFmpeg's last 8 lines
  EXPECT_TRUE(tail.ends_with("Stream map '0:V:0' matches no streams.\nTo ignore this, add a trailing '?' to the map."))
      << tail;
  EXPECT_FALSE(has_entry_starting(cache_folder(), "remux_"));
  EXPECT_FALSE(has_entry_starting(cache_folder(), "proxy_"));
  EXPECT_FALSE(has_entry_starting(temp_folder(), "preview_"));
}

TEST_F(PreviewCli, TheCachedLookupOfAMissingVideoIsAnError) {
  std::string missing = (media_ / "gone.mkv").string();
  auto answers = run({call(1, "cached_video_preview", {{"video_path", missing}, {"mode", "transcode"}})});
  // Here the video itself cannot be read, which is an error, unlike a readable video whose copy is
  // not made yet.
  EXPECT_EQ(answers[Json(1)], Json({{"id", 1}, {"err", "Could not read " + missing + ": No such file or directory"}, {"ending", "failed"}}));
}

// Feeds a file into a FIFO a piece at a time, up to half of it, then holds the FIFO open
// without writing, so the FFmpeg reading it is busy for a while and then waits for ever.
class HalfFeeder {
 public:
  HalfFeeder(const fs::path& fifo, std::string bytes) : bytes_(std::move(bytes)) {
    fd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never blocks, never sees EPIPE
    // Started last, once fd_ and bytes_ are set, because feed reads both without a lock. If the
    // open failed, poll ignores the negative descriptor and times out, so the thread just loops
    // until it is stopped.
    thread_ = std::thread([this] { feed(); });
  }
  ~HalfFeeder() {
    {
      // Setting the flag under the mutex closes the gap between the waiter's check of stop_ and
      // its going to sleep, where the notification would otherwise be lost.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    // Joining before the close keeps the thread from using a closed descriptor.
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool opened() const { return fd_ >= 0; }

 private:
  void feed() {
    std::size_t half = bytes_.size() / 2;
    std::size_t done = 0;
    while (!stop_ && done < half) {
      pollfd p{fd_, POLLOUT, 0};
      // A full FIFO makes poll time out after 50 ms, and the loop then looks at stop_ again, so
      // the destructor is never held up for long.
      if (poll(&p, 1, 50) <= 0) continue;
      // About 200 KB a second at most: 8192 bytes every 40 ms. The minimum stops exactly at the
      // half; for 20000 bytes the pieces are 8192, 8192 and 3616 if each write is complete. A
      // short write only advances by what was taken.
      ssize_t n = write(fd_, bytes_.data() + done, std::min<std::size_t>(8192, half - done));
      if (n > 0) done += static_cast<std::size_t>(n);
      // A steady pace keeps FFmpeg at work long enough to report its progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stop_.load(); });
  }

  std::string bytes_;
  int fd_ = -1;
  // Atomic because feed tests it in its loop without holding the mutex.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::thread thread_;
};

TEST_F(PreviewCli, ACancelInTheMiddleOfAProxyLeavesNoFileAndASecondCancelFindsNothing) {
  fs::path stream = folder_.root() / "stream.ts";
  // An MPEG transport stream can be read from start to end without seeking, which a FIFO requires.
  ASSERT_TRUE(testing::make_media({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=30", "-c:v", "mpeg2video",
                                   "-f", "mpegts", stream.string()}));
  fs::path fifo = media_ / "live.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Declared before the CLI session and so destroyed after it: the FIFO stays open for as long as
  // the session lives, and FFmpeg sees no end of input.
  HalfFeeder feeder(fifo, testing::read_file(stream));
  ASSERT_TRUE(feeder.opened());

  LiveCli cli(options());
  Json args = {{"video_path", fifo.string()}, {"mode", "transcode"}, {"duration", 30.0}};
  cli.call(1, "prepare_video_preview", args);
  // A cancel sent earlier could arrive before FFmpeg runs; a progress event proves that the encode
  // is under way.
  ASSERT_TRUE(cli.wait_for_line(
      [](const Json& line) { return line.is_object() && line.value("event", "") == "video-preview-progress"; },
      std::chrono::seconds(60)));
  ASSERT_TRUE(has_entry_starting(temp_folder(), "preview_"));  // FFmpeg is writing its scratch file

  cli.call(2, "cancel_video_preview", {{"video_path", fifo.string()}});
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Preview cancelled."}, {"ending", "cancelled"}}));
  // The job ended with the answer to call 1, so there is nothing left to cancel and the answer is
  // false rather than an error.
  cli.call(3, "cancel_video_preview", {{"video_path", fifo.string()}});
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", false}}));

  // No child process may remain, so FFmpeg has to be both stopped and reaped by now.
  EXPECT_EQ(testing::children_of(cli.pid()), std::vector<pid_t>{});
  EXPECT_FALSE(has_entry_starting(cache_folder(), "proxy_v1_"));
  EXPECT_FALSE(has_entry_starting(temp_folder(), "preview_"));
}

}  // namespace
}  // namespace quillora
