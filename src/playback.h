#pragma once
// What every FFmpeg job of the editor's player shares (preview copies, playback audio) and
// the workflows' audio-track extraction reuses: FFmpeg run with its machine-readable
// progress on standard output, the readers of that progress, the cache entry and key that
// name a media file's derived files, and the way a finished scratch file reaches the cache.
// Also the player's own sound: the playback audio file and the waveform peaks.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/json.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

class Host;
struct AppState;

// ===== cache entries =========================================================
// Derived files are kept in a sub-folder of the application cache ("video_preview",
// "audio_playback") under names that carry the media file's cache key, so a file is made
// once and found again until the media file changes (new size or modification time).

struct MediaCacheEntry {
  std::filesystem::path folder;  // the cache sub-folder; exists once the entry is made
  std::uint64_t key = 0;
};

// SipHash-1-3 with a zero key over: the media path's bytes as received, the byte 0xFF, the
// size (8 bytes) and the modification time in nanoseconds since the epoch (16 bytes), both
// little-endian. Paths are not normalised: two spellings of one file give two keys.
std::uint64_t media_cache_key(std::string_view media_path, std::uint64_t size, unsigned __int128 modified_ns);

// The key as it appears in file names: lower-case hexadecimal without leading zeros.
std::string cache_key_text(std::uint64_t key);

// The cache sub-folder (created with its parents) and the key of the media file as it is
// now. Fails with the cache folder's sentence, the system's text when the sub-folder cannot
// be made, or "Could not read {path}: {error}".
Result<MediaCacheEntry> media_cache_entry(const AppFolders& folders, std::string_view subfolder,
                                          const std::string& media_path);

// ===== scratch files and the cache ===========================================

// The FFmpeg program: the installed copy, else the system's on PATH (`find_tool_program`).
// Fails with the tool table's sentence, or
// "FFmpeg not found. Please download FFmpeg from Settings first." when neither is there.
Result<std::filesystem::path> require_ffmpeg(const AppFolders& folders);

// One process-wide counter, 0 at start: each call answers the next value. It keeps the
// scratch files of two runs for the same media file apart.
std::uint64_t next_scratch_number();

// Moves a finished scratch file to the cache target, replacing a file of that name. When
// the rename fails (another file system) and another run has already put the target there,
// that file stays; otherwise the scratch file is copied to "{target}.part" and renamed into
// place. Fails with "Failed to cache the audio: {error}". The scratch file is left to its
// owner.
Status move_into_cache(const std::filesystem::path& scratch, const std::filesystem::path& target);

// ===== FFmpeg runs ===========================================================

// Reads FFmpeg's standard output one line at a time (raw bytes, on the run's reader thread).
using ProgressReader = std::function<void(std::string_view line)>;

// Runs FFmpeg with "-nostats", "-progress", "pipe:1" before `args`, hands every line of its
// standard output to `reader` and keeps the last 8 lines of its standard error. Stops it
// (its whole process group, then reaps it) when `cancel` is woken, also by a wake-up that
// came before the run; `cancel` may be null for a run that cannot be cancelled. With an
// `idle_limit`, FFmpeg is stopped the same way once it has written nothing on either stream
// for that long (a stalled input), and the run ends as timed out with its error lines.
// Ends: success on exit code 0; cancelled; failed with "Failed to execute FFmpeg: {error}",
// "Failed to wait for FFmpeg: {error}", or the error lines (invalid UTF-8 replaced) joined
// with "\n" for any other ending ("" when it wrote none).
OutcomeStatus run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                       const CancelToken& cancel, ProgressReader reader,
                                       std::optional<std::chrono::milliseconds> idle_limit = std::nullopt);

// The position of a progress line "out_time_us={microseconds}" in seconds: the number may
// have blanks around it and a sign; none for other lines, "N/A", negative values or numbers
// beyond 64 bits ("-0" is 0).
std::optional<double> parse_progress_out_time_us(std::string_view line);

// The reader behind the "…-progress" events: for every position line, when `duration`
// (seconds) is above 0, sends `event` with {"videoPath": media_path, "percent": position
// as a share of the duration, 0 to 100, not rounded}. No throttling: one event per line.
ProgressReader percent_progress_reader(Host& host, std::string event, std::string media_path, double duration);

// The reader of a preview copy's run: "video-preview-progress".
ProgressReader preview_progress_task(Host& host, std::string video_path, double duration);

// The reader of a playback run: "audio-prepare-progress", only while `reencoding` (a copied
// stream sends nothing).
ProgressReader playback_progress_task(Host& host, std::string video_path, double duration, bool reencoding);

