// Every writer of a command's answer against the shape the front end's types are generated
// from: a key added, renamed, dropped, moved or retyped in a writer fails here until its
// shape says the same (and the generated types, checked by the front-end contract test,
// follow the shape).
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bible.h"
#include "commands/answer_shapes.h"
#include "dependencies.h"
#include "diarization.h"
#include "dubbing_media.h"
#include "dubbing_mix.h"
#include "dubbing_worker.h"
#include "lifecycle.h"
#include "playback.h"
#include "subtitle_formats.h"
#include "subtitle_processor.h"
#include "testsupport/shape_check.h"
#include "updates.h"
#include "video.h"
#include "voice_library.h"
#include "workflow_files.h"

namespace quillora::testing {
namespace {

// The answer shapes by name.
std::map<std::string, Shape> shapes_by_name() {
  std::map<std::string, Shape> shapes;
  // emplace leaves an existing entry alone, so of two shapes with the same name the first would be
  // the one checked.
  for (const Shape& shape : answer_shapes()) shapes.emplace(shape->name, shape);
  return shapes;
}

// A probe with one stream of each kind, as ffprobe prints it.
constexpr const char* kProbe = R"({"streams":[
  {"codec_type":"video","codec_name":"h264","width":640,"height":360,"r_frame_rate":"25/1"},
  {"codec_type":"audio","codec_name":"aac","channels":2,"disposition":{"default":1},"tags":{"language":"eng"}},
  {"codec_type":"subtitle","codec_name":"subrip","tags":{"language":"nld","title":"Dutch"}}],
  "format":{"format_name":"matroska,webm","duration":"12.5","size":"1000","bit_rate":"64000"}})";

// One answer with the name of the shape it has to follow; what tells samples of the same shape
// apart in a failure message.
struct Sample {
  const char* shape;
  const char* what;
  Json value;
};

