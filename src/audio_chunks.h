#pragma once
// 16 kHz mono audio for the recognisers: reading and checking 16 kHz mono WAV files,
// FFmpeg's extraction arguments, and the cutting of a long file into chunk files whose
// borders fall into quiet stretches.
#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/temp_file.h"

namespace quillora {

// ===== wav ===================================================================
// The program's own WAV code: a header reader for files and for bytes in memory, the
// check for 16-bit mono 16 kHz PCM, writers of such files, and a level meter.
// Everything here is blocking file work; callers run it off the event loop.

// What the header reader learns about a WAV file.
struct WavInfo {
  std::uint64_t data_offset = 0;   // byte position of the first sample
  std::uint64_t data_len = 0;      // bytes of sample data, bounded by the file's length
  std::uint32_t sample_rate = 0;   // never 0
  std::uint16_t channels = 0;      // never 0
  std::uint16_t bits_per_sample = 0;  // 16, 24 or 32 (8 when WavFormats allows it)
  bool is_float = false;           // 32-bit IEEE float rather than integer PCM
  bool operator==(const WavInfo&) const = default;
};

// A failure of the header reader. `Unsupported` is a readable WAV whose sample format
// is not 16/24/32-bit integer PCM or 32-bit float; `Message` is every other failure.
struct WavError {
  enum class Kind { Unsupported, Message };
  Kind kind = Kind::Message;
  std::string text;
};

template <class T>
using WavResult = std::expected<T, WavError>;

inline constexpr std::string_view kWavUnsupportedText =
    "the WAV file is not 16, 24 or 32-bit PCM or 32-bit float";

// Which sample formats the header reader accepts beyond 16/24/32-bit PCM and 32-bit float.
struct WavFormats {
  bool pcm_8_bit = false;  // unsigned 8-bit PCM (the voice library keeps such recordings)
};

// Reads only the chunk headers and the format chunk of the file.
WavResult<WavInfo> read_wav(const std::filesystem::path& path);
// The same rules on bytes already in memory; data_offset is a position in `bytes`.
WavResult<WavInfo> read_wav_info(std::string_view bytes, WavFormats formats = {});

// A 16-bit mono 16 kHz PCM file: where its samples start and how many there are.
struct Wav16kData {
  std::uint64_t data_offset = 0;
  std::uint64_t samples = 0;  // data_len / 2, rounded down
  bool operator==(const Wav16kData&) const = default;
};

Result<Wav16kData> check_wav_16k_mono(const std::filesystem::path& path);

// The canonical 44-byte header of a 16 kHz mono 16-bit file of `samples` samples.
std::array<char, 44> wav_header_16k_mono(std::uint32_t samples);
// Writes that header to an open stream; the error is the system's text.
Status write_wav_header_16k_mono(std::FILE* out, std::uint32_t samples);

// Creates (or truncates) `path` and writes a 16 kHz mono 16-bit WAV holding `pcm`
// (little-endian samples; an odd last byte is written but not counted).
Status write_pcm16_wav(const std::filesystem::path& path, std::string_view pcm);

// Copies samples [start, min(end, source.samples)) of a 16 kHz mono file into a new WAV
// at `target`. Fails with "the audio file ended early" when the source is shorter than
// its header says; the partly written target is left to the caller.
Status write_wav_range(const std::filesystem::path& source, const Wav16kData& source_data,
                       std::uint64_t start, std::uint64_t end, const std::filesystem::path& target);

// Mean power (sum of x^2 over samples and channels / count) of consecutive 20 ms windows
// between two times in seconds, for any WAV that read_wav accepts; the last window may be
// shorter. `info` is what read_wav answered for this path.
Result<std::vector<double>> window_power_levels(const std::filesystem::path& path, const WavInfo& info,
                                                double start_seconds, double end_seconds);

// ===== chunks ================================================================
// 16 kHz mono extraction arguments for FFmpeg, and the cutting of a long 16 kHz mono WAV
// into chunk files whose borders fall into quiet stretches, so recognisers can work on the
// pieces in parallel without cutting words in half.

// FFmpeg's arguments (without the program) that turn any media file into 16 kHz mono
// 16-bit PCM WAV: hardware decoding first when asked, the audio stream map when a track
// index is given.
std::vector<std::string> ffmpeg_extract_args(const std::filesystem::path& input,
                                             std::optional<std::uint32_t> audio_track, bool hardware_decoding,
                                             const std::filesystem::path& output);

// One piece of 16 kHz mono audio for a recogniser run. A cut piece owns its WAV through an
// armed TempFile, so the file lives exactly as long as the chunk; the whole-file chunk owns
// nothing.
struct AudioChunk {
  std::filesystem::path path;
  std::vector<TempFile> temp_files;
  double offset = 0;    // seconds into the whole audio
  double duration = 0;  // seconds
};

// Cuts `wav` (16 kHz mono 16-bit) into at most `chunks_wanted` pieces named
// "{stem}_p{i}.wav" in `folder`. Never fails: any problem gives one whole-file chunk
// (with `fallback_duration` when the file cannot be read as 16 kHz mono).
std::vector<AudioChunk> split_audio(const std::filesystem::path& wav, const std::filesystem::path& folder,
                                    std::string_view stem, double fallback_duration, std::uint32_t chunks_wanted);

// Mean absolute sample value of each 20 ms frame (320 samples; the last may be shorter).
Result<std::vector<float>> frame_energies(const std::filesystem::path& wav, const Wav16kData& data);

// Sample positions, strictly increasing, where the audio may be cut into `chunks_wanted`
// pieces: the middle of the quietest 200 ms window within 30 s of each even share.
std::vector<std::uint64_t> choose_cut_points(const std::vector<float>& energies, std::uint32_t chunks_wanted);

// [first, end) sample ranges from 0 to `total_samples` split at the cut points.
std::vector<std::pair<std::uint64_t, std::uint64_t>> cut_ranges(std::uint64_t total_samples,
                                                                const std::vector<std::uint64_t>& cuts);

}  // namespace quillora
