// Real programs on generated media: the index stage on Matroska files that mkvmerge and
// FFmpeg (Lavf) wrote, and our PGS and VobSub outputs read back by ffprobe and muxed by
// mkvmerge.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "mkv_cues/index.h"
#include "mkv_cues/read_track.h"
#include "mkv_cues/writers.h"
#include "subtitle_formats.h"
#include "testsupport/cue_dropper.h"
#include "testsupport/subtitle_images.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every stream is tried with each of these, so a new output kind has to be added here before the
// checks for a wrong kind cover it.
constexpr std::array<MkvextractOutputKind, 4> kAllKinds = {MkvextractOutputKind::Pgs, MkvextractOutputKind::SubRip,
                                                           MkvextractOutputKind::Ass, MkvextractOutputKind::VobSub};

// The kind the extraction plans for the codec ffprobe names.
const std::map<std::string, MkvextractOutputKind> kKindOfCodec = {
    {"hdmv_pgs_subtitle", MkvextractOutputKind::Pgs},
    {"subrip", MkvextractOutputKind::SubRip},
    {"ass", MkvextractOutputKind::Ass},
    {"dvd_subtitle", MkvextractOutputKind::VobSub},
};

// Display sets shown at 500 and 2000 ms, cleared at 1500 and 2700 ms.
struct PgsSet {
  // Multiplied by 90 when the ".sup" is written, because PGS times run on a 90 kHz clock: 500 ms
  // becomes 45,000.
  std::int64_t time_ms;
  std::string data;
};
std::vector<PgsSet> pgs_sets() {
  return {{500, testing::pgs_display_set()},
          {1500, testing::pgs_clear_set()},
          {2000, testing::pgs_display_set(200, 20)},
          {2700, testing::pgs_clear_set()}};
}

// Used both to write the VobSub files and as the expected times when they are read back, in
// milliseconds.
const std::vector<std::int64_t> kVobSubTimes = {300, 1200, 2100};

// A program that fails marks the test as failed but does not end it; the caller goes on with an
// empty string.
std::string run(const std::string& program, const std::vector<std::string>& args) {
  auto output = testing::system_program_output(program, args);
  EXPECT_TRUE(output.has_value()) << output.error();
  return output.value_or("");
}