// Builds the answers with the writers themselves from hand-filled values. Several types come
// twice, once filled and once bare, because a filled sample cannot show how an absent value is
// written and an empty list cannot show the shape of its elements. A new optional field is covered
// both ways when both kinds of sample exist.
std::vector<Sample> writer_samples() {
  // Setting the name alone leaves the other fields at their defaults, which shows how the writer
  // puts what is not known.
  DependencyInfo bare{.name = "ffmpeg"};
  DependencyInfo full{"whisper", true, true, "1.7", "/b/whisper", "cpu", "1.8", "own", "Not here."};
  ParseResult parsed{{{"1", 1, 0.5, 1.5, "Hi"}}, SubtitleFormatDetected::Srt, true, std::nullopt, {"odd line"}};
  ParseResult failed{{}, SubtitleFormatDetected::Unknown, false, "Unreadable.", {}};
  WorkerInfo gpu{"1", "2.4", "cuda", {"chatterbox"}, {"tts.generate"}, 8192.0};
  // The empty optional at the end is the counterpart of 8192.0 above, so the memory figure is
  // checked both present and absent.
  WorkerInfo cpu{"1", "2.4", "cpu", {}, {}, std::nullopt};
  const std::string hash(64, 'a');
  Voice voice{"voice-1", "Ann", "calm", VoiceOrigin::Consented, hash, {{hash, 2.5, "intro", 1700000000000}}, 1, 2};
  Voice bare_voice{"voice-2", "Bo", "", VoiceOrigin::Own, "", {}, 3, 3};
  // One voice has a sample and the other has none, so the check reaches into a sample's fields and
  // also meets an empty list.
  LibraryFile file{kLibraryFormatVersion, {voice, bare_voice}, {Cast{"cast-1", "Family", {"voice-1"}}}, 5, std::nullopt};
  // Writers that return a list get one element, and [0] takes the record out, since the shapes
  // named here describe single records. parse_result_text gives text, which is parsed back first.
  // If the probe were refused, value_or would put a null in place of the record.
  return {
      {"OpenRequest", "a request", open_request_json(OpenRequest{OpenAction::Extract, {"/v.mkv"}})},
      {"DependencyInfo", "nothing known", dependency_info_json(bare)},
      {"DependencyInfo", "everything known", dependency_info_json(full)},
      {"UpdateCheck", "never checked", update_check_json(UpdateCheck{})},
      {"UpdateCheck", "checked with failures", update_check_json(UpdateCheck{1700000000, {"ffmpeg"}})},
      {"SpeakerTurn", "a turn", speaker_turns_json({SpeakerTurn{0.0, 1.5, "SPEAKER_00"}})[0]},
      {"BibleTranslationMeta", "a translation", bible_translations_json({BibleTranslationMeta{1, "web", "en", "WEB"}})[0]},
      {"BibleBookSummary", "a book", bible_books_json({BibleBookSummary{"GEN", "Genesis", 2, {31, 25}}})[0]},
      {"BiblePassage", "a passage", bible_passage_json(BiblePassage{"GEN", "Genesis", 1, {{1, "In the beginning"}}})},
      {"ConvertResult", "converted", convert_result_json(ConvertResult{true, "/o.srt", std::nullopt, 3})},
      {"ConvertResult", "failed", convert_result_json(ConvertResult{false, "", "No text.", 0})},
      {"FormatDetection", "a detection",
       format_detection_json(FormatDetection{SubtitleFormatDetected::Vtt, DetectionConfidence::Medium, true})},
      {"ParseResult", "blocks read", Json::parse(parse_result_text(parsed))},
      {"ParseResult", "a failed parse", Json::parse(parse_result_text(failed))},
      {"ProcessingStats", "the counters", processing_stats_json(ProcessingStats{})},
      {"AudioWaveform", "peaks", audio_waveform_json(AudioWaveform{{0, 128, 255}})},
      {"PathInfo", "a file", path_info_json(PathInfo{true, true, false, 12, 1700000000000})},
      {"PlaceOutcome", "placed", place_outcome_json(PlaceOutcome{"placed", "/o.srt", true})},
      {"VideoFile", "a probed file", video_file_from_probe("/v.mkv", kProbe).value_or(Json())},
      {"SeparateOutput", "stems", record_json(SeparateOutput{"/d.wav", "/b.wav", 2.0, 44100, "aa", "bb"})},
      {"GenerateLineOutput", "a line", record_json(GenerateLineOutput{"/l.wav", 1.2, 24000, "cc"})},
      {"WorkerInfo", "with GPU memory", record_json(gpu)},
      {"WorkerInfo", "without GPU memory", record_json(cpu)},
      {"PreparedMedia", "a prepared track", prepared_media_json(PreparedMedia{12.5, 6, "5.1", true, "/p/in.wav"})},
      {"CutClip", "a clip", cut_clips_json({CutClip{"line-1", 1.25}})[0]},
      {"MeasuredWindow", "with a background", measured_windows_json({MeasuredWindow{"w1", -20.5, -30.0, 0.75}})[0]},
      {"MeasuredWindow", "without a background", measured_windows_json({MeasuredWindow{"w2", -18.0, std::nullopt, 1.0}})[0]},
      {"MixResult", "a mix", mix_result_json(MixResult{"/p/mix.flac", 2, 12.5})},
      {"LibraryView", "voices and casts", library_view_json(LibraryView{"/lib", file})},
      {"LibraryView", "an empty library", library_view_json(LibraryView{"/lib", LibraryFile{}})},
      {"AddedSample", "a sample", added_sample_json(AddedSample{voice, hash, true})},
      {"Cast", "a cast", cast_json(Cast{"cast-1", "Family", {"voice-1", "voice-2"}})},
      {"ExportResult", "counts", export_result_json(ExportResult{2, 3})},
      {"PackSummary", "a pack", pack_summary_json(PackSummary{{PackVoice{"Ann", VoiceOrigin::FromVideo, 2, true}}, {"Family"}})},
      {"ImportResult", "counts", import_result_json(ImportResult{1, 2, 3, 4})},
  };
}

