// The shapes of the records commands answer, grouped by subsystem; see answer_shapes.h.
#include "commands/answer_shapes.h"

#include "dubbing_worker.h"
#include "subtitle_formats.h"
#include "subtitle_processor.h"

namespace quillora {

namespace {
// A shape its module keeps for the whole run, shared without being owned.
Shape kept(const RecordShape& shape) { return Shape(Shape(), &shape); }
}  // namespace

// The static is built by the first call, once even when threads race for it, and stays for the
// rest of the run. Later calls hand out another pointer to the same record, so shapes that use it
// share one description. The other functions here with a static shape work the same way.
Shape bible_verse_shape() {
  static const Shape shape = make_shape("BibleVerse", {fields::bible_verse::verse, fields::bible_verse::text});
  return shape;
}

// The pointer owns nothing, so the record must outlive every copy of it. That holds only while
// subtitle_block_shape() returns a reference to something kept for the whole run; a shape built
// per call would leave the pointer dangling.
Shape subtitle_block_answer_shape() { return kept(subtitle_block_shape()); }

Shape video_info_shape() {
  using namespace fields::video_info;
  // The field names come from the using directive, which ends with the function body. Other groups
  // have a path or a duration too, so a directive for the whole file would let these names clash.
  static const Shape shape = make_shape(
      "VideoInfo", {path, filename, size, duration, format, video_codec, audio_codec, resolution, framerate, bitrate});
  return shape;
}

Shape audio_track_shape() {
  using namespace fields::audio_track;
  static const Shape shape = make_shape("AudioTrack", {language, title, codec, channels, is_default});
  return shape;
}

Shape subtitle_track_shape() {
  using namespace fields::subtitle_track;
  static const Shape shape = make_shape("SubtitleTrack", {index, codec, language, title, is_embedded});
  return shape;
}

Shape caption_track_shape() {
  using namespace fields::caption_track;
  static const Shape shape = make_shape("CaptionTrack", {lang, name, is_automatic});
  return shape;
}

Shape library_sample_shape() {
  using namespace fields::library_sample;
  static const Shape shape = make_shape("LibrarySample", {hash, duration_sec, label, added_at, path});
  return shape;
}

Shape stored_sample_shape() {
  using namespace fields::library_sample;
  // The same field group as LibrarySample without the path; the four remaining fields are the same
  // constants, so a change to one of them reaches both shapes.
  static const Shape shape = make_shape("StoredSample", {hash, duration_sec, label, added_at});
  return shape;
}

Shape library_voice_shape() {
  using namespace fields::library_voice;
  static const Shape shape =
      make_shape("LibraryVoice", {id, name, notes, origin, speaking_sample, samples, created_at, updated_at});
  return shape;
}

Shape stored_voice_shape() {
  using namespace fields::library_voice;
  // Differs from LibraryVoice in one place: stored_samples stands where that shape has samples. A
  // field added to one of the two lists does not appear in the other by itself.
  static const Shape shape =
      make_shape("StoredVoice", {id, name, notes, origin, speaking_sample, stored_samples, created_at, updated_at});
  return shape;
}

Shape library_cast_shape() {
  static const Shape shape = make_shape("Cast", {fields::cast::id, fields::cast::name, fields::cast::voice_ids});
  return shape;
}

Shape pack_voice_shape() {
  using namespace fields::pack_voice;
  static const Shape shape = make_shape("PackVoice", {name, origin, samples, already_here});
  return shape;
}

// The list of answer records, in subsystem order. Of the named shapes above, only the cast is an
// entry of its own; the others are reached through their functions. The vector is returned by
// value, so a caller may reorder or extend its copy without touching the kept list, while the
// entries still point to the same records.
std::vector<Shape> answer_shapes() {
  // The lambda lets a const list be filled step by step and runs on the first call only. If it
  // throws, the static stays uninitialised and the next call builds the list again from the start.
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> all;
    // Shell and tools.
    all.push_back(make_shape("OpenRequest", {fields::open_request::action, fields::open_request::paths}));
    {
      using namespace fields::dependency_info;
      // Each using directive sits in a block of its own. Without the braces, names that several
      // groups share, such as name, path or id, would be ambiguous further down. Entries that
      // spell out their fields in full need no block.
      all.push_back(make_shape("DependencyInfo",
                               {name, installed, supported, version, path, variant, update, source, not_installable}));
    }
    all.push_back(make_shape("UpdateCheck", {fields::update_check::checked_at, fields::update_check::failed}));
    // Transcription.
    all.push_back(make_shape("SpeakerTurn", {fields::speaker_turn::start, fields::speaker_turn::end, fields::speaker_turn::speaker}));
    // Subtitles.
    {
      using namespace fields::bible_translation_meta;
      // The same four members, in the same order, as bible_translations_json writes. The next two
      // entries pair with bible_books_json and bible_passage_json in the same way, so a key added
      // to one side has to be added to the other.
      all.push_back(make_shape("BibleTranslationMeta", {schema_version, translation_id, language, name}));
    }
    {
      using namespace fields::bible_book_summary;
      all.push_back(make_shape("BibleBookSummary", {id, name, chapter_count, verses_per_chapter}));
    }
    {
      using namespace fields::bible_passage;
      all.push_back(make_shape("BiblePassage", {book_id, book_name, chapter, verses}));
    }
    {
      using namespace fields::convert_result;
      all.push_back(make_shape("ConvertResult", {success, output_path, error, subtitle_count}));
    }
    {
      using namespace fields::format_detection;
      all.push_back(make_shape("FormatDetection", {format, confidence, native_support}));
    }
    {
      using namespace fields::parse_result;
      all.push_back(make_shape("ParseResult", {subtitles, format, success, error, warnings}));
    }
    // Points to the record the module itself keeps instead of listing the fields again, so a
    // change there shows here without an edit.
    all.push_back(kept(processing_stats_shape()));
    // Media.
    all.push_back(make_shape("AudioWaveform", {fields::audio_waveform::peaks_per_second, fields::audio_waveform::peaks}));
    {
      using namespace fields::path_info;
      all.push_back(make_shape("PathInfo", {exists, is_file, is_directory, size, modified}));
    }
    all.push_back(make_shape("PlaceOutcome", {fields::place_outcome::status, fields::place_outcome::path, fields::place_outcome::replaced}));
    {
      using namespace fields::video_file;
      all.push_back(
          make_shape("VideoFile", {info, video_streams, audio_streams, audio_tracks, subtitle_tracks, status}));
    }
    {
      using namespace fields::youtube_video;
      all.push_back(make_shape("YoutubeVideo", {id, title, uploader, duration, thumbnail, webpage_url, language,
                                                live_status, is_music, tracks}));
    }
    // Dubbing: the engine's answers as its reader checks them.
    all.push_back(kept(separate_output_shape()));
    all.push_back(kept(generate_line_output_shape()));
    all.push_back(kept(worker_info_shape()));
    // Dubbing media and mix.
    {
      using namespace fields::prepared_media;
      all.push_back(make_shape("PreparedMedia", {duration_s, channels, channel_layout, separates_centre, separation_input}));
    }
    all.push_back(make_shape("CutClip", {fields::cut_clip::id, fields::cut_clip::duration_s}));
    {
      using namespace fields::measured_window;
      all.push_back(make_shape("MeasuredWindow", {id, speech_db, background_db, active_fraction}));
    }
    all.push_back(make_shape("MixResult", {fields::mix_result::path, fields::mix_result::channels, fields::mix_result::seconds}));
    // Voice library.
    {
      using namespace fields::library_view;
      all.push_back(make_shape("LibraryView", {folder, voices, casts, changed_at, last_backup_at}));
    }
    all.push_back(make_shape("AddedSample", {fields::added_sample::voice, fields::added_sample::hash, fields::added_sample::speaking}));
    // Shares the record that library_cast_shape() keeps, so this entry and direct callers of that
    // function see one shape, whichever of them asks first.
    all.push_back(library_cast_shape());
    all.push_back(make_shape("ExportResult", {fields::export_result::voices, fields::export_result::samples}));
    all.push_back(make_shape("PackSummary", {fields::pack_summary::voices, fields::pack_summary::casts}));
    {
      using namespace fields::import_result;
      all.push_back(make_shape("ImportResult", {voices_added, voices_updated, samples_added, casts_added}));
    }
    return all;
  }();
  // Copies the vector and its pointers, not the records behind them.
  return shapes;
}

}  // namespace quillora
