// The three YouTube commands through quillora-cli with the fake yt-dlp installed as the
// "ytdlp" program: the exact command lines, the two "youtube-progress" events, the answers,
// the run folders, and files that earlier runs left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Starts the command-line program once per call and judges it by its JSON lines, the log of yt-dlp
// runs and the files left on disk. A test first fills a scenario folder named after the video id
// with what the fake should deliver: a description, captions, audio, error text or an exit code.
// `call` then runs one command and splits the output into the answer and the events, and
// `ytdlp_runs` reads the logged arguments afterwards. Everything lies in the fixture's temporary
// folder, so two calls in one test see each other's files, which the download tests rely on.
constexpr const char* kId = "dQw4w9WgXcQ";
constexpr const char* kWatch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
constexpr const char* kNoAudioFile =
    "The audio download produced no file. The video may be live, private or unavailable.";

// A description as yt-dlp's "-J" prints it, trimmed to what matters here: formats of three
// caption families, a machine translation, an original-language automatic track.
Json ytdlp_description(const std::string& live_status = "not_live") {
  // The query tells the tracks apart: `kind=asr` marks automatic captions and `tlang` a
  // translation. Among these addresses only the json3 one of "fr" has `tlang`, and "fr" is the
  // family missing from the tracks that the probe test expects.
  auto timedtext = [](const std::string& query) { return "https://www.youtube.com/api/timedtext?v=dQw4w9WgXcQ" + query; };
  return Json{
      {"id", kId},
      {"title", "Never Gonna Test"},
      {"formats", Json::array({{{"format_id", "251"}, {"ext", "webm"}, {"acodec", "opus"}, {"vcodec", "none"}}})},
      {"thumbnail", "https://i.ytimg.com/vi/dQw4w9WgXcQ/maxresdefault.jpg"},
      {"description", "A video."},
      {"uploader", "Test Uploader"},
      {"channel", "Test Channel"},
      {"duration", 212},
      {"view_count", 1500000000},
      {"webpage_url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&pp=ignored"},
      {"categories", Json::array({"Music"})},
      {"live_status", live_status},
      {"is_live", live_status == "is_live"},
      {"language", "en"},
      {"subtitles",
       {{"en",
         Json::array({{{"ext", "vtt"}, {"url", timedtext("&lang=en&fmt=vtt")}, {"name", "English"}},
                      {{"ext", "srv1"}, {"url", timedtext("&lang=en&fmt=srv1")}, {"name", "English"}},
                      {{"ext", "json3"}, {"url", timedtext("&lang=en&fmt=json3")}, {"name", "English"}}})}}},
      {"automatic_captions",
       {{"en-orig", Json::array({{{"ext", "json3"}, {"url", timedtext("&lang=en&kind=asr&fmt=json3")},
                                  {"name", "English (Original)"}}})},
        {"en", Json::array({{{"ext", "json3"}, {"url", timedtext("&lang=en&kind=asr&fmt=json3")}, {"name", "English"}}})},
        {"fr", Json::array({{{"ext", "json3"}, {"url", timedtext("&lang=en&kind=asr&tlang=fr&fmt=json3")},
                             {"name", "French"}},
                            {{"ext", "vtt"}, {"url", timedtext("&lang=fr&fmt=vtt")}, {"name", "French"}}})}}},
      {"extractor", "youtube"},
      {"_type", "video"}};
}

// json3 timed text as YouTube serves it: a window event, cues, and an appended line break.
constexpr const char* kTimedText = R"J({"wireMagic":"pb3","pens":[{}],"wsWinStyles":[{}],"wpWinPositions":[{}],
  "events":[{"tStartMs":0,"dDurationMs":7000,"id":1,"wpWinPosId":1,"wsWinStyleId":1},
            {"tStartMs":1500,"dDurationMs":2000,"wWinId":1,"segs":[{"utf8":"We're no"},{"utf8":" strangers","tOffsetMs":400}]},
            {"tStartMs":3000,"wWinId":1,"aAppend":1,"segs":[{"utf8":"\n"}]},
            {"tStartMs":3500,"dDurationMs":1250.5,"wWinId":1,"segs":[{"utf8":"to love"}]}]})J";
