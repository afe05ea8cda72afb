// `scan_video_file` through quillora-cli, with Debian's ffmpeg and ffprobe linked into a
// temporary application-data folder: the whole `VideoFile` in key order, sidecar files
// beside the media, the "scan-progress" pair, and an audio-only file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// Runs scan_video_file in a separate quillora-cli process on media that ffmpeg generates, and
// checks the JSON lines it prints. SetUp links the system's ffmpeg programs into the temporary
// application-data folder, and scan() makes the call and splits the output into the answer and the
// progress payloads. keys_of() returns an object's keys in the order they are iterated, so that
// key order is checked on its own, apart from the values.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class ScanVideoFileCli : public ::testing::Test {
 protected:
  void SetUp() override {
    auto linked = testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a machine without the
    // programs gives this one message and not a row of failed scans.
    ASSERT_TRUE(linked) << linked.error();
    fs::create_directories(media_);
  }

  // The answer and the "scan-progress" payloads of one scan. PATH names an empty folder,
  // so ffprobe can only come from the application-data folder.
  std::pair<Json, std::vector<Json>> scan(const fs::path& file) {
    testing::CliOptions options = folder_.cli_options();
    options.env["PATH"] = (folder_.root() / "no-programs").string();
    // The 1 is the call's id; cli_answer below is given the same number to find the matching
    // answer among the lines.
    testing::CliRun run = testing::run_cli(testing::cli_call(1, "scan_video_file", {{"file_path", file.string()}}), options);
    std::vector<Json> events;
    for (const Json& line : run.lines) {
      // Progress lines are told from the others by their "event" key. They are kept in printed
      // order, which the comparison with the expected pair relies on.
      if (line.is_object() && line.contains("event")) {
        EXPECT_EQ(line["event"], "scan-progress");
        events.push_back(line["payload"]);
      }
    }
    return {testing::cli_answer(run.lines, 1), events};
  }

  testing::TempAppFolder folder_;
  // Initialised from folder_, so it has to stay declared after it: members are built in
  // declaration order.
  fs::path media_ = folder_.root() / "media";
};

