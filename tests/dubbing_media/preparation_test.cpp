// The pieces of soundtrack preparation that need no video: FFprobe's answer read into a track,
// the layouts with a centre channel, FFmpeg's arguments, the progress reader, the header check
// of the written file, the temporary output, and the refusals before any tool is claimed.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_chunks.h"
#include "core/job_registry.h"
#include "dubbing_media.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

// The command's cancel sentence, which the job reports in its last event.
constexpr std::string_view kCancelSentence = "Audio preparation cancelled";

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::TempAppFolder;
using testing::TempDir;

// Each case gives a probe answer and a track index. The index does not select a stream here, it
// only sets the number in the refusal: index 2 is named as track 3.
TEST(TrackProbe, ReadingsInOrder) {
  struct Case {
    const char* name;
    const char* answer;
    std::uint32_t track;
    Result<ProbedTrack> want;
  };
  // A length counts only if it is a text holding a finite number above 0. The format's is tried
  // first and the stream's second, so "12.500000" beats "9", while "N/A" and "0" fall through. The
  // channel count must be a whole number whose low 32 bits are above 0: 4294967298 is 2^32 + 2 and
  // reads as 2, while 4294967296 leaves 0 and is refused. A missing layout, or one that is not a
  // text, becomes an empty name and is no error.
  const Case cases[] = {
      {"format duration wins", R"({"streams":[{"channels":2,"channel_layout":"stereo","duration":"9"}],"format":{"duration":"12.500000"}})",
       0, ProbedTrack{2, 12.5, "stereo"}},
      {"format N/A falls back to the stream", R"({"streams":[{"channels":6,"duration":"12.5"}],"format":{"duration":"N/A"}})", 0,
       ProbedTrack{6, 12.5, ""}},
      {"format missing falls back to the stream", R"({"streams":[{"channels":1,"duration":"12.5"}]})", 0,
       ProbedTrack{1, 12.5, ""}},
      {"format 0 is no length", R"({"streams":[{"channels":1,"duration":"3"}],"format":{"duration":"0"}})", 0,
       ProbedTrack{1, 3, ""}},
      {"both missing", R"({"streams":[{"channels":2}],"format":{}})", 0, fail("The video's length could not be read.")},
      {"both not numbers", R"({"streams":[{"channels":2,"duration":"inf"}],"format":{"duration":"N/A"}})", 0,
       fail("The video's length could not be read.")},
      {"a number, not a text", R"({"streams":[{"channels":2}],"format":{"duration":12.5}})", 0,
       fail("The video's length could not be read.")},
      {"channels 0", R"({"streams":[{"channels":0,"duration":"1"}]})", 2, fail("The video has no audio track 3 that FFmpeg can read.")},
      {"channels missing", R"({"streams":[{"duration":"1"}]})", 2, fail("The video has no audio track 3 that FFmpeg can read.")},
      {"channels 2.5", R"({"streams":[{"channels":2.5,"duration":"1"}]})", 2,
       fail("The video has no audio track 3 that FFmpeg can read.")},
      {"channels negative", R"({"streams":[{"channels":-2,"duration":"1"}]})", 0,
       fail("The video has no audio track 1 that FFmpeg can read.")},
      {"channels past 32 bits keep their low bits", R"({"streams":[{"channels":4294967298,"duration":"1"}]})", 0,
       ProbedTrack{2, 1, ""}},
      {"channels whose low 32 bits are 0", R"({"streams":[{"channels":4294967296,"duration":"1"}]})", 0,
       fail("The video has no audio track 1 that FFmpeg can read.")},
      {"streams empty", R"({"streams":[],"format":{"duration":"5"}})", 2, fail("The video has no audio track 3 that FFmpeg can read.")},
      {"streams absent", R"({"format":{"duration":"5"}})", 2, fail("The video has no audio track 3 that FFmpeg can read.")},
      {"layout not a text", R"({"streams":[{"channels":2,"channel_layout":7}],"format":{"duration":"5"}})", 0,
       ProbedTrack{2, 5, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole results, so a case fails on a wrong field, a wrong sentence, or a success
    // where a refusal was due.
    EXPECT_EQ(read_track_probe(c.answer, c.track), c.want);
  }
  // Input cut off in the middle is reported with the JSON parser's own words after the prefix, so
  // only the prefix is compared.
  auto not_json = read_track_probe("{\"streams\":", 0);
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().starts_with("Failed to read FFprobe's answer: ")) << not_json.error();
}

// The name must match in full. A trailing space, another case or an unlisted suffix gives false,
// and so does the empty name that read_track_probe returns for a missing layout. False means that
// all channels are kept.
TEST(CentreLayouts, ExactNamesOnly) {
  for (const char* name : {"3.0", "3.1", "4.0", "4.1", "5.0", "5.1", "6.0", "6.1", "7.0", "7.1", "5.1.2", "5.1.4", "7.1.2",
                           "7.1.4", "5.0(side)", "5.1(side)", "6.1(back)", "7.0(front)", "7.1(wide)", "7.1(wide-side)",
                           "hexagonal", "octagonal"}) {
    EXPECT_TRUE(layout_has_centre(name)) << name;
  }
  for (const char* name : {"", "mono", "stereo", "quad", "2.1", "quad(side)", "5.1 ", "5.1(SIDE)", "Hexagonal", "6.0(front)",
                           "downmix", "22.2"}) {
    EXPECT_FALSE(layout_has_centre(name)) << name;
  }
}

TEST(SeparationArgs, CentreFilterOnlyWhenSeparating) {
  // "-progress pipe:1" sends key=value reports to standard output, the kind of lines
  // read_media_progress takes, and "-nostdin" keeps FFmpeg from reading commands from its input.
  // In "0:a:1" the last number counts audio tracks from 0, so it picks the second one.
  const std::vector<std::string> head = {"-hide_banner", "-nostdin", "-loglevel", "error", "-nostats", "-progress",
                                         "pipe:1", "-y", "-i", "/v/film.mkv", "-vn", "-sn", "-dn", "-map", "0:a:1"};
  // "-f wav" is required because the output name ends in .tmp, from which FFmpeg could not work
  // out a format.
  const std::vector<std::string> tail = {"-ar", "44100", "-c:a", "pcm_s16le", "-f", "wav", "/p/source/.s.tmp"};
  std::vector<std::string> plain = head;
  plain.insert(plain.end(), tail.begin(), tail.end());
  std::vector<std::string> centre = head;
  // The filter makes a mono track from the front centre channel alone. It stands after the input,
  // among the output options, because FFmpeg applies options to the file that follows them.
  centre.insert(centre.end(), {"-af", "pan=mono|c0=FC"});
  centre.insert(centre.end(), tail.begin(), tail.end());
  EXPECT_EQ(separation_input_args("/v/film.mkv", 1, false, "/p/source/.s.tmp"), plain);
  EXPECT_EQ(separation_input_args("/v/film.mkv", 1, true, "/p/source/.s.tmp"), centre);
}

// Checks the window of every recorded event, including those it then leaves out, so an event sent
// to another window fails whichever test calls this.
std::vector<Json> progress_events(const RecordingHost& host) {
  std::vector<Json> payloads;
  for (const auto& record : host.events()) {
    EXPECT_EQ(record.window, "second");
    if (record.event == kMediaProgressEvent) payloads.push_back(record.payload);
  }
  return payloads;
}

TEST(MediaProgress, FirstReportAtZeroThenEachNewWholePercentage) {
  RecordingHost host;
  // With a length of 10 s, one percent is 100,000 microseconds. The folder is given in an untidy
  // spelling to show that events repeat it as received.
  auto handler = read_media_progress(media_progress_events(&host, "second", "/p//one/"), 10.0, "Reading");
  // FFmpeg's out_time_ms holds microseconds despite its name, so 50000 is 0.5 % and rounds up to
  // 1. Before it, 4000 rounds to 0, which was already sent. 1049999 is 10.49999 % and stays at 10,
  // while 1050000 is 10.5 % and gives 11. 20000000 would be 200 % and is held at 100, and 30000000
  // repeats that and sends nothing. Other keys are ignored.
  for (const char* line : {"frame=0", "out_time_us=0", "out_time_us=4000", "out_time_ms=50000", "progress=continue",
                           "out_time_us=1000000", "out_time_us=1049999", "out_time_us=1050000", "out_time_us=20000000",
                           "out_time_us=30000000"}) {
    handler(line);
  }
  std::vector<Json> sent;
  for (int percentage : {0, 1, 10, 11, 100}) {
    sent.push_back(Json{{"project_dir", "/p//one/"}, {"status", "working"}, {"percentage", percentage}, {"message", "Reading"}});
  }
  EXPECT_EQ(progress_events(host), sent);
}

// A canonical 44-byte header of a PCM WAV with `data_bytes` of data (the data itself is not written).
std::string wav_header(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t data_bytes) {
  std::string bytes;
  // WAV numbers are stored with the low byte first: 44100, or 0xAC44, becomes the bytes 44 AC 00
  // 00.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<char>(v >> (8 * i))); };
  // The bytes in one frame: 2 channels of 16 bits give 4, and of 24 bits give 6.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  bytes += "RIFF";
  // The RIFF size leaves out its own 8 bytes of tag and length, so a 44-byte header counts as 36.
  u32(36 + data_bytes);
  bytes += "WAVEfmt ";
  // The format chunk's body is 16 bytes long, and the 1 that follows marks plain PCM.
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * block);
  u16(block);
  u16(bits);
  bytes += "data";
  u32(data_bytes);
  // Zeros fill the declared length, so the size in the header agrees with the bytes that are
  // there.
  bytes.append(data_bytes, '\0');
  return bytes;
}