// ===== playback audio ========================================================
// The sound of a media file for the editor's audio element, kept in the "audio_playback"
// cache folder: the first audio stream copied into a container the web view plays
// ("playback_copy_v1_{key}.{ext}"), or re-encoded to a mono 96 kbit/s 44.1 kHz MP3
// ("playback_v2_{key}.mp3") when its codec has no such container or the editor asks.

// How long FFmpeg may write nothing before a playback or waveform run is given up: neither
// can be cancelled, and a stalled input must not hold the "ffmpeg" claim (and so block
// FFmpeg updates) for ever.
inline constexpr std::chrono::milliseconds kFfmpegIdleLimit = std::chrono::seconds(120);

// The container extension for a stream copy of `audio_codec` (as ffprobe names it; ASCII
// letters compared without case): "m4a" for AAC, "mp3" for MP3, "webm" for Opus and
// Vorbis; none (re-encode) for any other codec, or whatever the codec when `reencode`.
std::optional<std::string_view> playback_container(std::string_view audio_codec, bool reencode);

// `extract_audio_for_playback`: claims "ffmpeg" for the whole command, and answers the
// cached playback file's path, making it first when it is missing (progress as
// "audio-prepare-progress" only while re-encoding, when `duration` is above 0).
// Failures: "This video has no audio track to play.", "Audio extraction failed: {FFmpeg's
// error lines}", "Audio path contains invalid UTF-8", the sentences of the claim, cache
// entry, FFmpeg lookup, scratch file and move; timed out with "Audio extraction failed:
// FFmpeg stopped responding." after `idle_limit` without output.
Outcome<std::string> extract_audio_for_playback(Host& host, AppState& state, const std::string& video_path,
                                                const std::string& audio_codec, double duration, bool reencode,
                                                std::chrono::milliseconds idle_limit = kFfmpegIdleLimit);

// ===== waveform ==============================================================
// One peak byte per 10 ms of the first audio stream, decoded to 4000 Hz mono 16-bit.

inline constexpr int kPeaksPerSecond = 100;

// The state of the reduction while FFmpeg's samples stream in: only the current bucket's
// peak and count are kept, never the samples.
struct WaveformAccumulator {
  std::vector<std::uint8_t> peaks;
  std::uint32_t bucket_size = 40;   // samples per peak byte
  std::uint32_t count = 0;          // samples in the current bucket
  std::uint16_t peak = 0;           // the current bucket's largest magnitude, 0 to 32768
  std::optional<std::uint8_t> carried;  // the first byte of a sample split between reads
};

// The byte of a bucket's peak: round(sqrt(peak / 32768) × 255), halves away from zero.
std::uint8_t waveform_peak_byte(std::uint16_t peak);

// Feeds one chunk of little-endian signed 16-bit samples, as read: a sample split between
// two chunks counts in the chunk of its second byte; an empty chunk keeps the carried
// byte. Appends the byte of every bucket completed.
void push_waveform_samples(WaveformAccumulator& waveform, std::string_view bytes);

// The end of the stream: a partial bucket gives its byte; a carried byte is dropped.
void finish_waveform_samples(WaveformAccumulator& waveform);

// ----- slices --------------------------------------------------------------
// A long file's audio is decoded in time slices, one FFmpeg run each, at the same time on
// several cores, and their peaks are joined into those of one run over the whole file.

// A slice of the time line in whole seconds: from `first_second` to `end_second`, or to the
// end of the audio for the last slice. The slice of a single run is {0, none}.
struct WaveformSlice {
  std::uint64_t first_second = 0;
  std::optional<std::uint64_t> end_second;
};

// Each run starts this long before its slice (at most at the file's start), so that the
// decoder and the resampler have settled when the slice begins, and goes on this long after
// it; only the slice's own peaks are kept.
inline constexpr std::uint64_t kWaveformSliceLeadSeconds = 2;
inline constexpr std::uint64_t kWaveformSliceTailSeconds = 1;

// What ffprobe tells of the first audio stream for decoding it in slices.
//
// A run that starts by seeking places its samples by the time of the first frame it decodes.
// Times may be rounded coarser than the frames (Matroska keeps milliseconds, so AAC's 21⅓ ms
// frames step 21, 21, 22 ms), so each run puts its frames back on the grid one run over the
// whole file lays: frames of `frame_samples` samples at `sample_rate`, one of them starting
// `frame_offset` samples (0 to a frame) after the file's start.
struct WaveformSeeking {
  double seconds = 0;  // the file's duration
  std::uint32_t sample_rate = 0;
  std::uint32_t frame_samples = 0;
  std::uint32_t frame_offset = 0;
};

