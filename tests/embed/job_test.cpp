// The embedding job in the test's own process, with Debian's FFmpeg and ffprobe and, to
// provoke faults, small wrappers around them: refusals before any file is written, the
// injected file failures, a result that loses a stream, a file that takes the planned name,
// a replace that is already running, cancels in the probes and in FFmpeg. After each ending
// nothing of the run is left: no temporary output, no work file, no journal entry.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <set>

#include "core/json.h"
#include "core/text.h"
#include "embed.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::make_media;
using testing::read_file;
using testing::RecordingHost;
using testing::TempAppFolder;
using testing::TempDir;
using testing::write_file;

// The sentence the command passes for a cancelled job (its answer and its error event).
constexpr std::string_view kCancelSentence = "Embedding cancelled";

// One cue that ends within the two-second video. The byte order mark test compares the written
// file with this text byte for byte.
constexpr const char* kSrt = "1\n00:00:00,500 --> 00:00:01,500\nHello\n";

// The defaults give a valid subtitle, so a test spells out only the content or format it is about.
// The language is "eng" and there is no title.
EmbedSubtitle srt(std::string content = kSrt, std::string format = "srt") {
  return EmbedSubtitle{std::move(content), std::move(format), "eng", std::nullopt};
}

// Lists hidden names as well, and a missing folder as empty. The sorting lets expect_nothing_left
// compare the result with its own sorted list.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// A FIFO the test reads to learn that a wrapper script has reached a point.
fs::path make_fifo(const fs::path& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

// The first line written into the FIFO within a minute, or "" (a wrapper that never came:
// the job failed before it ran the program), so that a test fails instead of hanging.
std::string read_fifo_line(const fs::path& fifo) {
  // Without O_NONBLOCK this open would wait for a writer, for ever if none came. With it the open
  // returns at once, and a script blocked on opening the FIFO for writing can go on.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Pieces are collected until a newline arrives, so an id split over two reads, "12" and then
  // "34\n", still comes out as "1234".
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      line.append(buffer, static_cast<std::size_t>(got));
    } else {
      ::usleep(10'000);  // no writer yet (0) or nothing written yet (EAGAIN)
    }
  }
  ::close(fd);
  // If no newline came in time, find gives npos and substr returns whatever was read, which is ""
  // when nothing was.
  return line.substr(0, line.find('\n'));
}