TEST(SeparationReadBack, HeaderMustMatchWhatWasAsked) {
  struct Case {
    const char* name;
    std::string header;
    std::uint32_t expected;
    const char* error;  // nullptr: accepted
  };
  // A stereo 16-bit frame is 4 bytes, so 4 bytes of data pass while 2 and 0 are refused. The later
  // cases hold 100 frames each, so they can fail only on the rate, the channel count or the sample
  // size. The sentence names channels and rate alone, which is why both halves read the same for
  // short data and for 24 bits.
  const Case cases[] = {
      {"stereo as asked", wav_header(44100, 2, 16, 4), 2, nullptr},
      {"mono centre as asked", wav_header(44100, 1, 16, 2), 1, nullptr},
      {"an empty data chunk", wav_header(44100, 2, 16, 0), 2,
       "FFmpeg wrote 2 channels at 44100 Hz, not the 2 channels at 44100 Hz that were asked for."},
      {"less than one frame", wav_header(44100, 2, 16, 2), 2,
       "FFmpeg wrote 2 channels at 44100 Hz, not the 2 channels at 44100 Hz that were asked for."},
      {"48000 Hz", wav_header(48000, 1, 16, 200), 1,
       "FFmpeg wrote 1 channels at 48000 Hz, not the 1 channels at 44100 Hz that were asked for."},
      {"a wrong channel count", wav_header(44100, 6, 16, 1200), 1,
       "FFmpeg wrote 6 channels at 44100 Hz, not the 1 channels at 44100 Hz that were asked for."},
      {"24 bits", wav_header(44100, 2, 24, 600), 2,
       "FFmpeg wrote 2 channels at 44100 Hz, not the 2 channels at 44100 Hz that were asked for."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = read_wav_info(c.header);
    // Each header has to parse, so that a refusal below comes from check_separation_input and not
    // from the WAV reader.
    ASSERT_TRUE(info.has_value()) << info.error().text;
    auto checked = check_separation_input(*info, c.expected);
    if (!c.error) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(TempOutputs, NamedBesideTheFinalFileAndDroppedUnlessFinished) {
  TempDir dir;
  const fs::path final_path = dir / "separation_input.wav";
  fs::path first_name;
  {
    // Both outputs live only to the end of this block, where they are dropped unfinished. The
    // second has no file on disk by then, so dropping must also cope with a path that does not
    // exist.
    TempOutput first = temp_output_path(final_path);
    TempOutput second = temp_output_path(final_path);
    first_name = first.path();
    // Staying in the final file's folder keeps both names on one file system, which a plain rename
    // needs.
    EXPECT_EQ(first.path().parent_path(), dir.path());
    EXPECT_TRUE(first.path().filename().string().starts_with(".separation_input.wav.writing-"));
    EXPECT_TRUE(first.path().filename().string().ends_with(".tmp"));
    EXPECT_NE(first.path(), second.path()) << "two outputs of one file in one millisecond share no name";
    testing::write_file(first.path(), "written");
  }
  EXPECT_FALSE(fs::exists(first_name)) << "an unfinished output is deleted when dropped";

  // The final name is already taken, so finishing has to replace an existing file and not merely
  // create one.
  testing::write_file(final_path, "earlier");
  TempOutput done = temp_output_path(final_path);
  testing::write_file(done.path(), "new");
  ASSERT_TRUE(finish_temp_output(done, final_path).has_value());
  EXPECT_EQ(testing::read_file(final_path), "new");
  // The output still knows its path after it is finished, and nothing may be left there.
  EXPECT_FALSE(fs::exists(done.path()));

  TempOutput stuck = temp_output_path(final_path);
  testing::write_file(stuck.path(), "new");
  // The target's folder does not exist, so the rename fails. The system's reason follows the
  // prefix, which is why only the start of the message is compared.
  auto into_folder = finish_temp_output(stuck, dir / "missing" / "x.wav");
  ASSERT_FALSE(into_folder.has_value());
  EXPECT_TRUE(into_folder.error().starts_with("Could not save " + (dir / "missing" / "x.wav").string() + ": "))
      << into_folder.error();
  // The output is still in scope here, so the deletion is the work of finish_temp_output and not
  // of the drop at the end of the test.
  EXPECT_FALSE(fs::exists(stuck.path())) << "a failed rename deletes the temporary file";
}

class PreparationRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the state at the temporary app folder, where the project folder also lies.
    state_.folders = folder_.folders();
    fs::create_directories(project());
  }
  fs::path project() const { return folder_.data_path("dubbing_projects/one"); }

  TempAppFolder folder_;
  AppState state_;
  RecordingHost host_;
};

TEST_F(PreparationRefusals, MissingVideoIsNamedAfterTheFirstEventAndBeforeAnyClaim) {
  // While FFmpeg is being updated any claim fails: the refusal must come before it.
  auto updating = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
  // The claim is held until the test ends, so it covers every case in the loop. A preparation that
  // tried to claim FFmpeg first would answer with another sentence.
  ASSERT_TRUE(updating.has_value());
  struct Case {
    std::string video;
    std::string error;
  };
  // The second path exists but is a folder, and is answered like a missing file. "-i" would look
  // like an option on FFmpeg's command line, and the rule about full paths turns it away.
  const Case cases[] = {
      {(folder_.root() / "gone.mp4").string(), "The video could not be found."},
      {folder_.root().string(), "The video could not be found."},
      {"film.mp4", "The path \"film.mp4\" cannot be used for dubbing: it must be a full path starting at a drive or the root folder."},
      {"-i", "The path \"-i\" cannot be used for dubbing: it must be a full path starting at a drive or the root folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    // A new recorder for each case lets the comparison below demand exactly two events, with none
    // carried over from the case before.
    RecordingHost host;
    auto result = prepare_dubbing_media(host, state_, "second", {c.video, 0, project().string()}, kCancelSentence);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().sentence, c.error);
    const Json first = {{"project_dir", project().string()}, {"status", "working"}, {"percentage", nullptr},
                        {"message", "Reading the soundtrack…"}};
    const Json last = {{"project_dir", project().string()}, {"status", "error"}, {"percentage", nullptr}, {"message", c.error}};
    EXPECT_EQ(progress_events(host), (std::vector<Json>{first, last}));
    // The refusal comes before any folder is made, so the project stays as SetUp left it.
    EXPECT_FALSE(fs::exists(project() / "source"));
  }
  // A refused job must not stay registered, because the entry would outlast the work it stands
  // for.
  EXPECT_EQ(state_.media_jobs.size(), 0u);
}

}  // namespace
}  // namespace quillora