Json ffprobe_json(std::vector<std::string> args, const fs::path& file) {
  std::vector<std::string> all = {"-v", "error", "-of", "json"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(file.string());
  auto parsed = parse_json(run("ffprobe", all));
  EXPECT_TRUE(parsed.has_value());
  // With output that does not parse, callers get an empty object. Those that read it through
  // value() with a default then loop over nothing and do not throw.
  return parsed ? *parsed : Json::object();
}

// Presentation times of a file's packets in milliseconds, in file order.
std::vector<std::int64_t> packet_times(const fs::path& file, const std::string& stream = "") {
  std::vector<std::string> args = {"-show_entries", "packet=pts_time"};
  // Without a stream the option is left out altogether, and ffprobe lists the packets of every
  // stream.
  if (!stream.empty()) args.insert(args.begin(), {"-select_streams", stream});
  std::vector<std::int64_t> times;
  // ffprobe gives seconds as text. Times 1,000, a double can land just under the whole
  // millisecond, as 1.001 does, so the result is rounded and not cut off.
  for (const Json& packet : ffprobe_json(args, file).value("packets", Json::array()))
    times.push_back(std::llround(std::stod(packet.value("pts_time", "nan")) * 1000));
  return times;
}

class GeneratedMatroska : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes streams 0 and 1, video and audio, so subtitles muxed after this file start at stream
    // 2. It lasts three seconds, and all the subtitle times below fall within that.
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=3", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a", "mp2", (dir_ / "base.mkv").string()});
    // expect_same_cues requires exactly three cues, and expect_same_script exactly three Dialogue
    // lines from the script below; adding one here means changing that count as well.
    testing::write_file(dir_ / "text.srt",
                        "1\n00:00:00,100 --> 00:00:00,900\nOne\n\n2\n00:00:01,000 --> 00:00:01,800\nTwo\n\n"
                        "3\n00:00:02,000 --> 00:00:02,500\nThree\n");
    testing::write_file(dir_ / "styled.ass",
                        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
                        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
                        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
                        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:00.20,0:00:01.00,Default,,0,0,0,,Alpha\n"
                        "Dialogue: 0,0:00:01.10,0:00:01.90,Default,,0,0,0,,Beta\n"
                        "Dialogue: 0,0:00:02.10,0:00:02.80,Default,,0,0,0,,Gamma\n");
    // A failed ASSERT in the helper leaves only the helper, but GoogleTest does not run the test
    // body once set-up has had a fatal failure.
    write_our_image_files();
  }

  // Our own writers' outputs: a ".sup" and an ".idx" with its ".sub".
  void write_our_image_files() {
    std::string sup;
    // Each call appends to the same string, so the display sets follow one another in time order.
    for (const PgsSet& set : pgs_sets())
      ASSERT_TRUE(write_pgs_segments(sup, static_cast<std::uint32_t>(set.time_ms * 90), set.data));
    ASSERT_TRUE(write_output_file(dir_ / "ours.sup", sup));
    std::vector<VobSubBlock> blocks;
    for (std::int64_t time : kVobSubTimes) blocks.push_back({time, testing::dvd_spu_packet(600)});
    ASSERT_TRUE(write_vobsub_files(dir_ / "ours.sub", write_vobsub_from_blocks(testing::vobsub_idx_header(), "ger",
                                                                               blocks)));
  }

  // Streams 2 to 5: SubRip, ASS, PGS, VobSub; 6: the SubRip again, zlib-compressed.
  fs::path mux_with_mkvmerge() {
    fs::path out = dir_ / "mkvmerge.mkv";
    // Streams are numbered in the order of the inputs. The compression option applies only to the
    // file named after it, which is why the text appears twice, once plain and once compressed.
    // For VobSub only the ".idx" is named; the ".sub" is found beside it.
    run("mkvmerge", {"-q", "-o", out.string(), (dir_ / "base.mkv").string(), (dir_ / "text.srt").string(),
                     (dir_ / "styled.ass").string(), (dir_ / "ours.sup").string(), (dir_ / "ours.idx").string(),
                     "--compression", "0:zlib", (dir_ / "text.srt").string()});
    return out;
  }

  fs::path mux_with_ffmpeg() {
    fs::path out = dir_ / "lavf.mkv";
    // Without the -map options ffmpeg would pick a single subtitle stream by default. The four
    // here become streams 2 to 5, and there is no compressed copy.
    run("ffmpeg", {"-v", "error", "-y", "-i", (dir_ / "base.mkv").string(), "-i", (dir_ / "text.srt").string(), "-i",
                   (dir_ / "styled.ass").string(), "-i", (dir_ / "ours.sup").string(), "-i",
                   (dir_ / "ours.idx").string(), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
                   "-c", "copy", out.string()});
    return out;
  }

  // For every stream ffprobe lists, each planned kind: the subtitle stream's own kind gives
  // an index of that track with one position per packet; everything else is declined.
  void expect_tracks_selected_as_ffprobe_names_them(const fs::path& file) {
    auto handle = ReadHandle::open(file);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    Json probe = ffprobe_json({"-count_packets", "-show_entries", "stream=index,codec_type,codec_name,nb_read_packets"},
                              file);
    // Collected so that the final check can fail when a muxer left a stream out; the loop alone
    // would pass on a file with no subtitles. As a set it counts the two SubRip streams once, so
    // the same check fits both muxers.
    std::set<std::string> subtitle_codecs;
    for (const Json& stream : probe.value("streams", Json::array())) {
      std::size_t index = stream.value("index", 0u);
      std::string codec = stream.value("codec_name", "");
      bool subtitle = stream.value("codec_type", "") == "subtitle";
      if (subtitle) subtitle_codecs.insert(codec);
      for (MkvextractOutputKind kind : kAllKinds) {
        SCOPED_TRACE("stream " + std::to_string(index) + " (" + codec + "), kind " +
                     std::to_string(static_cast<int>(kind)));
        auto outcome = read_matroska_index(*handle, index, kind);
        auto planned = kKindOfCodec.find(codec);
        // Video and audio streams are declined for all four kinds, and a subtitle stream for the
        // three that are not its own. The test against end() has to come before planned is
        // dereferenced.
        if (!subtitle || planned == kKindOfCodec.end() || planned->second != kind) {
          EXPECT_TRUE(std::holds_alternative<Declined>(outcome));
          continue;
        }
        ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(outcome))
            << (std::holds_alternative<ReadError>(outcome) ? std::get<ReadError>(outcome).text : "declined");
        const MatroskaIndex& found = std::get<MatroskaIndex>(outcome);
        EXPECT_EQ(found.track.kind, kind);
        // ffprobe prints the packet count as a JSON string, hence the conversion.
        EXPECT_EQ(found.cue_positions.size(), std::stoull(stream.value("nb_read_packets", "0")));
      }
    }
    EXPECT_EQ(subtitle_codecs, (std::set<std::string>{"subrip", "ass", "hdmv_pgs_subtitle", "dvd_subtitle"}));
  }

  // Every subtitle stream through our reader against ffprobe's packet count and mkvextract's
  // output of the same track.
  void expect_tracks_read_as_mkvextract_reads_them(const fs::path& file) {
    Json probe = ffprobe_json({"-count_packets", "-show_entries", "stream=index,codec_type,codec_name,nb_read_packets"},
                              file);
    int checked = 0;
    for (const Json& stream : probe.value("streams", Json::array())) {
      if (stream.value("codec_type", "") != "subtitle") continue;
      std::size_t index = stream.value("index", 0u);
      std::string codec = stream.value("codec_name", "");
      SCOPED_TRACE("stream " + std::to_string(index) + " (" + codec + ")");
      // at() throws for a codec missing from the map, so an unexpected subtitle type fails the
      // test and is not skipped.
      MkvextractOutputKind kind = kKindOfCodec.at(codec);
      std::string ext = kind == MkvextractOutputKind::Pgs      ? "sup"
                        : kind == MkvextractOutputKind::SubRip ? "srt"
                        : kind == MkvextractOutputKind::Ass    ? "ass"
                                                               : "sub";
      fs::path ours = dir_ / ("ours_" + std::to_string(index) + "." + ext);
      fs::path theirs = dir_ / ("mkvextract_" + std::to_string(index) + "." + ext);
      std::atomic<bool> stop{false};
      auto outcome = read_track_via_cues(file, index, kind, ours, stop);
      ASSERT_TRUE(std::holds_alternative<std::size_t>(outcome))
          << (std::holds_alternative<ReadError>(outcome) ? std::get<ReadError>(outcome).text : "declined");
      EXPECT_EQ(std::get<std::size_t>(outcome), std::stoull(stream.value("nb_read_packets", "0")));
      // The index ffprobe gives a stream is used as the track id here, as it is for our own reader
      // above.
      run("mkvextract", {file.string(), "tracks", std::to_string(index) + ":" + theirs.string()});
      switch (kind) {
        case MkvextractOutputKind::SubRip: expect_same_cues(ours, theirs); break;
        case MkvextractOutputKind::Ass: expect_same_script(ours, theirs); break;
        case MkvextractOutputKind::Pgs:
          // Equal bytes settle the matter without running ffprobe. Otherwise the files may differ
          // as long as their segments carry the same times.
          if (testing::read_file(ours) != testing::read_file(theirs)) EXPECT_EQ(packet_times(ours), packet_times(theirs));
          break;
        case MkvextractOutputKind::VobSub: {
          // replace_extension changes the path it is called on, so it works on a copy and ours
          // keeps its ".sub" name.
          fs::path our_idx = fs::path(ours).replace_extension("idx");
          EXPECT_EQ(packet_times(our_idx), packet_times(fs::path(theirs).replace_extension("idx")));
          // Comparing with mkvextract alone would miss a shift common to both outputs; the times
          // that went in settle it.
          EXPECT_EQ(packet_times(our_idx), kVobSubTimes);
          break;
        }
      }
      ++checked;
    }
    // The ffmpeg file has four subtitle streams and the mkvmerge file five.
    EXPECT_GE(checked, 4);
  }

  static void expect_same_cues(const fs::path& ours, const fs::path& theirs) {
    auto our_cues = read_srt_text(testing::read_file(ours));
    auto their_cues = read_srt_text(testing::read_file(theirs));
    ASSERT_TRUE(our_cues.has_value()) << our_cues.error();
    ASSERT_TRUE(their_cues.has_value()) << their_cues.error();
    // Pins the count first, as two empty files would otherwise agree.
    ASSERT_EQ(our_cues->size(), 3u);
    ASSERT_EQ(our_cues->size(), their_cues->size());
    for (std::size_t i = 0; i < our_cues->size(); ++i) {
      EXPECT_EQ((*our_cues)[i].start_ms, (*their_cues)[i].start_ms) << i;
      EXPECT_EQ((*our_cues)[i].end_ms, (*their_cues)[i].end_ms) << i;
      EXPECT_EQ((*our_cues)[i].text, (*their_cues)[i].text) << i;
    }
  }

  // The same lines apart from a byte-order mark, line ends and blank lines.
  static void expect_same_script(const fs::path& ours, const fs::path& theirs) {
    auto lines = [](std::string text) {
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
      std::vector<std::string> kept;
      std::size_t start = 0;
      // Works for a last line with or without a line end: find gives npos there, which is cut to
      // the text's size, and the next start then lies past the end. Text ending in a line end
      // yields one more empty line, which is dropped.
      while (start <= text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) kept.push_back(line);
        start = end + 1;
      }
      return kept;
    };
    std::vector<std::string> ours_lines = lines(testing::read_file(ours));
    // Guards against two scripts that match only because both lost their events.
    EXPECT_EQ(std::count_if(ours_lines.begin(), ours_lines.end(), [](const std::string& l) { return l.starts_with("Dialogue:"); }), 3);
    EXPECT_EQ(ours_lines, lines(testing::read_file(theirs)));
  }

  // GoogleTest builds a new fixture for each test, so every test generates and muxes its files in
  // a directory of its own.
  TempDir dir_;
};