// Each test gets its own app folder, state, recording host and small video. The FIFOs and helper
// files live in sync_, apart from the media folder, so that expect_nothing_left can demand an
// exact list of files there.
class EmbedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    auto linked = testing::link_system_ffmpeg(programs());
    ASSERT_TRUE(linked.has_value()) << linked.error();
    // Points the job at the temporary app folder, and so at the programs that wrap() replaces.
    state_.folders = folder_.folders();
    video_ = media_ / "movie.mkv";
    auto made = make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac", video_.string()});
    ASSERT_TRUE(made.has_value()) << made.error();
    // The bytes are kept in memory, so a later comparison notices any change to the video's
    // content, not only to its size or time.
    original_bytes_ = read_file(video_);
  }

  fs::path programs() const { return folder_.data_path("binaries/ffmpeg"); }

  // The start of a wrapper that reports its process id on the FIFO "started" and then
  // waits until the test releases that id.
  std::string hold() {
    // One "started" FIFO serves all wrappers of a test, hence made only once even if hold() is
    // called again.
    if (!fs::exists(sync_ / "started")) make_fifo(sync_ / "started");
    const std::string dir = sync_.path().string();
    // The order matters: a wrapper with id 4711 first makes "go-4711", then reports 4711, then
    // waits. Were the report first, release() could create "go-4711" as a plain file before mkfifo
    // ran. The $$ stands outside the single quotes because the shell would not expand it within
    // them.
    return "mkfifo '" + dir + "/go-'$$\necho $$ > '" + dir + "/started'\nread x < '" + dir + "/go-'$$\n";
  }
  // The process id of the next wrapper that reached its hold.
  std::string held() {
    // Reads one report per call. With two jobs, take the first id before starting the second job,
    // or it is unclear which id belongs to which.
    std::string pid = read_fifo_line(sync_ / "started");
    EXPECT_FALSE(pid.empty()) << "no wrapped program started within a minute";
    return pid;
  }
  // Opening for writing blocks until the wrapper opens its end. The temporary stream is flushed
  // and closed at the end of the statement, which completes the wrapper's read.
  void release(const std::string& pid) { std::ofstream(sync_ / ("go-" + pid)) << "go\n"; }

  // Puts a shell script in place of one of the programs.
  void wrap(const std::string& program, const std::string& body) {
    const fs::path path = programs() / program;
    // Writing without removing first would go through a link and overwrite the program it points
    // to.
    fs::remove(path);
    write_file(path, "#!/bin/sh\n" + body);
    // The job starts the script as a program, so it needs the execute bit, which a newly written
    // file does not get by default.
    fs::permissions(path, fs::perms::owner_all);
  }

  // Starts from a default request without audio. Tests that need another video, audio or a title
  // change the returned object before running it.
  EmbedRequest request(std::vector<EmbedSubtitle> subtitles, EmbedOutput output = EmbedOutput::NewFile) {
    EmbedRequest request;
    request.video_path = video_.string();
    request.subtitles = std::move(subtitles);
    request.options.output = output;
    return request;
  }

  // Blocks until the job has ended, so a test that wants to act during a run calls it in a second
  // thread. The ops parameter lets a test put failing file operations in place of the real ones.
  Outcome<std::string> run(const EmbedRequest& request, const EmbedFileOps& ops = default_embed_file_ops()) {
    return run_embed_job(host_, state_, "main", request, kCancelSentence, ops);
  }

  // Keeps only the progress payloads, so other events sent to the host do not disturb the counts
  // and positions the tests check.
  std::vector<Json> events() const {
    std::vector<Json> payloads;
    for (const auto& record : host_.events()) {
      if (record.event == "embed-progress") payloads.push_back(record.payload);
    }
    return payloads;
  }

  // Nothing of a run is left beside the video, in "temp" or in the journal.
  void expect_nothing_left(const std::vector<fs::path>& kept = {}) const {
    // The list must match exactly, so a forgotten temporary file fails the test just as a missing
    // result does. Files a test adds on purpose have to be passed in as kept.
    std::vector<fs::path> expected = {"movie.mkv"};
    expected.insert(expected.end(), kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(media_.path()), expected);
    EXPECT_TRUE(files_in(folder_.data_path("temp")).empty());
    EXPECT_TRUE(files_in(folder_.data_path("embed_journal")).empty());
  }

  void expect_video_unchanged() const { EXPECT_EQ(read_file(video_), original_bytes_); }

  TempAppFolder folder_;
  TempDir media_;
  TempDir sync_;
  AppState state_;
  RecordingHost host_;
  fs::path video_;
  std::string original_bytes_;
};

// Flattens the three endings into one string, so a single comparison covers them and shows the
// real ending on a mismatch. The "success: " prefix keeps a returned path from being taken for a
// failure sentence.
std::string failure_of(const Outcome<std::string>& outcome) {
  if (outcome) return "success: " + *outcome;
  if (outcome.error().cancelled()) return "cancelled";
  return outcome.error().sentence;
}

struct RefusalCase {
  const char* name;
  std::vector<EmbedSubtitle> subtitles;
  // Only "text.wav" is created by the test; another name, such as "dub.wav", stays missing, which
  // is what the missing_audio case relies on.
  std::vector<std::string> audio_files;  // names in the media folder; "*text.wav" holds text
  EmbedOutput output;
  const char* video_name;  // nullptr: the generated video
  const char* sentence;
};