TEST(AnswerShapes, EveryWriterFollowsItsShape) {
  const auto shapes = shapes_by_name();
  for (const Sample& sample : writer_samples()) {
    SCOPED_TRACE(std::string(sample.shape) + ", " + sample.what);
    auto shape = shapes.find(sample.shape);
    // This guards the dereference below, as a name without a shape gives the end iterator. It ends
    // the whole test, so later samples are not checked in that run.
    ASSERT_NE(shape, shapes.end()) << "no answer shape of this name";
    // nullopt means that the sample follows its shape; otherwise the result describes the
    // departure, and the sample's JSON is printed with it.
    EXPECT_EQ(shape_mismatch(*shape->second, sample.value), std::nullopt) << json_text(sample.value);
  }
}

// A shape whose writer is checked elsewhere, or not written yet, is named here; any other
// shape without a writer sample above would let its writer drift unseen.
TEST(AnswerShapes, EveryShapeHasAWriterSample) {
  const std::set<std::string> checked_elsewhere = {
      "YoutubeVideo",  // tests/youtube, beside its writer
  };
  std::set<std::string> sampled;
  for (const Sample& sample : writer_samples()) sampled.insert(sample.shape);
  for (const Shape& shape : answer_shapes()) {
    // The test above finds a sample without a shape, this one a shape without a sample. As an
    // EXPECT it lists each such shape in one run.
    EXPECT_TRUE(sampled.contains(shape->name) || checked_elsewhere.contains(shape->name)) << shape->name;
  }
}

// The check itself finds each way a writer can depart from its shape.
TEST(AnswerShapes, CheckFindsEachDeparture) {
  const Shape place = make_shape("PlaceOutcome", {fields::place_outcome::status, fields::place_outcome::path, fields::place_outcome::replaced});
  const Shape track = make_shape("Track", {field("lang", wire::text())});
  // version has to be present but may be null, while gpu may be left out altogether. tracks puts
  // another record inside a list, so the cases can reach a fault within an element.
  const Shape info = make_shape("Info", {optional_field("version", wire::text()), omittable_field("gpu", wire::f64()),
                                         field("tracks", wire::list(wire::record(track)))});
  struct Case {
    // Borrowed, so the three shapes above have to outlive the cases.
    const Shape& shape;
    const char* answer;
    const char* mismatch;  // "" when it follows the shape
  };
  // Fields are matched by position. With replaced written before path, the second place should
  // hold path and holds replaced, so path is the field named; with replaced absent from the end,
  // it is simply missing. Leaving out version gives the first kind of message, because gpu then
  // stands in its place, but leaving out gpu is accepted and tracks may follow at once. For a
  // fault in a list the element's index comes first and then the inner record's own name, as in
  // Info.tracks[0]: Track.lang.
  const Case cases[] = {
      {place, R"({"status":"placed","path":"/o","replaced":false})", ""},
      {place, R"({"status":"placed","path":"/o"})", "PlaceOutcome.replaced: missing"},
      {place, R"({"status":"placed","replaced":false,"path":"/o"})", "PlaceOutcome.path: found `replaced` in its place"},
      {place, R"({"status":"placed","path":"/o","replaced":false,"extra":1})", "PlaceOutcome: unexpected field `extra`"},
      {place, R"({"status":"moved","path":"/o","replaced":false})",
       "PlaceOutcome.status: expected a variant, found string \"moved\""},
      {place, R"({"status":"placed","path":null,"replaced":false})", "PlaceOutcome.path: expected a string, found null"},
      {place, R"({"status":"placed","path":"/o","replaced":1})",
       "PlaceOutcome.replaced: expected a boolean, found integer `1`"},
      {info, R"({"version":null,"tracks":[]})", ""},
      {info, R"({"version":"1","gpu":2.5,"tracks":[{"lang":"en"}]})", ""},
      {info, R"({"gpu":2.5,"tracks":[]})", "Info.version: found `gpu` in its place"},
      {info, R"({"version":null,"gpu":"2","tracks":[]})", "Info.gpu: expected a number, found string \"2\""},
      {info, R"({"version":null,"tracks":[{"lang":1}]})",
       "Info.tracks[0]: Track.lang: expected a string, found integer `1`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // value_or turns no mismatch into the empty text that marks a good case. The cases on order
    // depend on parse keeping the keys as they are written.
    EXPECT_EQ(shape_mismatch(*c.shape, Json::parse(c.answer)).value_or(""), c.mismatch);
  }
}

}  // namespace
}  // namespace quillora::testing