TEST_F(GeneratedMatroska, MkvmergeFileSelectsEveryTrackFfprobeNames) {
  expect_tracks_selected_as_ffprobe_names_them(mux_with_mkvmerge());
}

TEST_F(GeneratedMatroska, LavfFileSelectsEveryTrackFfprobeNames) {
  expect_tracks_selected_as_ffprobe_names_them(mux_with_ffmpeg());
}

TEST_F(GeneratedMatroska, MkvmergeTracksReadAsMkvextractReadsThem) {
  expect_tracks_read_as_mkvextract_reads_them(mux_with_mkvmerge());
}

TEST_F(GeneratedMatroska, LavfTracksReadAsMkvextractReadsThem) {
  expect_tracks_read_as_mkvextract_reads_them(mux_with_ffmpeg());
}

TEST_F(GeneratedMatroska, OurSupReadsBackWithItsTimes) {
  // ffprobe lists each segment as a packet; every segment carries its display set's time.
  std::vector<std::int64_t> expected;
  for (const PgsSet& set : pgs_sets())
    for (std::size_t segments = 0, at = 0; at < set.data.size(); ++segments) {
      // Steps over one segment: three bytes of header plus the big-endian length in its second and
      // third bytes. The casts are needed because a char may be signed, and a length byte above 7F
      // would then turn negative.
      at += 3 + ((static_cast<std::uint8_t>(set.data[at + 1]) << 8) | static_cast<std::uint8_t>(set.data[at + 2]));
      expected.push_back(set.time_ms);
    }
  EXPECT_EQ(packet_times(dir_ / "ours.sup"), expected);
}