// The first cue runs from 1500 to 1500 + 2000 = 3500 ms and joins its two segments. The window
// event has no segments and the appended event just a line break, so neither becomes a cue. The
// second ends at 3500 + 1250.5 = 4750.5 ms, which is rounded to 4,751.
constexpr const char* kTimedTextSrt = "1\n00:00:01,500 --> 00:00:03,500\nWe're no strangers\n\n"
                                      "2\n00:00:03,500 --> 00:00:04,751\nto love";

// Tests compare the whole payload, so an extra or missing member fails as surely as a wrong text.
Json progress(const std::string& status, const std::string& message, int percentage) {
  return Json{{"status", status}, {"message", message}, {"percentage", percentage}};
}

// Installs the fake program for each test and offers helpers to script it, run a command and
// inspect what was left behind.
class YoutubeCli : public ::testing::Test {
 protected:
  // `copy_file` does not make missing folders, so the parent has to exist before the fake is put
  // in the installed program's place.
  void SetUp() override {
    fs::create_directories(program_.parent_path());
    fs::copy_file(fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ytdlp", program_);
    fs::create_directories(videos_);
  }

  // `events` holds just the payloads, in the order in which their lines were printed.
  struct Run {
    Json answer;
    std::vector<Json> events;
  };

  // One command; PATH holds no program, so yt-dlp can only be the installed one.
  Run call(const std::string& command, const Json& args) {
    // The call id is 1 throughout, which is the id that `ok` and `err` build into the expected
    // answers.
    testing::CliOptions options = folder_.cli_options();
    options.env["PATH"] = (folder_.root() / "no-programs").string();
    options.env["QUILLORA_FAKE_SCENARIO"] = "videos=" + videos_.string();
    options.env["QUILLORA_FAKE_LOG"] = log_.string();
    testing::CliRun run = testing::run_cli(testing::cli_call(1, command, args), options);
    Run result{testing::cli_answer(run.lines, 1), {}};
    for (const Json& line : run.lines) {
      if (line.is_object() && line.contains("event")) {
        // This has to be EXPECT: an ASSERT macro returns without a value, which does not compile
        // in a method that returns a Run.
        EXPECT_EQ(line["event"], "youtube-progress");
        result.events.push_back(line["payload"]);
      }
    }
    return result;
  }

  // The argument lists the fake was started with, in order.
  std::vector<std::vector<std::string>> ytdlp_runs() const {
    std::vector<std::vector<std::string>> runs;
    // Without a log the fake was never started. The empty list lets tests check for that directly
    // instead of failing on a missing file.
    if (!fs::exists(log_)) return runs;
    for (const Json& line : testing::parse_json_lines(read_file(log_))) runs.push_back(line["argv"]);
    return runs;
  }

  // Makes the folder on demand, so it can be called repeatedly within a test and in any order with
  // the other helpers.
  fs::path scenario(const std::string& id = kId) {
    fs::create_directories(videos_ / id);
    return videos_ / id;
  }

  void describe(const Json& description) { write_file(scenario() / "description.json", json_text(description)); }

  // Both files stay in the scenario, so a later call in the same test fails too unless "exit-code"
  // is removed first.
  void script_failure(const std::string& stderr_text, int code) {
    write_file(scenario() / "stderr.txt", stderr_text);
    write_file(scenario() / "exit-code", std::to_string(code));
  }

  fs::path temp() const { return folder_.data_path("temp"); }
  // The name depends on the video id alone, so repeated downloads of a video share one folder.
  // Caption fetches get a new folder for every run instead.
  fs::path audio_folder() const { return temp() / (std::string("youtube_audio_") + kId); }

  // The caption run folders left in "temp".
  std::vector<fs::path> subs_folders() const {
    std::vector<fs::path> left;
    // A command refused early may never have made "temp", and iterating over a missing folder
    // would throw.
    if (!fs::exists(temp())) return left;
    for (const auto& entry : fs::directory_iterator(temp()))
      if (entry.path().filename().string().starts_with("youtube_subs_")) left.push_back(entry.path());
    return left;
  }

  // Has to be declared before the three paths below, because members are initialised in
  // declaration order and those paths are derived from it.
  testing::TempAppFolder folder_;
  fs::path program_ = folder_.data_path("binaries/ytdlp/yt-dlp");
  fs::path videos_ = folder_.root() / "videos";
  fs::path log_ = folder_.root() / "ytdlp.log";
};

Json ok(const Json& value) { return Json{{"id", 1}, {"ok", value}}; }
// `ending` is part of every expected failure, so an error that ended in another way would not
// match.
Json err(const std::string& sentence) { return Json{{"id", 1}, {"err", sentence}, {"ending", "failed"}}; }

// ---- probe ----

TEST_F(YoutubeCli, ProbeOfAShortLinkRunsTheWatchAddressAndAnswersTheVideo) {
  describe(ytdlp_description());
  // The spaces, the share key and the playlist key are all there to be dropped; the logged command
  // line below shows that just the id was carried over.
  Run run = call("youtube_probe", {{"url", "  https://youtu.be/dQw4w9WgXcQ?si=shared&list=PL9 "}});
  // Compared as text so that key order counts and the integer 212 must come out as 212.0. The
  // automatic "en" is listed before "en-orig", although the description names them the other way
  // round.
  EXPECT_EQ(json_text(run.answer),
            json_text(ok(Json::parse(R"J({"id":"dQw4w9WgXcQ","title":"Never Gonna Test","uploader":"Test Uploader",
      "duration":212.0,"thumbnail":"https://i.ytimg.com/vi/dQw4w9WgXcQ/maxresdefault.jpg",
      "webpageUrl":"https://www.youtube.com/watch?v=dQw4w9WgXcQ","language":"en","liveStatus":"not_live","isMusic":true,
      "tracks":[{"lang":"en","name":"English","auto":false},{"lang":"en","name":"English","auto":true},
                {"lang":"en-orig","name":"English (Original)","auto":true}]})J"))));
  EXPECT_EQ(run.events, (std::vector<Json>{progress("probing", "Looking up video…", 10),
                                           progress("completed", "Video found", 100)}));
  // The outer list has a single entry, so this also checks that yt-dlp was started exactly once.
  EXPECT_EQ(ytdlp_runs(), (std::vector<std::vector<std::string>>{{"-J", "--no-playlist", "--no-warnings", kWatch}}));
}

TEST_F(YoutubeCli, ProbeOfADescriptionThatIsNotJsonEndsWithTheErrorEvent) {
  write_file(scenario() / "description.json", "<!DOCTYPE html><html>consent page</html>");
  Run run = call("youtube_probe", {{"url", kId}});
  ASSERT_TRUE(run.answer.contains("err")) << run.answer;
  // The parser's own words follow the fixed beginning. They are not pinned here, but the error
  // event has to repeat the same full sentence as the answer.
  std::string sentence = run.answer["err"];
  EXPECT_TRUE(sentence.starts_with("Could not read yt-dlp's description of the video: ")) << sentence;
  EXPECT_EQ(run.events, (std::vector<Json>{progress("probing", "Looking up video…", 10), progress("error", sentence, 100)}));
}

TEST_F(YoutubeCli, ProbeFailureIsWordedFromYtdlpsErrorOutput) {
  // An ordinary progress line stands before the error line, so the wording has to come from
  // "Private video" further down in the output.
  script_failure("[youtube] dQw4w9WgXcQ: Downloading webpage\nERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in\n", 1);
  Run run = call("youtube_probe", {{"url", kWatch}});
  EXPECT_EQ(run.answer, err("This video is private."));
  EXPECT_EQ(run.events, (std::vector<Json>{progress("probing", "Looking up video…", 10),
                                           progress("error", "This video is private.", 100)}));
}

// ---- caption fetch ----

struct FetchCase {
  const char* name;
  bool automatic;
  const char* lang;
  const char* family_folder;
  const char* family_flag;
};

// YoutubeCli already derives from `::testing::Test`, so the parameters come through
// WithParamInterface; TestWithParam would bring in a second Test base.
class YoutubeCliFetch : public YoutubeCli, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(YoutubeCliFetch, RunsTheCaptionCommandLineAndAnswersSrt) {
  const FetchCase& c = GetParam();
  describe(ytdlp_description());
  // Both formats are provided. Getting the converted cues rather than the text "vtt" shows that
  // json3 is preferred.
  write_file(scenario() / c.family_folder / (std::string(c.lang) + ".json3"), kTimedText);
  write_file(scenario() / c.family_folder / (std::string(c.lang) + ".vtt"), "WEBVTT\n\n00:00.000 --> 00:01.000\nvtt\n");
  // The language is sent with a leading space, while the logged argument is expected without it.
  Run run = call("youtube_fetch_transcript",
                 {{"url", "https://www.youtube.com/watch?feature=share&v=dQw4w9WgXcQ"}, {"lang", std::string(" ") + c.lang},
                  {"auto", c.automatic}});
  EXPECT_EQ(run.answer, ok(kTimedTextSrt));
  EXPECT_EQ(run.events, (std::vector<Json>{progress("fetching", "Fetching transcript…", 30),
                                           progress("completed", "Transcript ready", 100)}));
  auto runs = ytdlp_runs();
  // Fatal checks here and on the argument count, because the code goes on to index `runs[0]` and
  // `argv[9]`.
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> argv = runs[0];
  ASSERT_EQ(argv.size(), 13u) << json_text(argv);
  // Index 9 is the value after "--paths". The folder's name differs from run to run, so it is read
  // from the log, checked against a pattern and then reused in the exact comparison.
  std::string folder = argv[9];
  std::string prefix = (temp() / "youtube_subs_").string();
  // Must hold before the `substr` below, which cuts off the prefix and leaves the two numbers
  // joined by an underscore.
  ASSERT_TRUE(folder.starts_with(prefix)) << folder;
  EXPECT_TRUE(std::regex_match(folder.substr(prefix.size()), std::regex("[0-9]+_[0-9]+"))) << folder;
  EXPECT_EQ(argv, (std::vector<std::string>{"--skip-download", "--no-playlist", "--no-warnings", c.family_flag,
                                            "--sub-langs", c.lang, "--sub-format", "json3/vtt", "--paths", folder,
                                            "-o", "%(id)s", kWatch}));
  // The captions were read into the answer, so the run folder is gone after a success as well.
  EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Families, YoutubeCliFetch,
                         ::testing::Values(FetchCase{"Manual", false, "en", "subs", "--write-subs"},
                                           FetchCase{"Automatic", true, "en-orig", "auto-subs", "--write-auto-subs"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(YoutubeCli, FetchOfAVttOnlyTrackAnswersItsTextUnchanged) {
  const std::string vtt = "WEBVTT\nKind: captions\nLanguage: de\n\n00:00:01.000 --> 00:00:02.500 align:start position:0%\n"
                          "Hallo <c>Welt</c>\n\n";
  // The header lines, cue settings, tags and closing blank lines are there to show that a VTT
  // track is passed on as it is, without the conversion that json3 gets.
  write_file(scenario() / "subs" / "de.vtt", vtt);
  Run run = call("youtube_fetch_transcript", {{"url", kId}, {"lang", "de"}, {"auto", false}});
  EXPECT_EQ(run.answer, ok(vtt));
  EXPECT_TRUE(subs_folders().empty());
}

TEST_F(YoutubeCli, FetchOfATrackYoutubeDidNotReturnAsksForAnotherLanguage) {
  // No failing exit code is scripted, so the error has to come from finding no caption file after
  // yt-dlp ended.
  write_file(scenario() / "auto-subs" / "en.json3", kTimedText);  // the manual family has none
  Run run = call("youtube_fetch_transcript", {{"url", kId}, {"lang", "en"}, {"auto", false}});
  EXPECT_EQ(run.answer, err("YouTube did not return that caption track. Try another language."));
  EXPECT_EQ(run.events.back(), progress("error", "YouTube did not return that caption track. Try another language.", 100));
  EXPECT_TRUE(subs_folders().empty());
}

TEST_F(YoutubeCli, FailedFetchRemovesItsRunFolderToo) {
  script_failure("ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be inappropriate\n", 1);
  Run run = call("youtube_fetch_transcript", {{"url", kId}, {"lang", "en"}, {"auto", true}});
  EXPECT_EQ(run.answer, err("This video is age-restricted, so its captions cannot be fetched without signing in."));
  // Shows that yt-dlp was really started. Otherwise the empty folder list below could just mean
  // that the command had stopped before making one.
  ASSERT_EQ(ytdlp_runs().size(), 1u);
  EXPECT_TRUE(subs_folders().empty());
}

TEST_F(YoutubeCli, RefusedCaptionCodeNeverReachesYtdlp) {
  Run run = call("youtube_fetch_transcript", {{"url", kId}, {"lang", "--exec=touch x"}, {"auto", false}});
  EXPECT_EQ(run.answer, err("'--exec=touch x' is not a valid caption track."));
  // The code is checked after the first event, so a refusal here still sends the pair of events,
  // unlike a refused tool claim, which sends none.
  EXPECT_EQ(run.events, (std::vector<Json>{progress("fetching", "Fetching transcript…", 30),
                                           progress("error", "'--exec=touch x' is not a valid caption track.", 100)}));
  EXPECT_TRUE(ytdlp_runs().empty());
  EXPECT_TRUE(subs_folders().empty());
}

// ---- audio download ----

class YoutubeCliDownload : public YoutubeCli {
 protected:
  // The base part runs first to install the fake. A half-second tone is then encoded as the
  // scenario's audio, and if that fails the fatal check keeps the test body from running.
  void SetUp() override {
    YoutubeCli::SetUp();
    auto made = testing::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "libopus",
                                     (scenario() / "audio.webm").string()});
    ASSERT_TRUE(made) << made.error();
  }

  // The match filter turns away videos that are live now or have not started yet. It is a single
  // argument, so its "!" and "&" need no shell quoting.
  std::vector<std::string> download_argv() const {
    return {"-f", "bestaudio/best", "--no-playlist", "--no-warnings", "--match-filter",
            "!is_live & live_status != is_upcoming", "--paths", audio_folder().string(), "-o", "%(id)s.%(ext)s",
            kWatch};
  }
};

TEST_F(YoutubeCliDownload, AnswersThePathOfTheDownloadedFileAndKeepsIt) {
  describe(ytdlp_description());
  // A shorts link is used on purpose: the logged command line must still hold the ordinary watch
  // address.
  Run run = call("youtube_download_audio", {{"url", "https://www.youtube.com/shorts/dQw4w9WgXcQ"}});
  fs::path expected = audio_folder() / "dQw4w9WgXcQ.webm";
  EXPECT_EQ(run.answer, ok(expected.string()));
  // Read after the command has ended, which proves that the file outlives it; the caller receives
  // a path, not the content.
  EXPECT_EQ(read_file(expected), read_file(scenario() / "audio.webm"));
  EXPECT_EQ(run.events, (std::vector<Json>{progress("downloading", "Downloading audio…", 20),
                                           progress("completed", "Audio ready", 100)}));
  EXPECT_EQ(ytdlp_runs(), (std::vector<std::vector<std::string>>{download_argv()}));
}

TEST_F(YoutubeCliDownload, UpcomingPremiereAnswersThatNoFileCame) {
  // The audio file is in the scenario all the same, so its absence from the result comes from the
  // filter. yt-dlp does run, and the error is worded from the missing file.
  describe(ytdlp_description("is_upcoming"));
  Run run = call("youtube_download_audio", {{"url", kId}});
  EXPECT_EQ(run.answer, err(kNoAudioFile));
  EXPECT_EQ(run.events, (std::vector<Json>{progress("downloading", "Downloading audio…", 20),
                                           progress("error", kNoAudioFile, 100)}));
  EXPECT_EQ(ytdlp_runs(), (std::vector<std::vector<std::string>>{download_argv()}));
}

TEST_F(YoutubeCliDownload, PartialFileLeftByAnEarlierRunIsNeverTheAnswer) {
  // A live stream's first download broke off and left its partial file; the stream then
  // went live again, so the match filter skips it and nothing new is written.
  write_file(scenario() / "leftovers" / "dQw4w9WgXcQ.webm.part", "half an opus file");
  write_file(scenario() / "leftovers" / "dQw4w9WgXcQ.webm.ytdl", "{}");
  script_failure("ERROR: [download] Got error: Unable to download video data: The read operation timed out\n", 1);
  Run first = call("youtube_download_audio", {{"url", kId}});
  EXPECT_EQ(first.answer, err("Could not reach YouTube. Check your internet connection and try again."));
  EXPECT_TRUE(fs::exists(audio_folder() / "dQw4w9WgXcQ.webm.part"));  // a failed download keeps its folder

  // Just the exit code is removed; the old error text stays in the scenario. The second call must
  // therefore not take text on the error output for a failure when yt-dlp ends normally.
  fs::remove(scenario() / "exit-code");
  // Keeps the second run from delivering new partial files, so the ones in the audio folder are
  // those of the first run.
  fs::remove_all(scenario() / "leftovers");
  describe(ytdlp_description("is_live"));
  Run second = call("youtube_download_audio", {{"url", kId}});
  // The folder now holds nothing but partial files, and the command has to report that no file
  // came instead of returning one of their paths.
  EXPECT_EQ(second.answer, err(kNoAudioFile));
}

TEST_F(YoutubeCliDownload, OlderFilesInTheKeptFolderLoseToTheNewDownload) {
  describe(ytdlp_description());
  fs::create_directories(audio_folder());
  // The names include the same id with other extensions and one unrelated name, so neither the id
  // nor the extension is enough to find the new file.
  for (const char* stale : {"dQw4w9WgXcQ.m4a", "dQw4w9WgXcQ.mp4", "dQw4w9WgXcQ.opus", "dQw4w9WgXcQ.mka", "older.ogg"}) {
    write_file(audio_folder() / stale, "stale");
    // Two hours back puts these clearly behind the new download, as the choice goes by write time.
    fs::last_write_time(audio_folder() / stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  // Written just now and not aged, so it has to lose by its name rather than by its time.
  write_file(audio_folder() / "dQw4w9WgXcQ.m4a.part", "stale partial");
  Run run = call("youtube_download_audio", {{"url", kId}});
  EXPECT_EQ(run.answer, ok((audio_folder() / "dQw4w9WgXcQ.webm").string()));
}

// ---- what every command shares ----

TEST_F(YoutubeCli, WithoutYtdlpEveryCommandSaysItCouldNotRunIt) {
  // The search path holds no program either, so starting yt-dlp must fail with the system's
  // reason.
  fs::remove(program_);
  const std::string sentence = "Failed to run yt-dlp: No such file or directory";
  // Each row carries the command's own first event, since the commands differ in status, message
  // and percentage but share the failure and the closing event.
  for (const auto& [command, args, start] :
       {std::tuple{"youtube_probe", Json{{"url", kId}}, progress("probing", "Looking up video…", 10)},
        std::tuple{"youtube_download_audio", Json{{"url", kId}}, progress("downloading", "Downloading audio…", 20)},
        std::tuple{"youtube_fetch_transcript", Json{{"url", kId}, {"lang", "en"}, {"auto", false}},
                   progress("fetching", "Fetching transcript…", 30)}}) {
    Run run = call(command, args);
    EXPECT_EQ(run.answer, err(sentence)) << command;
    EXPECT_EQ(run.events, (std::vector<Json>{start, progress("error", sentence, 100)})) << command;
  }
}

TEST_F(YoutubeCli, AnEmptyLinkIsRefusedBeforeYtdlpRuns) {
  Run run = call("youtube_download_audio", {{"url", " "}});
  EXPECT_EQ(run.answer, err("Enter a YouTube link."));
  EXPECT_EQ(run.events.back(), progress("error", "Enter a YouTube link.", 100));
  EXPECT_TRUE(ytdlp_runs().empty());
  // This would be the folder's name for an empty id, so its absence shows that the refusal came
  // before any folder was made.
  EXPECT_FALSE(fs::exists(temp() / "youtube_audio_"));
}

}  // namespace
}  // namespace quillora