class EmbedJobRefusal : public EmbedJob, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal must send exactly two events, "Preparing…" and the error, and change nothing on
// disk beyond the files the test itself put there.
TEST_P(EmbedJobRefusal, AnswersTheSentenceAndLeavesNothing) {
  const RefusalCase& c = GetParam();
  EmbedRequest r = request(c.subtitles, c.output);
  std::vector<fs::path> kept;
  for (const std::string& name : c.audio_files) {
    if (name == "text.wav") {
      write_file(media_ / name, "this is not audio\n");
      kept.push_back(name);
    }
    r.audio.push_back(EmbedAudio{(media_ / name).string(), "eng", std::nullopt, false});
  }
  // The stand-alone file holds a single "x", so the expected sentence about AVI cannot depend on
  // reading streams from it.
  if (c.video_name) {
    write_file(media_ / c.video_name, "x");
    kept.push_back(c.video_name);
    r.video_path = (media_ / c.video_name).string();
  }
  auto outcome = run(r);
  EXPECT_EQ(failure_of(outcome), c.sentence);
  const auto sent = events();
  // Must stop on failure, since both elements are indexed below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], embed_progress_json(r.video_path, "embedding", std::nullopt, "Preparing…"));
  EXPECT_EQ(sent[1], embed_progress_json(r.video_path, "error", std::nullopt, c.sentence));
  expect_nothing_left(kept);
  expect_video_unchanged();
}