TEST_F(GeneratedMatroska, OurVobSubReadsBackWithItsTimes) {
  EXPECT_EQ(packet_times(dir_ / "ours.idx"), kVobSubTimes);  // the index with its ".sub"
  EXPECT_EQ(packet_times(dir_ / "ours.sub"), kVobSubTimes);  // the program stream alone
  // Each 600-byte packet fills one 2,048-byte sector, so three of them give 6,144 bytes.
  EXPECT_EQ(fs::file_size(dir_ / "ours.sub"), kVobSubTimes.size() * 2048);
}

TEST_F(GeneratedMatroska, MkvmergeMuxesOurImageFiles) {
  fs::path out = dir_ / "ours.mkv";
  // With only these two inputs the PGS track is stream 0 and the VobSub track stream 1.
  run("mkvmerge", {"-q", "-o", out.string(), (dir_ / "ours.sup").string(), (dir_ / "ours.idx").string()});
  EXPECT_EQ(packet_times(out, "0"), (std::vector<std::int64_t>{500, 1500, 2000, 2700}));  // one block per set
  EXPECT_EQ(packet_times(out, "1"), kVobSubTimes);
  Json probe = ffprobe_json({"-show_entries", "stream=codec_name"}, out);
  // The size must hold before the two entries are indexed, so a wrong count ends the test here.
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "hdmv_pgs_subtitle");
  EXPECT_EQ(probe["streams"][1].value("codec_name", ""), "dvd_subtitle");
}

