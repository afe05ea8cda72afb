// FFmpeg's whole argument list for one embedding run, and the bit rate of added audio.
#include <gtest/gtest.h>

#include <sstream>

#include "embed.h"

namespace quillora {
namespace {

// Space-separated words (no argument of these cases holds a blank).
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Extraction skips runs of whitespace and stops at the end of the text, so an empty text gives
  // an empty list. In the tables below, adjacent literals are joined before they get here: each
  // piece needs its trailing blank, or the last argument of one and the first of the next merge
  // into a single word.
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The first list is taken by value and extended, so passing kHead leaves the shared constant
// unchanged for the next case.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every expected list starts with these arguments, and a change to the common prefix is made here
// once. Reading standard input is turned off and -y answers the overwrite question in advance, so
// FFmpeg cannot stop to wait for a reply.
const std::vector<std::string> kHead = words("-hide_banner -nostdin -loglevel error -nostats -progress pipe:1 -y");

// The content is the same SRT text whatever the format says. That does no harm here, because the
// expected arguments depend only on format, language and title, and FFmpeg is not run.
EmbedSubtitle subtitle(std::string format, std::string language, std::optional<std::string> title = std::nullopt) {
  return EmbedSubtitle{"1\n00:00:01,000 --> 00:00:02,000\nHi\n", std::move(format), std::move(language),
                       std::move(title)};
}

// The channel count sits beside EmbedAudio rather than inside it, and the expected bit rate
// follows from it. An empty language leads to no language argument in the expected lists.
EmbedAudioInput audio(std::string path, std::uint32_t channels, std::string language = "",
                      std::optional<std::string> title = std::nullopt, bool make_default = false) {
  return EmbedAudioInput{EmbedAudio{std::move(path), std::move(language), std::move(title), make_default}, channels};
}

// One call of build_embed_ffmpeg_args with the list it must return. The video path and the output
// path are the same for every row and are filled in by the test body.
struct ArgsCase {
  const char* name;
  EmbedContainer container;
  EmbedInputs inputs;
  EmbedOptions options;
  // The second and third numbers are the original's audio and subtitle stream counts. They decide
  // the output index of the added streams: with two subtitle tracks kept, the first new one is
  // s:2, and with one audio track kept, the first new one is a:1. If the originals are dropped,
  // counting starts again at 0.
  StreamSummary original;
  std::vector<std::string> expected;  // after the fixed head
};

// Names the row in failure output; it must be in the namespace of ArgsCase to be found.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class EmbedArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(EmbedArgs, WholeArgumentList) {
  const ArgsCase& c = GetParam();
  // Whole lists are compared, so order counts as well as content. This matters because FFmpeg
  // numbers output streams by the order of the -map arguments, and the later -c, -metadata and
  // -disposition arguments refer to those numbers. The paths are only text here; the test creates
  // none of them.
  EXPECT_EQ(build_embed_ffmpeg_args("/v/in.mkv", c.inputs, c.options, c.container, c.original, "/v/.t.tmp"),
            concat(kHead, c.expected));
}

// Fills the two parallel lists: subtitle_files[i] is the work file of subtitles[i]. An SRT
// followed by an ASS subtitle gives /t/embed_1_0.srt and /t/embed_1_1.ass.
EmbedInputs subtitles_only(std::vector<EmbedSubtitle> subtitles) {
  EmbedInputs inputs;
  for (std::size_t i = 0; i < subtitles.size(); ++i) {
    inputs.subtitle_files.push_back("/t/embed_1_" + std::to_string(i) + "." + subtitles[i].format);
  }
  // The move has to come after the loop, which still reads the size and each format from the
  // parameter.
  inputs.subtitles = std::move(subtitles);
  return inputs;
}

// Both subtitle lists stay empty, so the added audio files directly follow the video as inputs 1,
// 2 and so on.
EmbedInputs audio_only(std::vector<EmbedAudioInput> files, bool keep_original_audio) {
  EmbedInputs inputs;
  inputs.audio = std::move(files);
  inputs.keep_original_audio = keep_original_audio;
  return inputs;
}

EmbedInputs subtitles_and_audio(std::vector<EmbedSubtitle> subtitles, std::vector<EmbedAudioInput> files,
                                bool keep_original_audio) {
  // Building on subtitles_only keeps file names and subtitles in step; the audio files are then
  // numbered after the subtitle files among FFmpeg's inputs.
  EmbedInputs inputs = subtitles_only(std::move(subtitles));
  inputs.audio = std::move(files);
  inputs.keep_original_audio = keep_original_audio;
  return inputs;
}

// The second value makes the first added subtitle the default track, and the third removes the
// original's subtitles. With both off, added subtitles get disposition 0.
constexpr EmbedOptions kDefault{EmbedOutput::NewFile, true, false};
constexpr EmbedOptions kPlain{EmbedOutput::NewFile, false, false};
// Uses Replace where the others use NewFile. The expected list shows no trace of it: FFmpeg still
// writes to the temporary path passed in.
constexpr EmbedOptions kRemoveDefault{EmbedOutput::Replace, true, true};

// In the first row input 0 is the video, 1 the SRT file and 2 the video opened again, from which
// the old subtitles are taken (-map 2:s). The new track is then s:2, and s:0 and s:1 lose their
// default flag. The second opening is left out when no old subtitles are kept, as in the MP4 row
// that removes them. The silent video has no audio to keep, so -map -0:a appears although keeping
// was asked for, and the dub becomes a:0.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedArgs,
    ::testing::Values(
        ArgsCase{"srt_into_matroska_with_two_tracks_made_default", EmbedContainer::Matroska,
                 subtitles_only({subtitle("srt", "eng")}), kDefault, StreamSummary{1, 1, 2, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.srt -i /v/in.mkv -map 0 -map -0:t -map -0:s -map 2:s -map 1:0 "
                       "-map 0:t? -c copy -c:s:2 srt -metadata:s:s:2 language=eng -disposition:s:2 default "
                       "-disposition:s:0 -default -disposition:s:1 -default "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f matroska /v/.t.tmp")},
        ArgsCase{"srt_into_mp4_removing_existing", EmbedContainer::Mp4, subtitles_only({subtitle("srt", "eng")}),
                 kRemoveDefault, StreamSummary{1, 1, 2, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.srt -map 0:v? -map 0:a? -map 1:0 -c copy "
                       "-c:s:0 mov_text -metadata:s:s:0 language=eng -disposition:s:0 default "
                       "-max_interleave_delta 10000000 -f mp4 /v/.t.tmp")},
        ArgsCase{"vtt_stays_webvtt_in_webm", EmbedContainer::Webm, subtitles_only({subtitle("vtt", "eng")}), kPlain,
                 StreamSummary{1, 1, 0, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.vtt -map 0:v? -map 0:a? -map 1:0 -c copy "
                       "-c:s:0 webvtt -metadata:s:s:0 language=eng -disposition:s:0 0 "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f webm /v/.t.tmp")},
        ArgsCase{"vtt_ass_ssa_into_matroska", EmbedContainer::Matroska,
                 subtitles_only({subtitle("vtt", ""), subtitle("ass", "jpn"), subtitle("ssa", "kor")}), kPlain,
                 StreamSummary{1, 1, 1, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.vtt -i /t/embed_1_1.ass -i /t/embed_1_2.ssa -i /v/in.mkv "
                       "-map 0 -map -0:t -map -0:s -map 4:s -map 1:0 -map 2:0 -map 3:0 -map 0:t? -c copy "
                       "-c:s:1 srt -disposition:s:1 0 "
                       "-c:s:2 ass -metadata:s:s:2 language=jpn -disposition:s:2 0 "
                       "-c:s:3 ass -metadata:s:s:3 language=kor -disposition:s:3 0 "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f matroska /v/.t.tmp")},
        ArgsCase{"ass_into_mov_becomes_mov_text", EmbedContainer::Mov, subtitles_only({subtitle("ass", "ger")}),
                 kPlain, StreamSummary{1, 0, 0, 0},
                 words("-i /v/in.mkv -i /t/embed_1_0.ass -map 0:v? -map 0:a? -map 1:0 -c copy "
                       "-c:s:0 mov_text -metadata:s:s:0 language=ger -disposition:s:0 0 "
                       "-max_interleave_delta 10000000 -f mov /v/.t.tmp")},
        ArgsCase{"titled_srt_into_mp4_names_its_handler", EmbedContainer::Mp4,
                 subtitles_only({subtitle("srt", "por", "Forced")}), kPlain, StreamSummary{1, 1, 0, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.srt -map 0:v? -map 0:a? -map 1:0 -c copy "
                       "-c:s:0 mov_text -metadata:s:s:0 language=por -metadata:s:s:0 title=Forced "
                       "-metadata:s:s:0 handler_name=Forced -disposition:s:0 0 "
                       "-max_interleave_delta 10000000 -f mp4 /v/.t.tmp")},
        ArgsCase{"titled_srt_into_matroska_keeps_the_title_only", EmbedContainer::Matroska,
                 subtitles_only({subtitle("srt", "por", "Forced")}), kPlain, StreamSummary{1, 1, 0, 60},
                 words("-i /v/in.mkv -i /t/embed_1_0.srt -map 0 -map -0:t -map -0:s -map 1:0 -map 0:t? -c copy "
                       "-c:s:0 srt -metadata:s:s:0 language=por -metadata:s:s:0 title=Forced -disposition:s:0 0 "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f matroska /v/.t.tmp")},
        ArgsCase{"stereo_into_webm_dropping_the_original_audio", EmbedContainer::Webm,
                 audio_only({audio("/a/dub.wav", 2)}, false), kPlain, StreamSummary{1, 1, 0, 60},
                 words("-i /v/in.mkv -i /a/dub.wav -map 0:v? -map 0:a? -map -0:a -map 1:a:0 -c copy "
                       "-c:a:0 libopus -b:a:0 128k -disposition:a:0 0 "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f webm /v/.t.tmp")},
        ArgsCase{"six_channels_into_mp4_at_384k", EmbedContainer::Mp4, audio_only({audio("/a/5.1.wav", 6)}, true),
                 kPlain, StreamSummary{1, 1, 0, 60},
                 words("-i /v/in.mkv -i /a/5.1.wav -map 0:v? -map 0:a? -map 1:a:0 -c copy "
                       "-c:a:1 aac -b:a:1 384k -disposition:a:1 0 -max_interleave_delta 10000000 -f mp4 /v/.t.tmp")},
        ArgsCase{"kept_audio_of_a_silent_video_is_still_dropped", EmbedContainer::Mp4,
                 audio_only({audio("/a/mono.wav", 0, "eng", std::nullopt, true)}, true), kPlain,
                 StreamSummary{1, 0, 0, 60},
                 words("-i /v/in.mkv -i /a/mono.wav -map 0:v? -map 0:a? -map -0:a -map 1:a:0 -c copy "
                       "-c:a:0 aac -b:a:0 96k -metadata:s:a:0 language=eng -disposition:a:0 default "
                       "-max_interleave_delta 10000000 -f mp4 /v/.t.tmp")},
        ArgsCase{"default_audio_after_dropped_originals_clears_nothing", EmbedContainer::Matroska,
                 audio_only({audio("/a/x.wav", 1, "nld", std::nullopt, true)}, false), kPlain,
                 StreamSummary{1, 2, 0, 60},
                 words("-i /v/in.mkv -i /a/x.wav -map 0 -map -0:t -map -0:s -map -0:a -map 1:a:0 -map 0:t? -c copy "
                       "-c:a:0 aac -b:a:0 96k -metadata:s:a:0 language=nld -disposition:a:0 default "
                       "-max_interleave_delta 10000000 -default_mode passthrough -f matroska /v/.t.tmp")}),
    [](const auto& info) { return std::string(info.param.name); });

// Cases whose arguments hold blanks, written out one argument at a time.
TEST(EmbedArgs, SubtitlesAndAudioTogetherWithTrimmedMetadata) {
  // Surrounding blanks must be trimmed from metadata: " eng " becomes eng and "  Director's notes
  // " loses its outer blanks only. A title of blanks or a language of one tab counts as not given,
  // so no metadata argument is expected for it.
  EmbedInputs inputs = subtitles_and_audio(
      {subtitle("srt", " eng ", "  Director's notes  "), subtitle("ass", "", "   ")},
      {audio("/a/my dub.wav", 2, "nld", "Dub", true), audio("/a/b.wav", 8, "\t", std::nullopt, false)}, true);
  EmbedOptions options{EmbedOutput::NewFile, false, false};
  // The original has two audio streams and one subtitle stream, all kept, so the new subtitles are
  // s:1 and s:2 and the new audio a:2 and a:3. The blanks in the paths must stay inside one
  // argument each.
  auto args = build_embed_ffmpeg_args("/v/my film.mkv", inputs, options, EmbedContainer::Matroska,
                                      StreamSummary{1, 2, 1, 60}, "/v/.my film.subs.embedding-1.tmp");
  // Inputs are numbered 0 for the video, 1 and 2 for subtitles, 3 and 4 for audio, and 5 for the
  // video opened again, hence 5:s and 3:a:0. Because the first dub asks to be the default, a:0 and
  // a:1 have that flag cleared. The original subtitle keeps its flags, since no new subtitle takes
  // the default. Attachments are mapped last.
  const std::vector<std::string> expected = {
      "-i", "/v/my film.mkv", "-i", "/t/embed_1_0.srt", "-i", "/t/embed_1_1.ass", "-i", "/a/my dub.wav",
      "-i", "/a/b.wav", "-i", "/v/my film.mkv",
      "-map", "0", "-map", "-0:t", "-map", "-0:s", "-map", "5:s", "-map", "1:0", "-map", "2:0", "-map", "3:a:0", "-map", "4:a:0", "-map", "0:t?",
      "-c", "copy",
      "-c:s:1", "srt", "-metadata:s:s:1", "language=eng", "-metadata:s:s:1", "title=Director's notes",
      "-disposition:s:1", "0",
      "-c:s:2", "ass", "-disposition:s:2", "0",
      "-c:a:2", "aac", "-b:a:2", "192k", "-metadata:s:a:2", "language=nld", "-metadata:s:a:2", "title=Dub",
      "-disposition:a:2", "default",
      "-c:a:3", "aac", "-b:a:3", "512k", "-disposition:a:3", "0",
      "-disposition:a:0", "-default", "-disposition:a:1", "-default",
      "-max_interleave_delta", "10000000", "-default_mode", "passthrough", "-f", "matroska",
      "/v/.my film.subs.embedding-1.tmp"};
  EXPECT_EQ(args, concat(kHead, expected));
}

struct BitrateCase {
  EmbedContainer container;
  std::uint32_t channels;
  // Wider than the channel count, because the product of channels and rate can exceed 32 bits.
  std::uint64_t kbps;
};

class AudioBitrate : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(AudioBitrate, ByContainerAndChannels) {
  EXPECT_EQ(embed_audio_bitrate_kbps(GetParam().container, GetParam().channels), GetParam().kbps);
}

// WebM gets 64 for zero or one channel, 128 for two and 48 per channel at six (6 * 48 = 288). The
// other containers get 96 for zero or one channel, and 64 per channel in the rows above two, so 3
// gives 192 and 8 gives 512. The last row, 4294967295 * 64 = 274877906880, comes out wrong if the
// multiplication is done in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioBitrate,
    ::testing::Values(BitrateCase{EmbedContainer::Webm, 0, 64}, BitrateCase{EmbedContainer::Webm, 1, 64},
                      BitrateCase{EmbedContainer::Webm, 2, 128}, BitrateCase{EmbedContainer::Webm, 6, 288},
                      BitrateCase{EmbedContainer::Mp4, 0, 96}, BitrateCase{EmbedContainer::Mp4, 1, 96},
                      BitrateCase{EmbedContainer::Mp4, 2, 192}, BitrateCase{EmbedContainer::Mp4, 6, 384},
                      BitrateCase{EmbedContainer::Mov, 3, 192}, BitrateCase{EmbedContainer::Matroska, 8, 512},
                      BitrateCase{EmbedContainer::Matroska, 4294967295u, 274877906880u}));

}  // namespace
}  // namespace quillora
