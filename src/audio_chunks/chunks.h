#pragma once
// 16 kHz mono extraction arguments for FFmpeg, and the cutting of a long 16 kHz mono WAV
// into chunk files whose borders fall into quiet stretches, so recognisers can work on the
// pieces in parallel without cutting words in half.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_chunks/wav.h"
#include "core/result.h"
#include "dependencies/temp_file.h"

namespace quillora {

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