// The two cases with an empty and a .txt subtitle in swapped order show that subtitles are checked
// one after another: the first faulty one decides the sentence. Blanks, newlines and tabs alone
// count as empty, and format names are case-sensitive, so "SRT" is refused and quoted as it was
// given.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedJobRefusal,
    ::testing::Values(
        RefusalCase{"nothing_to_add", {}, {}, EmbedOutput::NewFile, nullptr,
                    "Choose at least one subtitle or audio track to add."},
        RefusalCase{"empty_before_txt", {srt(" \n\t"), srt(kSrt, "txt")}, {}, EmbedOutput::NewFile, nullptr,
                    "One of the subtitle files is empty."},
        RefusalCase{"txt_before_empty", {srt(kSrt, "txt"), srt("")}, {}, EmbedOutput::NewFile, nullptr,
                    "Cannot embed .txt subtitles; use SRT, ASS or WebVTT."},
        RefusalCase{"upper_case_format", {srt(kSrt, "SRT")}, {}, EmbedOutput::NewFile, nullptr,
                    "Cannot embed .SRT subtitles; use SRT, ASS or WebVTT."},
        RefusalCase{"missing_audio", {}, {"dub.wav"}, EmbedOutput::NewFile, nullptr,
                    "The audio file dub.wav is missing. Mix the dub again."},
        RefusalCase{"audio_holding_text", {}, {"text.wav"}, EmbedOutput::NewFile, nullptr,
                    "text.wav has no audio that FFmpeg can read."},
        RefusalCase{"replace_in_avi", {srt()}, {}, EmbedOutput::Replace, "clip.avi",
                    "AVI files cannot hold extra tracks. Choose \"Save as a new file\" to get an MKV copy with them."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbedJob, LeadingByteOrderMarksAreNotWritten) {
  // The wrapper keeps what FFmpeg was given as the subtitle file before running it.
  const fs::path copy = sync_ / "sub.srt";
  // "for a" walks through the arguments and copies the one that looks like the work file of the
  // first subtitle. It has to happen during the run, because the job removes that file at its end.
  // The exec then hands the unchanged arguments to the real FFmpeg.
  wrap("ffmpeg", "for a; do case \"$a\" in *embed_*_0.srt) cp \"$a\" '" + copy.string() +
                     "';; esac; done\nexec /usr/bin/ffmpeg \"$@\"\n");
  // Two UTF-8 byte order marks, six bytes, stand before the text; both must be gone, not only the
  // first.
  auto outcome = run(request({srt("\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(kSrt))}));
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  EXPECT_EQ(read_file(copy), kSrt);
  expect_nothing_left({"movie.subs.mkv"});
}

// The first two cases fail when the job creates its output file, the third when the finished
// result should take the video's place. All of them must end with the video's bytes unchanged.
TEST_F(EmbedJob, InjectedFileFailuresLeaveTheVideoAlone) {
  struct Case {
    const char* name;
    EmbedOutput output;
    EmbedFileOps ops;
    // A std::string because two of the sentences contain the temporary folder's path, known only
    // at run time.
    std::string sentence;
  };
  // Supplies the real operation for the slot that a case does not break, so that exactly one step
  // fails.
  const EmbedFileOps real = default_embed_file_ops();
  const std::string folder = media_.path().string();
  // The create cases differ in the error code alone: permission_denied leads to advice about the
  // folder, while another code is reported with the system's own text.
  const std::vector<Case> cases = {
      {"folder_refuses_writes", EmbedOutput::Replace,
       {[](const fs::path&) { return std::make_error_code(std::errc::permission_denied); }, real.replace},
       "Cannot write in " + folder + ". Choose a folder you can write to, or copy the video somewhere first."},
      {"other_create_failure", EmbedOutput::NewFile,
       {[](const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); }, real.replace},
       "Cannot create a file in " + folder + ": No space left on device"},
      {"video_locked", EmbedOutput::Replace,
       {real.create_empty,
        [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); }},
       "Could not replace movie.mkv (Device or resource busy). It may be open in a player or another program; "
       "close it and try again. The original is unchanged."},
  };
  // The cases share one video. That works only because each must leave it unchanged, which is
  // checked before the next one starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(run(request({srt()}, c.output), c.ops)), c.sentence);
    expect_nothing_left();
    expect_video_unchanged();
  }
}

TEST_F(EmbedJob, AResultThatLostAStreamIsDiscarded) {
  // The empty loop leaves the last argument, the output path, in $last. After a successful run the
  // script copies that file without its first subtitle stream and moves the copy over it. The
  // format is named because ".x" tells FFmpeg nothing. The job thus sees exit code 0 but a result
  // that lacks a track.
  wrap("ffmpeg",
       "for last; do :; done\n/usr/bin/ffmpeg \"$@\" || exit $?\n"
       "/usr/bin/ffmpeg -v error -y -i \"$last\" -map 0 -map -0:s:0 -c copy -f matroska \"$last.x\" && "
       "mv \"$last.x\" \"$last\"\n");
  // Two subtitles are asked for and the wrapper drops one, hence "1 subtitle tracks, not 2" in the
  // sentence.
  auto outcome = run(request({srt(), srt()}, EmbedOutput::Replace));
  EXPECT_EQ(failure_of(outcome),
            "The result failed its check, so it was discarded and nothing was changed: the new file has 1 subtitle "
            "tracks, not 2.");
  expect_nothing_left();
  expect_video_unchanged();
}

TEST_F(EmbedJob, AFileThatTookThePlannedNameMovesTheResultToTheNextName) {
  const fs::path planned = media_ / "movie.subs.mkv";
  // The script takes the name when FFmpeg starts: after the job chose it, but before the result is
  // ready to be put there.
  wrap("ffmpeg", "echo taken > '" + planned.string() + "'\nexec /usr/bin/ffmpeg \"$@\"\n");
  auto outcome = run(request({srt()}));
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  EXPECT_EQ(*outcome, (media_ / "movie.subs (2).mkv").string());
  // The other file keeps its content; the result must not overwrite it, although the name was free
  // at planning time.
  EXPECT_EQ(read_file(planned), "taken\n");
  EXPECT_EQ(events().back(), embed_progress_json(video_.string(), "completed", 100, "Saved as movie.subs (2).mkv"));
  expect_nothing_left({"movie.subs.mkv", "movie.subs (2).mkv"});
}

TEST_F(EmbedJob, ProgressRisesToTheEndWithoutRepeats) {
  auto outcome = run(request({srt()}));
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  const auto sent = events();
  ASSERT_GE(sent.size(), 3u);
  // Starting at -1 lets 0 pass as the first percentage, while the strict comparison below still
  // rejects repeats.
  int last = -1;
  // Leaves out the first event, "Preparing…", and the last, "completed": of five events it looks
  // at 1, 2 and 3.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["status"], "embedding");
    EXPECT_EQ(sent[i]["message"], "Copying the video with the subtitles…");
    const int percentage = sent[i]["percentage"].get<int>();
    EXPECT_GT(percentage, last);
    EXPECT_LE(percentage, 100);
    last = percentage;
  }
  // Guards against progress that stalls early: the last value before completion must be close to
  // the end.
  EXPECT_GE(last, 90);
  expect_nothing_left({"movie.subs.mkv"});
}

TEST_F(EmbedJob, AVideoWithoutDurationsGetsNoPercentages) {
  // Written as a live stream, the Matroska file carries no duration at all.
  const fs::path raw = media_ / "clip.mkv";
  // Made without sound and with FFmpeg's live option for Matroska.
  auto made = make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4", "-f",
                          "matroska", "-live", "1", raw.string()});
  ASSERT_TRUE(made.has_value()) << made.error();
  EmbedRequest r = request({srt()});
  r.video_path = raw.string();
  auto outcome = run(r);
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  EXPECT_EQ(*outcome, (media_ / "clip.subs.mkv").string());
  // The whole list is compared: without a duration there is no event between the first and the
  // last, not even one with an empty percentage.
  const std::vector<Json> expected = {embed_progress_json(r.video_path, "embedding", std::nullopt, "Preparing…"),
                                      embed_progress_json(r.video_path, "completed", 100, "Saved as clip.subs.mkv")};
  EXPECT_EQ(events(), expected);
}