struct WaveformSource {
  std::string codec;                       // FFmpeg's name of the stream's codec
  std::optional<WaveformSeeking> seeking;  // none: decoded in one run
};

// The source from ffprobe's answer ("pts={ticks}" lines of the frames decoded from the first
// audio packets, the first followed by "nb_samples={its length}", and "codec_name=",
// "sample_rate=", "time_base={n}/{d}", "start_time={seconds}", "duration={seconds}") and its
// messages. The grid starts where the first frame ends (a decoder may cut its encoder's delay
// from the first frame). Not seekable when the duration cannot be read or is not above 0,
// ffprobe only estimated it from the bit rate (a stream without index or time stamps), a
// frame has no time, the first frame's length is missing, the later frames are not of one
// size (each time at most two ticks from its frame's start), a frame lasts four ticks or
// less, too few frames were read to tell a frame's length to the sample (7 when ticks are
// samples, 195 for milliseconds at 48 kHz, 387 at 96 kHz), or the first frame does not
// start on a whole sample after the file's start.
WaveformSource waveform_source_from_probe(std::string_view output, std::string_view messages);

// The slices for a file of `seekable_seconds` on `cores` cores: as many as the cores, each at
// least a minute long, the seconds shared out evenly; a single run for a file that cannot be
// seeked (none), is too short for two slices, or with one core.
std::vector<WaveformSlice> waveform_slices(std::optional<double> seekable_seconds, std::uint32_t cores);

// The source of a media file as ffprobe (found as FFmpeg is) reads it. Any trouble with
// ffprobe (missing, failing, silent) only means a single run.
WaveformSource probe_waveform_source(const AppFolders& folders, const std::string& video_path);

// FFmpeg's arguments for a slice: for AC-3 and E-AC-3 "-cons_noisegen", "1" (the decoder's
// noise is seeded by each frame, not by where the run started), then for a slice after the
// file's start "-noaccurate_seek", "-ss" its lead-in's start; "-i", the file, "-map", "0:a:0",
// "-vn", "-sn", "-dn", "-t" its length with lead-in and tail (left out for the last slice),
// "-af" with, after the start, "asetpts={frames put back on the grid},atrim=start=0," before
// "aresample=async=1:first_pts=0", then "-ac", "1", "-ar", "4000", "-f", "s16le", "-acodec",
// "pcm_s16le", "-flush_packets", "0", "pipe:1". The single run's are those of the slice {0, none}.
std::vector<std::string> waveform_slice_args(const std::string& video_path, const WaveformSource& source,
                                             const WaveformSlice& slice);

// The peaks of the runs (one list per slice, as each run gave them) joined: each slice's own
// peaks after its lead-in, the whole rest for the last; a slice that ends short is filled with
// silence up to its end when a later slice found sound, and the peaks end with the last
// slice that found any.
std::vector<std::uint8_t> join_waveform_slices(std::span<const WaveformSlice> slices,
                                               std::vector<std::vector<std::uint8_t>> peaks);

// The peaks of the first audio stream decoded in the slices, all runs at once. Fails as
// `audio_waveform` does when any run fails.
Outcome<std::vector<std::uint8_t>> decode_waveform_slices(const std::filesystem::path& ffmpeg,
                                                          const std::string& video_path,
                                                          const WaveformSource& source,
                                                          std::span<const WaveformSlice> slices,
                                                          std::chrono::milliseconds idle_limit = kFfmpegIdleLimit);

// The answer of `audio_waveform`: {"peaksPerSecond": 100, "peaks": [bytes]}.
struct AudioWaveform {
  std::vector<std::uint8_t> peaks;
};
Json audio_waveform_json(const AudioWaveform& waveform);

// `audio_waveform`: claims "ffmpeg" for the whole command; answers the cached
// "waveform_v1_{key}.peaks" as it is, or decodes the audio, stores the peaks there and
// answers them. The audio is decoded in slices over `available_cores()` when ffprobe finds
// the file long enough and seekable by time, else in one run. Failures: "Failed to execute FFmpeg: {error}", "Could not read the decoded
// audio: {error}", "Could not decode the audio for the waveform." (FFmpeg failed, the file
// has no audio, or, timed out, FFmpeg wrote nothing for `idle_limit`), the system's text
// when waiting or writing fails, and the sentences of the claim, cache entry, FFmpeg
// lookup, scratch file and move.
Outcome<AudioWaveform> audio_waveform(AppState& state, const std::string& video_path,
                                      std::chrono::milliseconds idle_limit = kFfmpegIdleLimit);

}  // namespace quillora