TEST_F(ScanVideoFileCli, AnH264MatroskaAnswersItsStreamsInKeyOrderFollowedByItsOwnSidecars) {
  // Kept in the root and not in media_, so that the subtitle source is not itself a file beside
  // the movie.
  testing::write_file(folder_.root() / "in.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n");
  fs::path movie = media_ / "movie.mkv";
  // The four inputs are mapped in order: video 0, a mono sine 1, a silent two-channel source 2 and
  // the subtitle 3. That gives the channel counts 1 and 2 and the subtitle index 3 expected below.
  // The dispositions are set outright so that the default flag does not depend on ffmpeg's own
  // choice.
  auto made = testing::make_media(
      {"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
       "-f", "lavfi", "-i", "aevalsrc=0|0:s=44100:d=1", "-i", (folder_.root() / "in.srt").string(), "-map", "0", "-map", "1",
       "-map", "2", "-map", "3", "-c:v", "libx264", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
       "-metadata:s:a:0", "title=Main", "-metadata:s:a:1", "language=nld", "-metadata:s:a:1", "title=Commentary",
       "-disposition:a:0", "default", "-disposition:a:1", "0", "-metadata:s:s:0", "language=fre",
       "-metadata:s:s:0", "title=French", movie.string()});
  ASSERT_TRUE(made) << made.error();
  // The first two belong to movie.mkv: the match ignores case and accepts a dot or an underscore
  // after the stem. movie2 goes on without a separator, and sub/movie.srt lies in another folder,
  // so both must stay out.
  for (const char* name : {"Movie.EN.srt", "movie_forced.srt", "movie2.srt", "sub/movie.srt"}) {
    fs::create_directories((media_ / name).parent_path());
    testing::write_file(media_ / name, "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
  }

  auto [answer, events] = scan(movie);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  Json file = answer["ok"];
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"info", "video_streams", "audio_streams", "audio_tracks",
                                                      "subtitle_tracks", "status"}));
  Json info = file["info"];
  EXPECT_EQ(keys_of(info), (std::vector<std::string>{"path", "filename", "size", "duration", "format", "video_codec",
                                                      "audio_codec", "resolution", "framerate", "bitrate"}));
  EXPECT_EQ(info["size"], fs::file_size(movie));
  EXPECT_NEAR(info["duration"].get<double>(), 1.0, 0.1);
  // The first digit may not be zero, so both "0 kbps" and "Unknown" fail here.
  EXPECT_TRUE(std::regex_match(info["bitrate"].get<std::string>(), std::regex("[1-9][0-9]* kbps"))) << info["bitrate"];
  // These three depend on the encoder and were checked above. Taking them out of info, which is a
  // copy, lets the rest be compared as a whole.
  for (const char* varying : {"size", "duration", "bitrate"}) info.erase(varying);
  EXPECT_EQ(info, (Json{{"path", movie.string()}, {"filename", "movie.mkv"}, {"format", "matroska,webm"},
                        {"video_codec", "H264"}, {"audio_codec", "AAC"}, {"resolution", "64x48"},
                        {"framerate", "25.00 fps"}}));
  EXPECT_EQ(file["video_streams"], 1);
  EXPECT_EQ(file["audio_streams"], 2);
  EXPECT_EQ(file["audio_tracks"],
            (Json{{{"language", "eng"}, {"title", "Main"}, {"codec", "AAC"}, {"channels", 1}, {"default", true}},
                  {{"language", "nld"}, {"title", "Commentary"}, {"codec", "AAC"}, {"channels", 2}, {"default", false}}}));
  EXPECT_EQ(file["status"], "ready");

  const Json& subtitles = file["subtitle_tracks"];
  // One embedded track and two sidecars. This must hold before the tracks are indexed below.
  ASSERT_EQ(subtitles.size(), 3u) << json_text(subtitles);
  EXPECT_EQ(subtitles[0], (Json{{"index", 3}, {"codec", "SUBRIP"}, {"language", "fre"}, {"title", "French"},
                                {"is_embedded", true}}));
  // The sidecars follow in listing order: which comes first is the file system's business,
  // but -1 and -2 are each given once, and each track describes its own file.
  std::map<std::string, Json> sidecars;
  std::vector<int> indexes;
  // Starts at 1 to pass over the embedded track.
  for (std::size_t i = 1; i < subtitles.size(); ++i) {
    EXPECT_EQ(keys_of(subtitles[i]), (std::vector<std::string>{"index", "codec", "language", "title", "is_embedded"}));
    indexes.push_back(subtitles[i]["index"].get<int>());
    // A sidecar's title is its full path, so it serves as a key that does not depend on listing
    // order.
    sidecars[subtitles[i]["title"].get<std::string>()] = subtitles[i];
  }
  EXPECT_EQ(indexes, (std::vector<int>{-1, -2}));
  std::string english = (media_ / "Movie.EN.srt").string();
  std::string forced = (media_ / "movie_forced.srt").string();
  ASSERT_EQ(sidecars.size(), 2u);
  // Checked before the lookups, because operator[] on a map would quietly add an empty track for a
  // missing path.
  ASSERT_TRUE(sidecars.contains(english) && sidecars.contains(forced)) << json_text(subtitles);
  EXPECT_EQ(sidecars[english]["language"], "en");
  // "forced" follows an underscore and not a dot, so it is not read as a language.
  EXPECT_EQ(sidecars[forced]["language"], "und");
  for (const auto& [path, track] : sidecars) {
    EXPECT_EQ(track["codec"], "SRT");
    EXPECT_EQ(track["is_embedded"], false);
  }

  EXPECT_EQ(events, (std::vector<Json>{{{"file", movie.string()}, {"status", "scanning"}},
                                       {{"file", movie.string()}, {"status", "completed"}}}));
}

TEST_F(ScanVideoFileCli, AnAudioOnlyMp3HasNoVideoSide) {
  fs::path song = media_ / "song.mp3";
  auto made = testing::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                   song.string()});
  ASSERT_TRUE(made) << made.error();

  auto [answer, events] = scan(song);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  const Json& file = answer["ok"];
  EXPECT_EQ(file["video_streams"], 0);
  EXPECT_EQ(file["audio_streams"], 1);
  EXPECT_EQ(file["info"]["format"], "mp3");
  EXPECT_EQ(file["info"]["video_codec"], "Unknown");
  EXPECT_EQ(file["info"]["audio_codec"], "MP3");
  EXPECT_EQ(file["info"]["resolution"], "Unknown");
  EXPECT_EQ(file["info"]["framerate"], "Unknown");
  // With no subtitles the list is an empty array, not null or a missing key.
  EXPECT_EQ(file["subtitle_tracks"], Json::array());
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace quillora