// A cancel that arrives while ffprobe runs is remembered: the probe may finish, and the job then
// ends as cancelled instead of producing a result.
TEST_F(EmbedJob, ACancelDuringTheProbesEndsTheJobWhenFfmpegStarts) {
  wrap("ffprobe", hold() + "exec /usr/bin/ffprobe \"$@\"\n");
  // The job needs its own thread, because it stays blocked in the held probe while this one sends
  // the cancel.
  auto job = std::async(std::launch::async, [&] { return run(request({srt()}, EmbedOutput::Replace)); });
  const std::string probe = held();
  // True means that a job is registered under this path; the job is therefore already open to a
  // cancel during its probes.
  EXPECT_TRUE(state_.media_jobs.wake_job(video_.string()));
  // Only after the cancel, so that the cancel surely falls within the probe.
  release(probe);
  auto outcome = job.get();
  EXPECT_EQ(failure_of(outcome), "cancelled");
  EXPECT_EQ(events().back(), embed_progress_json(video_.string(), "error", std::nullopt, kCancelSentence));
  // The job has ended and is no longer registered, so a late cancel finds nothing.
  EXPECT_FALSE(state_.media_jobs.wake_job(video_.string()));
  expect_nothing_left();
  expect_video_unchanged();
}

// While a replace is held in FFmpeg, further jobs on the same video must be refused at once; then
// the cancel has to end the held process, and the video must be open to a new replace.
TEST_F(EmbedJob, ACancelStopsFfmpegAndASecondReplaceOfTheVideoIsRefused) {
  wrap("ffmpeg", hold() + "exec /usr/bin/ffmpeg \"$@\"\n");
  auto first = std::async(std::launch::async, [&] { return run(request({srt()}, EmbedOutput::Replace)); });
  const std::string running = held();

  // The same file by another spelling, replaced or copied while the first replace runs.
  RecordingHost other_host;
  // A running replace shuts out both kinds of job, since a copy would read a file that is about to
  // be exchanged.
  for (EmbedOutput output : {EmbedOutput::Replace, EmbedOutput::NewFile}) {
    EmbedRequest second = request({srt()}, output);
    // The extra "." makes the string differ while the file stays the same, so comparing the paths
    // as plain text would let the second job through.
    second.video_path = (media_ / "." / "movie.mkv").string();
    // Uses a host of its own, so that the refused jobs' events do not mix with those of the first,
    // which is still running in the other thread.
    EXPECT_EQ(failure_of(run_embed_job(other_host, state_, "main", second, kCancelSentence)),
              "Another job is already writing movie.mkv. Wait for it to finish, then try again.");
  }
  // The wrapper is killed while it waits: it never reaches FFmpeg.
  EXPECT_TRUE(state_.media_jobs.wake_job(video_.string()));
  EXPECT_EQ(failure_of(first.get()), "cancelled");
  // Signal 0 only asks whether the process exists. A killed child that nobody has waited for would
  // still exist, so -1 also shows that the job collected it.
  EXPECT_EQ(::kill(std::stoi(running), 0), -1);
  expect_nothing_left();
  expect_video_unchanged();

  // Once the first job has ended the video is free again.
  wrap("ffmpeg", "exec /usr/bin/ffmpeg \"$@\"\n");
  // Needs the wrapper without a hold set just above, or this run would wait for a release that
  // never comes.
  EXPECT_EQ(failure_of(run(request({srt()}, EmbedOutput::Replace))), "success: " + video_.string());
}

