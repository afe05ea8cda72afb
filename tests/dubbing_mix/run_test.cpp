// The mix run: FFmpeg's arguments, the failure sentences and the progress reader on captured
// lines; then whole runs of Debian's FFmpeg 5.1 (whose first attempt always fails on the newer
// option spelling) on generated sources, spoken and tone lines, and the fake FFmpeg for a
// failure that must not be retried. After every ending no "dub_mix_" file, job or claim is left.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/job_registry.h"
#include "core/text.h"
#include "dubbing_mix.h"
#include "audio_chunks.h"
#include "testsupport/app_folder.h"
#include "testsupport/build_dirs.h"
#include "testsupport/cli_runner.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"
#include "utils.h"

namespace quillora {
namespace {

// The command's cancel sentence, which the job reports in its last event.
constexpr std::string_view kCancelSentence = "Mixing cancelled";

namespace fs = std::filesystem;
using testing::cli_answer;
using testing::cli_call;
using testing::make_media;
using testing::read_file;
using testing::RecordingHost;
using testing::run_cli_lines;
using testing::system_program_output;
using testing::TempAppFolder;

// A program from the build folder that stands in for FFmpeg. It takes its behaviour from an
// environment variable and logs its calls.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

TEST(MixArgs, NewerAndOlderSpelling) {
  MixPlan plan;
  plan.source = "/v/film.mkv";
  plan.duration = 62.5;
  // Ten arguments come before the graph option, which puts that option at index 10;
  // OnlyAnUnrecognisedOptionIsRetried reads it there.
  const std::vector<std::string> head = {"-hide_banner", "-nostdin", "-loglevel", "error", "-nostats", "-progress",
                                         "pipe:1", "-y", "-i", "/v/film.mkv"};
  // The length is written with three decimals. FLAC takes its 24-bit samples from FFmpeg in 32-bit
  // ones, so the real depth is given separately.
  const std::vector<std::string> tail = {"/t/dub_mix_1.ffgraph", "-map", "[out]", "-t", "62.500", "-c:a", "flac",
                                         "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-compression_level", "5",
                                         "-f", "flac", "/t/dub_mix_1.flac"};
  for (const bool older : {false, true}) {
    std::vector<std::string> want = head;
    // The two spellings differ in this one argument; what stands before and after it must stay the
    // same.
    want.push_back(older ? "-filter_complex_script" : "-/filter_complex");
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(mix_ffmpeg_args(plan, "/t/dub_mix_1.ffgraph", older, "/t/dub_mix_1.flac"), want);
  }
}

TEST(MixFailures, FiveOneSentenceOnlyForSurroundLayouts) {
  const std::string five_one =
      "The original's audio is not laid out as 5.1, so its centre channel cannot be found. Mix it as stereo instead.";
  struct Case {
    const char* stderr_text;
    MixLayout layout;
    std::string want;
  };
  // The sentence about 5.1 needs both a surround layout and a mention of the channel layout, in
  // upper or lower case. With one of the two missing, FFmpeg's own text is passed on without its
  // final newline.
  const Case cases[] = {
      {"[Parsed_channelsplit_2 @ 0x1] Channel layout change is not supported\n", MixLayout::Surround51, five_one},
      {"Cannot convert CHANNEL LAYOUT stereo\n", MixLayout::Surround51Side, five_one},
      {"[Parsed_channelsplit_2 @ 0x1] Channel layout change is not supported\n", MixLayout::Stereo,
       "FFmpeg could not mix the audio: [Parsed_channelsplit_2 @ 0x1] Channel layout change is not supported"},
      {"film.mkv: Invalid data found when processing input\n", MixLayout::Surround51,
       "FFmpeg could not mix the audio: film.mkv: Invalid data found when processing input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stderr_text);
    EXPECT_EQ(explain_mix_failure(c.stderr_text, 1, c.layout), c.want);
  }
}

// Feeds captured progress lines to two readers that share one gate, as two attempts of one mix do,
// and compares the complete list of events.
TEST(MixProgress, WholePercentagesOnceEachAndClampedAtTheEnd) {
  RecordingHost host;
  // Starts below 0, so that the first 0 percent counts as new and is sent.
  auto gate = std::make_shared<ProgressGate>(-1);
  // The total is 100 s, so the seconds read are also the percentage: 50000000 microseconds are 50
  // s and 50 percent.
  auto first = read_mix_progress(mix_progress_events(&host, "main", "C:/film.mkv"), gate, 100);
  // The last two lines send nothing. Read as a time, 00:00:51 would have given 51 percent, so that
  // key is passed over.
  for (const char* line : {"out_time_us=0", "out_time_us=50000000", "out_time_ms=50000001", "out_time=00:00:51.000000"}) {
    first(line);
  }
  // The second attempt shares the gate: its 0 and its repeated 50 send nothing.
  auto second = read_mix_progress(mix_progress_events(&host, "main", "C:/film.mkv"), gate, 100);
  // 120 s of 100 is held at 100, and the end marker after it does not send 100 again.
  for (const char* line : {"out_time_us=0", "out_time_us=50000000", "out_time_us=120000000", "progress=end"}) second(line);
  std::vector<Json> sent;
  for (const auto& record : host.events()) sent.push_back(record.payload);
  auto event = [](int percentage) {
    return Json{{"source", "C:/film.mkv"}, {"status", "mixing"}, {"percentage", percentage},
                {"message", "Mixing the dub into the soundtrack…"}};
  };
  EXPECT_EQ(sent, (std::vector<Json>{event(0), event(50), event(100)}));
}

// Interleaved samples of a decoded 32-bit WAV, one vector per channel, scaled to [-1, 1].
std::vector<std::vector<double>> channels_of(const fs::path& wav) {
  // Splits the data chunk into channels, using the offsets read_wav found. Samples of another size
  // give an empty result, which callers catch by checking the number of channels.
  auto info = read_wav(wav);
  EXPECT_TRUE(info.has_value());
  if (!info || info->bits_per_sample != 32) return {};
  const std::string bytes = read_file(wav);
  std::vector<std::vector<double>> channels(info->channels);
  const std::size_t frame = 4u * info->channels;
  // Goes by whole frames, so an incomplete one at the end is left out instead of read past the
  // data.
  for (std::size_t at = info->data_offset; at + frame <= info->data_offset + info->data_len; at += frame) {
    for (std::size_t c = 0; c < info->channels; ++c) {
      std::int32_t value = 0;
      // Copied and not cast, because the bytes need not be aligned for a 32-bit integer.
      std::memcpy(&value, bytes.data() + at + 4 * c, 4);
      // Divided by 2^31, so the lowest integer becomes exactly -1.
      channels[c].push_back(value / 2147483648.0);
    }
  }
  return channels;
}

// Level in dB of a span at 48 kHz. The sum is divided by the length asked for, so a span reaching
// past the end reads too low. The tiny addend turns pure silence into -300 dB instead of minus
// infinity.
double mean_square_db(const std::vector<double>& samples, double from_s, double to_s) {
  double sum = 0;
  const auto first = static_cast<std::size_t>(from_s * 48000), last = static_cast<std::size_t>(to_s * 48000);
  for (std::size_t i = first; i < last && i < samples.size(); ++i) sum += samples[i] * samples[i];
  return 10 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

class MixRun : public ::testing::Test {
 protected:
  // Makes the lines inside the app's project folder, since the mix refuses lines from elsewhere.
  // The state must know the temporary folders before a mix starts.
  void SetUp() override {
    state_.folders = folder_.folders();
    fs::create_directories(lines());
    spoken_ = lines() / "spoken.wav";
    auto spoken = system_program_output("espeak-ng", {"-w", spoken_.string(), "The dub speaks here."});
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    tone_ = lines() / "tone.wav";
    // Already at 48 kHz, the rate of the mix, so no resampling can shift the tone's first sample.
    ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.5", tone_.string()}));
  }

  fs::path lines() const { return folder_.data_path("dubbing_projects/film/lines"); }
  // Not created during setup: the test of the refusals relies on its absence.
  fs::path temp() const { return folder_.data_path("temp"); }

  // A source of `seconds` with a 300 Hz tone at -20 dBFS in every channel of the layout
  // ("stereo", or "5.1(side)" with one frequency per channel).
  fs::path source(const std::string& layout, double seconds = 4) {
    const fs::path path = dir_ / (layout == "stereo" ? "stereo.flac" : "side.flac");
    const std::string length = std::to_string(seconds);
    if (layout == "stereo") {
      // Amplitude 0.1 is the -20 dBFS peak, low enough for a line to be added without reaching the
      // limiter's -1 dB by the source alone.
      EXPECT_TRUE(make_media({"-f", "lavfi", "-i", "aevalsrc=0.1*sin(2*PI*300*t):s=48000:d=" + length + ":c=stereo",
                              "-c:a", "flac", path.string()}));
    } else {
      // A different frequency in each channel lets a comparison notice swapped channels. The
      // third, 700 Hz, is the centre.
      EXPECT_TRUE(make_media({"-f", "lavfi", "-i",
                              "aevalsrc=0.1*sin(2*PI*300*t)|0.1*sin(2*PI*500*t)|0.1*sin(2*PI*700*t)|0.1*sin(2*PI*900*t)|"
                              "0.1*sin(2*PI*1100*t)|0.1*sin(2*PI*1300*t):s=48000:d=" + length + ":c=5.1(side)",
                              "-c:a", "flac", path.string()}));
    }
    return path;
  }

  // The default length of 3 s is shorter than the 4 s source, so the mix also has to cut the
  // original.
  MixPlan plan(const fs::path& source_path, MixLayout layout, bool keep_original, std::vector<MixClip> clips,
               double duration = 3) {
    MixPlan p;
    p.source = source_path.string();
    p.layout = layout;
    p.duration = duration;
    p.clips = std::move(clips);
    p.duck_db = 12;
    p.keep_original = keep_original;
    return p;
  }

  // The FLAC decoded to 32-bit samples.
  std::vector<std::vector<double>> decoded(const std::string& flac) {
    const fs::path wav = dir_ / "decoded.wav";
    // Decoded to 32 bits because channels_of reads no other size; this holds the 24-bit FLAC
    // samples without loss.
    EXPECT_TRUE(make_media({"-i", flac, "-c:a", "pcm_s32le", wav.string()}));
    return channels_of(wav);
  }

  std::vector<std::string> mix_files() const {
    std::vector<std::string> names;
    // With an error code a missing temp folder gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(temp(), error)) {
      if (entry.path().filename().string().starts_with("dub_mix_")) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::vector<Json> events(const RecordingHost& host) const {
    std::vector<Json> payloads;
    for (const auto& record : host.events()) {
      // Other events sent through the host are left out, so the tests may count and index the
      // mix's own.
      if (record.event == kMixProgressEvent) payloads.push_back(record.payload);
    }
    return payloads;
  }

  // Checks that the mix has left the job registry empty and given up its claim on FFmpeg. It
  // applies after success, failure and cancelling alike.
  void expect_nothing_held() const {
    EXPECT_EQ(state_.media_jobs.size(), 0u);
    EXPECT_FALSE(state_.tool_locks.tool_in_use("ffmpeg"));
  }

  TempAppFolder folder_;
  testing::TempDir dir_;
  AppState state_;
  fs::path spoken_;
  fs::path tone_;
};

// Runs the six forms on real files and checks what FFmpeg wrote: codec, rate, channels and exact
// length. The source is 4 s and the plan 2.5 s, so each form has to end by the plan.
TEST_F(MixRun, EveryOutputFormIsFlacOfTheExactLength) {
  const fs::path stereo = source("stereo");
  const fs::path side = source("5.1(side)");
  const fs::path dialogue = lines().parent_path() / "dialogue.wav";
  const fs::path background = lines().parent_path() / "background.wav";
  // The stems are at 44.1 kHz, which makes the graph's resampling to 48 kHz part of the test.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=200:sample_rate=44100:duration=4", dialogue.string()}));
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=100:sample_rate=44100:duration=4", background.string()}));
  struct Case {
    const char* name;
    MixLayout layout;
    bool keep_original;
    bool stems;
    int channels;
  };
  const Case cases[] = {
      {"mono, dub only", MixLayout::Mono, false, false, 1},
      {"stereo over the original", MixLayout::Stereo, true, false, 2},
      {"stereo over the stems", MixLayout::Stereo, true, true, 2},
      {"5.1, dub only", MixLayout::Surround51, false, false, 6},
      {"5.1(side) over the original", MixLayout::Surround51Side, true, false, 6},
      {"5.1(side) over the stems", MixLayout::Surround51Side, true, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool surround = c.channels == 6;
    // The second line has a tempo of 1.05, so the tempo filter runs in each form too.
    MixPlan p = plan(surround ? side : stereo, c.layout, c.keep_original,
                     {{spoken_.string(), 0.25, 1.2}, {tone_.string(), 1.0, 0.5, 1.05, std::nullopt}}, 2.5);
    if (c.stems) p.stems = StemSource{dialogue.string(), background.string()};
    RecordingHost host;
    auto mixed = mix_dubbed_audio(host, state_, "main", p, kCancelSentence);
    ASSERT_TRUE(mixed.has_value()) << mixed.error().sentence;
    EXPECT_EQ(mixed->channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(mixed->seconds, 2.5);
    EXPECT_TRUE(fs::path(mixed->path).filename().string().starts_with("dub_mix_"));
    EXPECT_EQ(fs::path(mixed->path).parent_path(), temp());
    // The compact form prints one line with the values alone, separated by bars.
    auto probed = system_program_output("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                                    "-of", "compact=nk=1", mixed->path});
    ASSERT_TRUE(probed.has_value()) << probed.error();
    EXPECT_EQ(trim(*probed), "stream|flac|48000|" + std::to_string(c.channels));
    const auto samples = decoded(mixed->path);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.channels));
    // 2.5 * 48000 = 120000 samples, with no tolerance.
    EXPECT_EQ(samples[0].size(), 120000u) << "2.5 s at 48 kHz";
    // The finished mix also starts with dub_mix_. Once it is removed, a name that is still listed
    // would be a leftover such as the graph script.
    fs::remove(mixed->path);
    EXPECT_TRUE(mix_files().empty()) << "the script is always removed";
    expect_nothing_held();
  }
}

TEST_F(MixRun, AToneLineStartsAtItsSample) {
  // 1.2345 s is sample 59256 and not a whole millisecond: a delay rounded to milliseconds would
  // land 24 samples away.
  for (const double start : {0.0, 1.2345, 0.5}) {
    SCOPED_TRACE(start);
    RecordingHost host;
    // Mono without the original, so everything before the line is digital silence and the first
    // sample other than 0 belongs to the tone.
    auto mixed = mix_dubbed_audio(host, state_, "main", plan(source("stereo"), MixLayout::Mono, false, {{tone_.string(), start, 0.5}}), kCancelSentence);
    ASSERT_TRUE(mixed.has_value()) << mixed.error().sentence;
    const auto samples = decoded(mixed->path);
    ASSERT_EQ(samples.size(), 1u);
    std::size_t first = 0;
    while (first < samples[0].size() && samples[0][first] == 0) ++first;
    const auto expected = static_cast<long>(std::llround(start * 48000));
    // One sample of tolerance is needed because a sine starts at 0, as does the fade-in, so the
    // tone's first sample is itself silent.
    EXPECT_LE(std::labs(static_cast<long>(first) - expected), 1) << "first sound at sample " << first;
    fs::remove(mixed->path);
  }
}

TEST_F(MixRun, StereoOverTheOriginalDucksItByTheAskedDepth) {
  const fs::path silent = lines() / "silent.wav";
  // A silent line still ducks the original but adds no sound, so the level measured under it is
  // that of the original alone.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1", silent.string()}));
  RecordingHost host;
  auto mixed = mix_dubbed_audio(host, state_, "main", plan(source("stereo"), MixLayout::Stereo, true, {{silent.string(), 1.0, 1.0}}), kCancelSentence);
  ASSERT_TRUE(mixed.has_value()) << mixed.error().sentence;
  const auto samples = decoded(mixed->path);
  ASSERT_EQ(samples.size(), 2u);
  for (const auto& channel : samples) {
    // The line at 1 to 2 s ducks fully from 0.9 to 2.2, with ramps from 0.75 and up to 2.35. Both
    // windows lie outside the ramps, the first before them and the second at full depth.
    const double lowered = mean_square_db(channel, 0.2, 0.6) - mean_square_db(channel, 1.3, 1.8);
    EXPECT_NEAR(lowered, 12.0, 0.5);
  }
}

TEST_F(MixRun, FiveOneKeepsTheOtherChannelsOfTheOriginal) {
  const fs::path side = source("5.1(side)");
  RecordingHost host;
  auto mixed = mix_dubbed_audio(host, state_, "main", plan(side, MixLayout::Surround51Side, true, {{spoken_.string(), 0.5, 1.0}}), kCancelSentence);
  ASSERT_TRUE(mixed.has_value()) << mixed.error().sentence;
  const auto out = decoded(mixed->path);
  const fs::path original = dir_ / "original.wav";
  // Cut to the 3 s of the mix and decoded in the same way, so the two can be compared sample by
  // sample.
  ASSERT_TRUE(make_media({"-i", side.string(), "-t", "3", "-c:a", "pcm_s32le", original.string()}));
  const auto in = channels_of(original);
  ASSERT_EQ(out.size(), 6u);
  ASSERT_EQ(in.size(), 6u);
  // Channel 2, the centre, is left out because it carries the dub.
  for (std::size_t c : {0u, 1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(c);
    double signal = 0, difference = 0;
    for (std::size_t i = 0; i < std::min(in[c].size(), out[c].size()); ++i) {
      signal += in[c][i] * in[c][i];
      // Compares the signals themselves and not their levels, so a shift in time or two swapped
      // channels would show as well.
      difference += (in[c][i] - out[c][i]) * (in[c][i] - out[c][i]);
    }
    // The energy of the difference must be under a millionth of the signal's. The small addend
    // keeps the logarithm finite when the two are identical.
    EXPECT_LT(10 * std::log10(difference / signal + 1e-30), -60);
  }
}

// A host that cancels the mix of `source` at its first percentage.
class CancellingHost : public RecordingHost {
 public:
  // `source` must be the plan's source text, since the key of the job is made from it. The state
  // is held by reference and must outlive the host.
  CancellingHost(AppState& state, std::string source) : state_(state), source_(std::move(source)) {}
  void emit_to_window(std::string_view window, std::string_view event, const Json& payload) override {
    RecordingHost::emit_to_window(window, event, payload);
    // The opening event has a null percentage and is passed over, so the cancel waits for a
    // percentage. Should the cancel find no job, the flag stays false and the next percentage
    // tries again.
    if (payload["percentage"].is_number() && payload["status"] == "mixing" && !cancelled_) {
      cancelled_ = cancel_job(state_.media_jobs, mix_job_key(source_));
    }
  }
  // Read by the test to prove that the cancel reached a job, as the mix could also have ended by
  // itself.
  bool cancelled_ = false;

 private:
  AppState& state_;
  std::string source_;
};

TEST_F(MixRun, CancelLeavesNoFileJobOrClaim) {
  const fs::path stereo = source("stereo", 1);
  CancellingHost host(state_, stereo.string());
  // An hour of output from a source of 1 s: padding keeps FFmpeg busy long enough for the cancel
  // to meet a running mix.
  auto mixed = mix_dubbed_audio(host, state_, "main", plan(stereo, MixLayout::Stereo, false, {{tone_.string(), 1, 0.5}}, 3600), kCancelSentence);
  EXPECT_TRUE(host.cancelled_);
  ASSERT_FALSE(mixed.has_value());
  EXPECT_TRUE(mixed.error().cancelled());
  // A cancel ends in the same error status as a failure and is told apart by its sentence.
  EXPECT_EQ(events(host).back(), (Json{{"source", stereo.string()}, {"status", "error"}, {"percentage", nullptr},
                                       {"message", kCancelSentence}}));
  EXPECT_TRUE(mix_files().empty());
  expect_nothing_held();
}

TEST_F(MixRun, RefusalsBeforeTheClaimMakeNoFile) {
  const fs::path stereo = source("stereo");
  // While FFmpeg is being updated any claim fails: these refusals must come before it.
  auto updating = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
  ASSERT_TRUE(updating.has_value());
  // The file exists, so it is refused for its place and not for being absent: dir_ is separate
  // from the app's folders.
  const fs::path outside = dir_ / "line.wav";
  std::ofstream(outside) << "x";
  struct Case {
    const char* name;
    MixPlan plan;
    std::string error;
  };
  const Case cases[] = {
      {"no lines", plan(stereo, MixLayout::Stereo, true, {}), "There are no dubbed lines to mix yet."},
      {"a relative source", plan("film.flac", MixLayout::Stereo, true, {{tone_.string(), 0, 0.5}}),
       "The path \"film.flac\" cannot be used for dubbing: it must be a full path starting at a drive or the root folder."},
      {"a line outside the projects", plan(stereo, MixLayout::Stereo, true, {{outside.string(), 0, 0.5}}),
       "The path \"" + outside.string() + "\" is outside the folders dubbing may use (the project folder and the app's own)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    auto mixed = mix_dubbed_audio(host, state_, "main", c.plan, kCancelSentence);
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error().sentence, c.error);
    const std::vector<Json> sent = events(host);
    // Exactly two events: the opening one is sent before the checks, and the error follows with
    // the same sentence the call returns.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Json{{"source", c.plan.source}, {"status", "mixing"}, {"percentage", nullptr}, {"message", "Preparing…"}}));
    EXPECT_EQ(sent[1], (Json{{"source", c.plan.source}, {"status", "error"}, {"percentage", nullptr}, {"message", c.error}}));
    // Not even the folder for the script and the output has been created.
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_EQ(state_.media_jobs.size(), 0u);
  }
}

TEST_F(MixRun, OnlyAnUnrecognisedOptionIsRetried) {
  const fs::path install = folder_.data_path("binaries/ffmpeg");
  fs::create_directories(install);
  // Puts the fake at the place where the app keeps its own FFmpeg, so the mix starts it.
  fs::create_symlink(kFakeFfmpeg, install / "ffmpeg");
  const fs::path log = dir_ / "calls.log";
  testing::ScopedEnv env;
  env.set("QUILLORA_FAKE_LOG", log.string());
  const fs::path stereo = source("stereo");
  struct Case {
    const char* scenario;
    std::size_t runs;
    std::string error;
  };
  // Bad input fails with either spelling and so runs once. An unrecognised option may be due to
  // the newer spelling, so a second run follows; when that fails too, its error is the one
  // reported.
  const Case cases[] = {
      {"exit=1,stderr-text=film.flac: Invalid data found when processing input", 1,
       "FFmpeg could not mix the audio: film.flac: Invalid data found when processing input"},
      {"exit=8,stderr-text=Unrecognized option 'x'.", 2, "FFmpeg could not mix the audio: Unrecognized option 'x'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Removed for each case, so that the log holds the calls of one mix.
    fs::remove(log);
    env.set("QUILLORA_FAKE_SCENARIO", c.scenario);
    RecordingHost host;
    auto mixed = mix_dubbed_audio(host, state_, "main", plan(stereo, MixLayout::Stereo, true, {{tone_.string(), 0, 0.5}}), kCancelSentence);
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error().sentence, c.error);
    std::vector<std::string> spellings;
    std::ifstream calls(log);
    for (std::string line; std::getline(calls, line);) {
      auto entry = parse_json(line);
      // One log entry marks the start of a call. Index 10 of its arguments is the graph option,
      // after the ten that come before it.
      if (entry && (*entry)["event"] == "start") spellings.push_back((*entry)["args"][10].get<std::string>());
    }
    std::vector<std::string> want = {"-/filter_complex", "-filter_complex_script"};
    // Cuts the list to the expected number of runs: one run means the newer spelling alone.
    want.resize(c.runs);
    EXPECT_EQ(spellings, want);
    EXPECT_TRUE(mix_files().empty());
    expect_nothing_held();
  }
}

TEST_F(MixRun, ThroughTheCliWithItsEvents) {
  const fs::path stereo = source("stereo");
  const Json plan_record = {{"source", stereo.string()}, {"audio_stream", 0}, {"layout", "stereo"}, {"duration", 3.0},
                            {"clips", Json::array({Json{{"path", spoken_.string()}, {"start", 0.5}, {"duration", 1.2}}})},
                            {"duck_db", 12.0}, {"keep_original", true}, {"stems", nullptr},
                            {"levels", Json{{"dub_db", 0.0}, {"background_db", 0.0}, {"dialogue_db", -60.0}}}};
  // The cancel goes first, while no mix runs. Answers are looked up by their id and not by their
  // position, since events stand between them.
  auto lines = run_cli_lines(cli_call(2, "cancel_dubbing_mix", {{"source", stereo.string()}}) +
                                 cli_call(1, "mix_dubbed_audio", {{"plan", plan_record}}),
                             folder_.cli_options());
  EXPECT_EQ(cli_answer(lines, 2), (Json{{"id", 2}, {"ok", false}})) << "no mix of that source runs yet";
  const Json answer = cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer["ok"].items()) keys.push_back(key);
  // Comparing lists fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "channels", "seconds"}));
  EXPECT_EQ(answer["ok"]["channels"], 2);
  EXPECT_EQ(answer["ok"]["seconds"], 3.0);
  EXPECT_TRUE(fs::exists(answer["ok"]["path"].get<std::string>()));

  std::vector<Json> sent;
  for (const Json& line : lines) {
    // The type is checked first, because value() throws on JSON that is not an object.
    if (line.is_object() && line.value("event", "") == "dubbing-mix-progress") sent.push_back(line["payload"]);
  }
  // At least the opening event, one percentage and the completion; how many percentages come
  // between depends on FFmpeg's reports.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), (Json{{"source", stereo.string()}, {"status", "mixing"}, {"percentage", nullptr}, {"message", "Preparing…"}}));
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["message"], "Mixing the dub into the soundtrack…");
    // Starts at the second percentage, because the event before the first has null there. Strictly
    // greater means that no percentage is sent twice.
    if (i > 1) EXPECT_GT(sent[i]["percentage"].get<int>(), sent[i - 1]["percentage"].get<int>());
  }
  EXPECT_EQ(sent.back(), (Json{{"source", stereo.string()}, {"status", "completed"}, {"percentage", 100},
                               {"message", "The dubbed audio is ready."}}));
}

TEST_F(MixRun, FifteenHundredLinesOpenMoreFilesThanTheSoftLimit) {
  const fs::path line = lines() / "short.wav";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=600:sample_rate=48000:duration=0.1", line.string()}));
  std::vector<MixClip> clips;
  // Each line lasts 0.1 s and the next starts 0.15 s after it, so none overlap and all fit on one
  // lane. The whole is 0.15 * 1500 = 225 s.
  for (std::size_t i = 0; i < kMaxMixClips; ++i) clips.push_back({line.string(), 0.15 * static_cast<double>(i), 0.1});
  const MixPlan p = plan(source("stereo", 1), MixLayout::Mono, false, clips, 0.15 * kMaxMixClips);

  struct rlimit kept {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
  // The soft limit cannot be raised above the hard one, so such a machine cannot run this mix at
  // all.
  if (kept.rlim_max < 2048) GTEST_SKIP() << "the hard open-file limit is below what 1500 lines need";
  // Copied so that just the soft value changes; an ordinary process cannot raise its hard limit
  // again once it is lowered.
  struct rlimit lowered = kept;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  RecordingHost host;
  const auto started = std::chrono::steady_clock::now();
  // The graph opens one file per line, 1500 against a limit of 1024, so success needs the soft
  // limit raised for FFmpeg.
  auto mixed = mix_dubbed_audio(host, state_, "main", p, kCancelSentence);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ::setrlimit(RLIMIT_NOFILE, &kept);
  // Checked after the old limit is back: a failed assertion leaves the function at once and would
  // pass the low limit on to later tests.
  ASSERT_TRUE(mixed.has_value()) << mixed.error().sentence;
  // The time is printed for information and not checked, as it depends on the machine.
  std::cout << "[ figure   ] 1500-line mix: " << took.count() << " ms\n";
  fs::remove(mixed->path);
}

}  // namespace
}  // namespace quillora