// Thirty cues, one a second; mkvmerge cues every subtitle block. With the statistics tags
// off, or with every other cue point of the track dropped, the reader must still give all
// thirty, and it reads the clusters through only when the Cues are not proved whole.
TEST_F(GeneratedMatroska, EveryBlockIsReadWhateverTheCuesLeaveOut) {
  // At about 2 Mbit/s for 32 seconds the video comes to some 8 MB. The last check needs a file
  // this much larger than its subtitles, and noise keeps the picture from compressing to almost
  // nothing.
  run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=32,noise=alls=100:allf=t", "-c:v", "mpeg4", "-b:v", "2M",
                 (dir_ / "long.mkv").string()});
  std::string srt;
  // Cue n runs from n − 1 seconds for half a second, so the last ends at 29.5 s, before the video
  // does.
  for (int i = 0; i < 30; ++i)
    srt += fmt::format("{}\n00:00:{:02},000 --> 00:00:{:02},500\nCue {}\n\n", i + 1, i, i, i + 1);
  testing::write_file(dir_ / "thirty.srt", srt);

  struct Case {
    const char* name;
    bool statistics_tags;
    bool drop_cue_points;
    // Expected to be false only in the first case: the Cues count as whole when the statistics are
    // there and agree with them. Either lacking statistics or missing cue points sends the reader
    // through the clusters.
    bool walks;
  };
  for (const Case& c : {Case{"complete Cues, statistics", true, false, false},
                        Case{"complete Cues, no statistics", false, false, true},
                        Case{"half the Cues, statistics", true, true, true},
                        Case{"half the Cues, no statistics", false, true, true}}) {
    SCOPED_TRACE(c.name);
    // Every case muxes this file anew, so cue points dropped in one case do not carry over to the
    // next.
    fs::path file = dir_ / "cued.mkv";
    std::vector<std::string> args = {"-q", "-o", file.string()};
    if (!c.statistics_tags) args.push_back("--disable-track-statistics-tags");
    args.insert(args.end(), {(dir_ / "long.mkv").string(), (dir_ / "thirty.srt").string()});
    run("mkvmerge", args);
    if (c.drop_cue_points) {
      // This takes the Matroska track number, 2, while the reader below is given the zero-based
      // index, 1; both mean the subtitle track. Half of its thirty cue points go.
      auto dropped = testing::drop_every_other_cue_point(file, 2);
      ASSERT_TRUE(dropped.error.empty()) << dropped.error;
      ASSERT_EQ(dropped.dropped, 15u);
    }
    // Declared inside the loop so that bytes walked in one case cannot count towards the next.
    ReaderReport report;
    ReaderOptions options;
    options.report = &report;
    options.tuning.force_scan = false;  // block by block, as on a disk where seeks are cheap
    std::atomic<bool> stop{false};
    auto outcome = read_track_via_cues(file, 1, MkvextractOutputKind::SubRip, dir_ / "out.srt", stop, options);
    ASSERT_TRUE(std::holds_alternative<std::size_t>(outcome))
        << (std::holds_alternative<ReadError>(outcome) ? std::get<ReadError>(outcome).text : "declined");
    EXPECT_EQ(std::get<std::size_t>(outcome), 30u);
    auto cues = read_srt_text(testing::read_file(dir_ / "out.srt"));
    ASSERT_TRUE(cues.has_value()) << cues.error();
    ASSERT_EQ(cues->size(), 30u);
    EXPECT_EQ(cues->back().text, "Cue 30");
    EXPECT_EQ(report.walked_bytes > 0, c.walks);
    // Through the Cues alone the reader reads a small part of the file.
    if (!c.walks) EXPECT_LT(report.planned_bytes, fs::file_size(file) / 4);
  }
}

}  // namespace
}  // namespace quillora::mkv