// Unlike a replace, a job that writes a new file does not shut out others of its kind, so both may
// be inside FFmpeg at the same time.
TEST_F(EmbedJob, NewFileJobsOnOneVideoRunSideBySide) {
  // Both plan "movie.subs.mkv"; the second to finish finds it taken and takes the next name.
  wrap("ffmpeg", hold() + "exec /usr/bin/ffmpeg \"$@\"\n");
  RecordingHost other_host;
  auto first = std::async(std::launch::async, [&] { return run(request({srt()})); });
  // Read before the second job starts, so this id is certain to be the first job's.
  const std::string one = held();
  auto second = std::async(std::launch::async, [&] { return run_embed_job(other_host, state_, "main", request({srt()}), kCancelSentence); });
  const std::string two = held();
  // The first job is released and finished before the second may go on, which decides who gets the
  // planned name and keeps the outcome the same on each run.
  release(one);
  auto a = first.get();
  release(two);
  auto b = second.get();
  EXPECT_EQ(failure_of(a), "success: " + (media_ / "movie.subs.mkv").string());
  EXPECT_EQ(failure_of(b), "success: " + (media_ / "movie.subs (2).mkv").string());
  expect_nothing_left({"movie.subs.mkv", "movie.subs (2).mkv"});
}

TEST(EmbedProgressPercent, WholePercentagesOfTheDuration) {
  struct Case {
    std::uint64_t out_time_us;
    double duration;
    std::optional<std::int32_t> percentage;
  };
  // 994,000 µs of 100 s is 0.994 percent and gives 1, so the value is rounded and not cut to 0.
  // Times beyond the end stop at 100, even for the largest 64-bit number, and a duration of 0
  // gives no percentage at all.
  const Case cases[] = {{0, 10, 0},           {994'000, 100, 1},    {995'000, 100, 1}, {5'000'000, 10, 50},
                        {10'000'000, 10, 100}, {99'000'000, 10, 100}, {5'000'000, 0, std::nullopt},
                        {UINT64_MAX, 2, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(ffmpeg_progress_percent(c.out_time_us, c.duration), c.percentage) << c.out_time_us << " of " << c.duration;
  }
}

// ----- what the result holds -------------------------------------------------------

std::string stdout_of(const std::string& program, const std::vector<std::string>& args) {
  // A failed program is recorded as a test failure and yields "", so callers carry on with empty
  // output instead of throwing.
  auto output = testing::system_program_output(program, args);
  EXPECT_TRUE(output.has_value()) << output.error();
  return output.value_or("");
}

// Returns an empty object when the text does not parse; callers that ask for a list with a default
// then get an empty one.
Json json_of(const std::string& program, const std::vector<std::string>& args) {
  auto parsed = parse_json(stdout_of(program, args));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : Json::object();
}

// Each track's type, old language code and IETF tag ("" when none) as mkvmerge reads them.
using TrackTags = std::vector<std::array<std::string, 3>>;
TrackTags track_tags(const fs::path& file) {
  TrackTags tags;
  // mkvmerge lists the tracks in file order, which makes the result comparable with an expected
  // list position by position.
  for (const Json& track : json_of("mkvmerge", {"-J", file.string()}).value("tracks", Json::array())) {
    const Json properties = track.value("properties", Json::object());
    tags.push_back({track.value("type", ""), properties.value("language", ""), properties.value("language_ietf", "")});
  }
  return tags;
}

// Runs the same check for a new file and for a replace, since both must treat the tags alike.
class EmbedJobLanguages : public EmbedJob, public ::testing::WithParamInterface<EmbedOutput> {};

TEST_P(EmbedJobLanguages, EveryTrackKeepsItsTagAndARegionalNewOneGetsBothForms) {
  write_file(sync_ / "a.srt", kSrt);
  write_file(sync_ / "b.srt", kSrt);
  const fs::path tagged = sync_ / "tagged.mkv";
  // In mkvmerge a --language option applies to the next input file, with the track number within
  // that file: 0 and 1 are the video's picture and sound, and each SRT has only track 0.
  stdout_of("mkvmerge", {"-q", "-o", tagged.string(), "--language", "0:fr-CA", "--language", "1:pt-BR",
                         video_.string(), "--language", "0:es-419", (sync_ / "a.srt").string(), "--language",
                         "0:zh-Hant", (sync_ / "b.srt").string()});
  // Takes the place of the generated video. A rename works only within one file system, so both
  // temporary folders must lie on the same one. From here on original_bytes_ no longer describes
  // the video.
  fs::rename(tagged, video_);
  TrackTags expected = track_tags(video_);
  // Checks the starting point first: if the source lacked the tags, finding them unchanged
  // afterwards would prove nothing.
  ASSERT_EQ(expected, (TrackTags{{"video", "fre", "fr-CA"},
                                 {"audio", "por", "pt-BR"},
                                 {"subtitles", "spa", "es-419"},
                                 {"subtitles", "chi", "zh-Hant"}}));
  EmbedSubtitle added = srt();
  added.language = "pt-BR";
  auto outcome = run(request({added}, GetParam()));
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  // The new track comes last, and "pt-BR" must appear both as the old code "por" and as the full
  // tag.
  expected.push_back({"subtitles", "por", "pt-BR"});
  EXPECT_EQ(track_tags(*outcome), expected);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EmbedJobLanguages, ::testing::Values(EmbedOutput::NewFile, EmbedOutput::Replace),
                         [](const auto& info) { return info.param == EmbedOutput::NewFile ? "NewFile" : "Replace"; });

TEST_F(EmbedJob, TheMp4TrackCarriesTheTitleTyped) {
  const fs::path mp4 = media_ / "clip.mp4";
  // MPEG-4 video and AAC sound fit into MP4 as they are, so the streams are copied without
  // encoding.
  ASSERT_TRUE(make_media({"-i", video_.string(), "-c", "copy", mp4.string()}).has_value());
  EmbedSubtitle added = srt();
  added.title = "Brazilian (forced)";
  EmbedRequest asked = request({added});
  asked.video_path = mp4.string();
  auto outcome = run(asked);
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  // Reads the handler name, the place where the MP4 result holds the typed title.
  Json streams = json_of("ffprobe", {"-v", "error", "-select_streams", "s", "-show_entries", "stream_tags=handler_name",
                                     "-of", "json", *outcome})["streams"];
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["tags"].value("handler_name", ""), "Brazilian (forced)");
}

