#pragma once
// The shapes of the records commands answer, named as the command table's "what it answers"
// names them ("VideoFile", "list of SpeakerTurn", "map of string to DependencyInfo"). The
// front end's answer types are generated from these (quillora-cli --wire-types-ts), and a
// test checks every writer against its shape, so the page, the shape and the writer cannot
// drift apart. A shape the owning module already keeps (its reader's, or its writer's
// table) is taken from there; the others are written here, each key once, as the field
// constants a body writes with:
//
//   Json answer = Json::object();
//   put_field(answer, export_result::voices, counts.voices);
#include <vector>

#include "commands/records.h"

namespace quillora {

// Shell.
namespace fields::open_request {
inline const auto action = field("action", wire::one_of({"open", "transcribe", "extract"}));
inline const auto paths = field("paths", wire::list(wire::text()));
}  // namespace fields::open_request

// Tools.
namespace fields::dependency_info {
inline const auto name = field("name", wire::text());
inline const auto installed = field("installed", wire::boolean());
inline const auto supported = field("supported", wire::boolean());
inline const auto version = optional_field("version", wire::text());
inline const auto path = optional_field("path", wire::text());
inline const auto variant = optional_field("variant", wire::text());
inline const auto update = optional_field("update", wire::text());
// Where an installed tool's program comes from: the app's own copy, or one found on PATH.
inline const auto source = optional_field("source", wire::one_of({"own", "system"}));
// Why this build cannot install the tool here; null when it can.
inline const auto not_installable = optional_field("not_installable", wire::text());
}  // namespace fields::dependency_info
namespace fields::update_check {
inline const auto checked_at = optional_field("checked_at", wire::u64());
inline const auto failed = field("failed", wire::list(wire::text()));
}  // namespace fields::update_check

// Transcription.
namespace fields::speaker_turn {
inline const auto start = field("start", wire::f64());
inline const auto end = field("end", wire::f64());
inline const auto speaker = field("speaker", wire::text());
}  // namespace fields::speaker_turn

// Subtitles.
Shape bible_verse_shape();
namespace fields::bible_translation_meta {
inline const auto schema_version = field("schemaVersion", wire::u32());
inline const auto translation_id = field("translationId", wire::text());
inline const auto language = field("language", wire::text());
inline const auto name = field("name", wire::text());
}  // namespace fields::bible_translation_meta
namespace fields::bible_book_summary {
inline const auto id = field("id", wire::text());
inline const auto name = field("name", wire::text());
inline const auto chapter_count = field("chapterCount", wire::u32());
inline const auto verses_per_chapter = field("versesPerChapter", wire::list(wire::u32()));
}  // namespace fields::bible_book_summary
namespace fields::bible_verse {
inline const auto verse = field("verse", wire::u32());
inline const auto text = field("text", wire::text());
}  // namespace fields::bible_verse
namespace fields::bible_passage {
inline const auto book_id = field("bookId", wire::text());
inline const auto book_name = field("bookName", wire::text());
inline const auto chapter = field("chapter", wire::u32());
inline const auto verses = field("verses", wire::list(wire::record(bible_verse_shape())));
}  // namespace fields::bible_passage
namespace fields::convert_result {
inline const auto success = field("success", wire::boolean());
inline const auto output_path = field("output_path", wire::text());
inline const auto error = optional_field("error", wire::text());
inline const auto subtitle_count = field("subtitle_count", wire::u64());
}  // namespace fields::convert_result
inline WireType<std::string> subtitle_format_word() {
  return wire::one_of({"srt", "vtt", "ass", "ssa", "sub", "unknown"});
}
namespace fields::format_detection {
inline const auto format = field("format", subtitle_format_word());
inline const auto confidence = field("confidence", wire::one_of({"high", "medium", "low"}));
inline const auto native_support = field("nativeSupport", wire::boolean());
}  // namespace fields::format_detection
Shape subtitle_block_answer_shape();
namespace fields::parse_result {
inline const auto subtitles = field("subtitles", wire::list(wire::record(subtitle_block_answer_shape())));
inline const auto format = field("format", subtitle_format_word());
inline const auto success = field("success", wire::boolean());
inline const auto error = optional_field("error", wire::text());
inline const auto warnings = field("warnings", wire::list(wire::text()));
}  // namespace fields::parse_result

// Media.
// One peak byte (0-255) per 1/peaksPerSecond seconds of the first audio stream.
namespace fields::audio_waveform {
inline const auto peaks_per_second = field("peaksPerSecond", wire::u32());
inline const auto peaks = field("peaks", wire::list(wire::u32()));
}  // namespace fields::audio_waveform
namespace fields::path_info {
inline const auto exists = field("exists", wire::boolean());
inline const auto is_file = field("is_file", wire::boolean());
inline const auto is_directory = field("is_directory", wire::boolean());
inline const auto size = field("size", wire::u64());
inline const auto modified = field("modified", wire::u64());
}  // namespace fields::path_info
namespace fields::place_outcome {
inline const auto status = field("status", wire::one_of({"placed", "exists"}));
inline const auto path = field("path", wire::text());
inline const auto replaced = field("replaced", wire::boolean());
}  // namespace fields::place_outcome
namespace fields::video_info {
inline const auto path = field("path", wire::text());
inline const auto filename = field("filename", wire::text());
inline const auto size = field("size", wire::u64());
inline const auto duration = field("duration", wire::f64());
inline const auto format = field("format", wire::text());
inline const auto video_codec = field("video_codec", wire::text());
inline const auto audio_codec = field("audio_codec", wire::text());
inline const auto resolution = field("resolution", wire::text());
inline const auto framerate = field("framerate", wire::text());
inline const auto bitrate = field("bitrate", wire::text());
}  // namespace fields::video_info
namespace fields::audio_track {
inline const auto language = field("language", wire::text());
inline const auto title = optional_field("title", wire::text());
inline const auto codec = field("codec", wire::text());
inline const auto channels = field("channels", wire::i32());
inline const auto is_default = field("default", wire::boolean());
}  // namespace fields::audio_track
namespace fields::subtitle_track {
// Negative for a subtitle file beside the video (-1, -2, ...).
inline const auto index = field("index", wire::i32());
inline const auto codec = field("codec", wire::text());
inline const auto language = field("language", wire::text());
inline const auto title = optional_field("title", wire::text());
inline const auto is_embedded = field("is_embedded", wire::boolean());
}  // namespace fields::subtitle_track
Shape video_info_shape();
Shape audio_track_shape();
Shape subtitle_track_shape();
namespace fields::video_file {
inline const auto info = field("info", wire::record(video_info_shape()));
inline const auto video_streams = field("video_streams", wire::u32());
inline const auto audio_streams = field("audio_streams", wire::u32());
inline const auto audio_tracks = field("audio_tracks", wire::list(wire::record(audio_track_shape())));
inline const auto subtitle_tracks = field("subtitle_tracks", wire::list(wire::record(subtitle_track_shape())));
inline const auto status = field("status", wire::one_of({"ready"}));
}  // namespace fields::video_file
Shape caption_track_shape();
namespace fields::caption_track {
// yt-dlp's language code of the track ("en", "en-US", "de-orig"); the page hands it back
// unchanged to fetch the track.
inline const auto lang = field("lang", wire::text());
inline const auto name = field("name", wire::text());
// Made by YouTube's speech recognition.
inline const auto is_automatic = field("auto", wire::boolean());
}  // namespace fields::caption_track
namespace fields::youtube_video {
inline const auto id = field("id", wire::text());
inline const auto title = field("title", wire::text());
inline const auto uploader = field("uploader", wire::text());
// Seconds; 0 when unknown.
inline const auto duration = field("duration", wire::f64());
inline const auto thumbnail = field("thumbnail", wire::text());
inline const auto webpage_url = field("webpageUrl", wire::text());
inline const auto language = field("language", wire::text());
// yt-dlp's word for the live state ("is_live", "is_upcoming", ...), or "".
inline const auto live_status = field("liveStatus", wire::text());
inline const auto is_music = field("isMusic", wire::boolean());
inline const auto tracks = field("tracks", wire::list(wire::record(caption_track_shape())));
}  // namespace fields::youtube_video

// Dubbing media and mix.
namespace fields::prepared_media {
inline const auto duration_s = field("duration_s", wire::f64());
inline const auto channels = field("channels", wire::u32());
inline const auto channel_layout = field("channel_layout", wire::text());
inline const auto separates_centre = field("separates_centre", wire::boolean());
inline const auto separation_input = field("separation_input", wire::text());
}  // namespace fields::prepared_media
namespace fields::cut_clip {
inline const auto id = field("id", wire::text());
inline const auto duration_s = field("duration_s", wire::f64());
}  // namespace fields::cut_clip
namespace fields::measured_window {
inline const auto id = field("id", wire::text());
inline const auto speech_db = field("speech_db", wire::f64());
// Left out without a background stem.
inline const auto background_db = omittable_field("background_db", wire::f64());
inline const auto active_fraction = field("active_fraction", wire::f64());
}  // namespace fields::measured_window
namespace fields::mix_result {
inline const auto path = field("path", wire::text());
inline const auto channels = field("channels", wire::u32());
inline const auto seconds = field("seconds", wire::f64());
}  // namespace fields::mix_result

// Voice library.
Shape library_sample_shape();
Shape stored_sample_shape();
Shape library_voice_shape();
Shape stored_voice_shape();
Shape library_cast_shape();
Shape pack_voice_shape();
namespace fields::library_sample {
inline const auto hash = field("hash", wire::text());
inline const auto duration_sec = field("durationSec", wire::f64());
inline const auto label = field("label", wire::text());
inline const auto added_at = field("addedAt", wire::u64());
// Full path of the sample file; only in a listing.
inline const auto path = field("path", wire::text());
}  // namespace fields::library_sample
namespace fields::library_voice {
inline const auto id = field("id", wire::text());
inline const auto name = field("name", wire::text());
inline const auto notes = field("notes", wire::text());
inline const auto origin = field("origin", voice_origin::type());
inline const auto speaking_sample = field("speakingSample", wire::text());
inline const auto samples = field("samples", wire::list(wire::record(library_sample_shape())));
// A stored voice (the answer of an addition) lists its samples without their paths.
inline const auto stored_samples = field("samples", wire::list(wire::record(stored_sample_shape())));
inline const auto created_at = field("createdAt", wire::u64());
inline const auto updated_at = field("updatedAt", wire::u64());
}  // namespace fields::library_voice
namespace fields::cast {
inline const auto id = field("id", wire::text());
inline const auto name = field("name", wire::text());
inline const auto voice_ids = field("voiceIds", wire::list(wire::text()));
}  // namespace fields::cast
namespace fields::library_view {
inline const auto folder = field("folder", wire::text());
inline const auto voices = field("voices", wire::list(wire::record(library_voice_shape())));
inline const auto casts = field("casts", wire::list(wire::record(library_cast_shape())));
inline const auto changed_at = optional_field("changedAt", wire::u64());
inline const auto last_backup_at = optional_field("lastBackupAt", wire::u64());
}  // namespace fields::library_view
namespace fields::added_sample {
inline const auto voice = field("voice", wire::record(stored_voice_shape()));
inline const auto hash = field("hash", wire::text());
inline const auto speaking = field("speaking", wire::boolean());
}  // namespace fields::added_sample
namespace fields::export_result {
inline const auto voices = field("voices", wire::u32());
inline const auto samples = field("samples", wire::u32());
}  // namespace fields::export_result
namespace fields::pack_voice {
inline const auto name = field("name", wire::text());
inline const auto origin = field("origin", voice_origin::type());
inline const auto samples = field("samples", wire::u32());
inline const auto already_here = field("alreadyHere", wire::boolean());
}  // namespace fields::pack_voice
namespace fields::pack_summary {
inline const auto voices = field("voices", wire::list(wire::record(pack_voice_shape())));
// The pack's cast names.
inline const auto casts = field("casts", wire::list(wire::text()));
}  // namespace fields::pack_summary
namespace fields::import_result {
inline const auto voices_added = field("voicesAdded", wire::u32());
inline const auto voices_updated = field("voicesUpdated", wire::u32());
inline const auto samples_added = field("samplesAdded", wire::u32());
inline const auto casts_added = field("castsAdded", wire::u32());
}  // namespace fields::import_result

// Every shape named by the command table's answers (nested shapes are reached through
// their fields).
std::vector<Shape> answer_shapes();

}  // namespace quillora