// A planned name already taken by a link to the video: the new file goes to the next name,
// and neither the video nor the link changes.
TEST_F(EmbedJob, ANewFileNeverLandsOnTheVideoThroughALink) {
  // Both kinds of link are tried, because they differ in kind: a symbolic link leads to the video
  // by its path, while a hard link is the same file under a second name.
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    const fs::path planned = media_ / "movie.subs.mkv";
    if (symbolic) fs::create_symlink(video_, planned);
    else fs::create_hard_link(video_, planned);
    auto outcome = run(request({srt()}));
    ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
    EXPECT_EQ(*outcome, (media_ / "movie.subs (2).mkv").string());
    expect_video_unchanged();
    // Reading through the link must still give the video's bytes, which shows that the link was
    // neither replaced nor written to.
    EXPECT_EQ(read_file(planned), original_bytes_);
    // Both names have to be free again, or the second pass would find them taken and end on
    // another name.
    fs::remove(*outcome);
    fs::remove(planned);
  }
}

// A half-hour film whose own subtitle track ends in its first seconds: FFmpeg's memory stays
// bounded and the new subtitles are written among the packets of their time.
class EmbedJobLongFilm : public EmbedJob, public ::testing::WithParamInterface<const char*> {};

// Builds a long film from a short clip, adds one cue per minute, and checks two things: the peak
// memory of FFmpeg, and where the new subtitle packets lie among picture and sound.
TEST_P(EmbedJobLongFilm, MemoryStaysBoundedAndSubtitlesInterleaved) {
  const std::string extension = GetParam();
  const fs::path clip = sync_ / "clip.mkv";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
                          "sine=duration=10", "-c:v", "mpeg4", "-b:v", "500k", "-c:a", "aac", clip.string()})
                  .has_value());
  write_file(sync_ / "early.srt", "1\n00:00:01,000 --> 00:00:02,000\nEarly\n");
  // Changes the fixture's video, so that request() below picks up the film.
  video_ = media_ / ("film." + extension);
  // 179 repeats after the first play make 180 times 10 seconds, 30 minutes, without encoding that
  // much. The film's own subtitle ends after two seconds. MP4 cannot hold SRT, hence mov_text
  // there.
  ASSERT_TRUE(make_media({"-stream_loop", "179", "-i", clip.string(), "-i", (sync_ / "early.srt").string(), "-map",
                          "0", "-map", "1", "-c", "copy", "-c:s", extension == "mp4" ? "mov_text" : "srt",
                          video_.string()})
                  .has_value());
  std::string cues;
  // Thirty cues, each starting five seconds into its minute: at 5, 65, 125 and so on up to 1745
  // seconds.
  for (int minute = 0; minute < 30; ++minute)
    cues += fmt::format("{}\n00:{:02}:05,000 --> 00:{:02}:05,900\nCue\n\n", minute + 1, minute, minute);
  const fs::path peak = sync_ / "peak_kb";
  // GNU time writes the peak resident memory in kilobytes to the given file, apart from FFmpeg's
  // own output, which the job reads.
  wrap("ffmpeg", "exec /usr/bin/time -f %M -o '" + peak.string() + "' /usr/bin/ffmpeg \"$@\"\n");

  auto outcome = run(request({srt(cues)}));
  ASSERT_TRUE(outcome.has_value()) << failure_of(outcome);
  std::string peak_text = read_file(peak);
  // Takes the last line, as time may write a message before the number. The search starts ahead of
  // the final newline; for "12345\n" it finds none, and npos + 1 wraps to 0, so the whole text is
  // used.
  const long peak_kb = std::stol(peak_text.substr(peak_text.find_last_of('\n', peak_text.size() - 2) + 1));
  // The value counts in units of 1024 bytes, so the limit is 150 MiB.
  EXPECT_LT(peak_kb, 150 * 1024);

  // In file order: the time of the last picture or sound packet before each new subtitle.
  std::string packets = stdout_of("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts_time", "-of",
                                              "csv=p=0", *outcome});
  const int new_track = 3;  // video, audio, the film's own subtitles, the new ones
  double media_time = 0;
  std::set<long> cue_starts;  // whole seconds; MP4 adds empty samples between the cues
  // Each line is a stream number and a time, such as "3,65.000000". The loop remembers the latest
  // picture or sound time and compares it when a packet of the new track comes by.
  for (std::string_view line : split_trimmed(packets, '\n')) {
    if (line.empty()) continue;
    const int stream = std::stoi(std::string(line.substr(0, line.find(','))));
    const double time = std::stod(std::string(line.substr(line.find(',') + 1)));
    if (stream < 2) media_time = time;
    if (stream != new_track) continue;
    cue_starts.insert(std::lround(time));
    // A cue at 65 s must follow a picture or sound packet from between 63 and 67 s. Subtitles
    // gathered at the start or end of the file would be off by minutes.
    EXPECT_NEAR(media_time, time, 2.0) << "subtitle at " << time << " s";
  }
  // Asks for each expected start and not for an exact count, because the set may hold the times of
  // empty samples too.
  for (long minute = 0; minute < 30; ++minute) EXPECT_TRUE(cue_starts.contains(minute * 60 + 5)) << minute;
}

INSTANTIATE_TEST_SUITE_P(Containers, EmbedJobLongFilm, ::testing::Values("mkv", "mp4"));

}  // namespace
}  // namespace quillora
