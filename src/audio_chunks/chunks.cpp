/*
 * Builds FFmpeg's extraction arguments and divides a long recording at quiet places. The split
 * first checks the WAV, then measures the loudness of its 20 ms frames, picks cut positions from
 * those figures, turns them into adjoining sample ranges and writes each range to its own file.
 * Cut positions are worked out in frames and become sample numbers only when stored. A step that
 * fails or finds nowhere to cut leads back to a single chunk that points at the original file.
 */
#include "audio_chunks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "audio_chunks/buffered_file.h"

namespace quillora {
namespace {

using audio_detail::BufferedFile;

constexpr std::uint64_t kSampleRate = 16000;
constexpr std::uint64_t kFrameSamples = 320;          // 20 ms
constexpr std::uint64_t kWindowFrames = 10;           // 200 ms scored per candidate
constexpr std::uint64_t kSearchFrames = 1500;         // 30 s either side of the even share
// Below this average no cuts are made: four chunks need at least 80 frames, which is 1.6 s.
constexpr std::uint64_t kMinFramesPerChunk = 20;
constexpr std::uint64_t kGuardFrames = 10;
constexpr std::size_t kEnergyReadBuffer = 1024 * 1024;

AudioChunk whole_file_chunk(const std::filesystem::path& wav, double duration) {
  return AudioChunk{wav, {}, 0.0, duration};
}

double seconds(std::uint64_t samples) { return static_cast<double>(samples) / static_cast<double>(kSampleRate); }

// Writes every range into its chunk file; on the first failure the file being written is
// removed and the chunks made so far are dropped (their TempFiles remove theirs).
Result<std::vector<AudioChunk>> write_chunks(const std::filesystem::path& wav, const Wav16kData& data,
                                             const std::filesystem::path& folder, std::string_view stem,
                                             const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  std::vector<AudioChunk> chunks;
  chunks.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    auto [first, end] = ranges[i];
    std::filesystem::path file = folder / fmt::format("{}_p{}.wav", stem, i);
    if (auto written = write_wav_range(wav, data, first, end, file); !written) {
      std::error_code ignored;
      // Uses the error_code forms so that a failed clean-up neither throws nor hides the write
      // error returned next.
      if (std::filesystem::is_regular_file(file, ignored)) std::filesystem::remove(file, ignored);
      return std::unexpected(written.error());
    }
    AudioChunk chunk{file, {}, seconds(first), seconds(end - first)};
    // The TempFile is attached only once the file is complete, which is why the failure branch
    // above removes its file by hand.
    chunk.temp_files.emplace_back(file);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// Total order of doubles, as the quiet-window search compares scores.
bool quieter(double a, double b) {
  // Maps a double's bits to an integer that sorts the same way. For a negative value the shifts
  // give a mask of 63 ones, which reverses the order of the magnitudes; a positive value gets a
  // zero mask and stays as it is. Unlike a plain <, this also gives NaN a fixed place.
  auto key = [](double v) {
    std::int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<std::string> ffmpeg_extract_args(const std::filesystem::path& input,
                                             std::optional<std::uint32_t> audio_track, bool hardware_decoding,
                                             const std::filesystem::path& output) {
  std::vector<std::string> args;
  // FFmpeg applies options to the next file named, so the decoding options must stand before -i
  // and the output format after it.
  if (hardware_decoding) args.insert(args.end(), {"-hwaccel", "auto"});
  args.insert(args.end(), {"-threads", "0", "-i", input.string(), "-vn", "-sn", "-dn"});
  if (audio_track) args.insert(args.end(), {"-map", fmt::format("0:a:{}", *audio_track)});
  args.insert(args.end(), {"-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", "-y", output.string()});
  return args;
}

std::vector<AudioChunk> split_audio(const std::filesystem::path& wav, const std::filesystem::path& folder,
                                    std::string_view stem, double fallback_duration, std::uint32_t chunks_wanted) {
  std::vector<AudioChunk> result;
  auto data = check_wav_16k_mono(wav);
  if (!data) {
    result.push_back(whole_file_chunk(wav, fallback_duration));
    return result;
  }
  // From here the length comes from the samples themselves, and fallback_duration is no longer
  // used.
  double duration = seconds(data->samples);
  if (chunks_wanted > 1) {
    auto energies = frame_energies(wav, *data);
    if (energies) {
      auto cuts = choose_cut_points(*energies, chunks_wanted);
      if (!cuts.empty()) {
        auto chunks = write_chunks(wav, *data, folder, stem, cut_ranges(data->samples, cuts));
        // If writing failed, control falls through to the whole-file chunk below.
        if (chunks) return std::move(*chunks);
      }
    }
  }
  result.push_back(whole_file_chunk(wav, duration));
  return result;
}

Result<std::vector<float>> frame_energies(const std::filesystem::path& wav, const Wav16kData& data) {
  auto file = BufferedFile::open(wav, BufferedFile::Mode::Read, kEnergyReadBuffer);
  if (!file) return std::unexpected(file.error());
  if (auto s = file->seek(data.data_offset); !s) return std::unexpected(s.error());
  // Rounds up so a partial last frame counts: 16100 samples give 51 frames, the last with 100
  // samples.
  std::uint64_t frames = (data.samples + kFrameSamples - 1) / kFrameSamples;
  std::vector<float> energies;
  energies.reserve(frames);
  char buffer[kFrameSamples * 2];
  for (std::uint64_t left = data.samples; left > 0;) {
    std::uint64_t k = std::min(left, kFrameSamples);
    if (auto s = file->read_exact(buffer, k * 2); !s) return std::unexpected(s.error());
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < k; ++i) {
      auto lo = static_cast<unsigned char>(buffer[2 * i]);
      auto hi = static_cast<unsigned char>(buffer[2 * i + 1]);
      auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
      // Widening to 32 bits before abs lets -32768 become 32768, which 16 bits cannot hold.
      sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int32_t>(sample)));
    }
    // Divides by the frame's real length, so a short last frame does not look quieter than it is.
    energies.push_back(static_cast<float>(sum) / static_cast<float>(k));
    left -= k;
  }
  return energies;
}

std::vector<std::uint64_t> choose_cut_points(const std::vector<float>& energies, std::uint32_t chunks_wanted) {
  std::vector<std::uint64_t> cuts;
  const std::uint64_t n = chunks_wanted;
  const std::uint64_t count = energies.size();
  if (n < 2 || count < kMinFramesPerChunk * n) return cuts;

  // With running sums, a window's score is one subtraction however many candidates are tried. All
  // windows have the same length, so their sums compare as means would.
  std::vector<double> prefix(count + 1, 0.0);
  for (std::uint64_t i = 1; i <= count; ++i) prefix[i] = prefix[i - 1] + static_cast<double>(energies[i - 1]);
  auto score = [&](std::uint64_t c) { return prefix[c + kWindowFrames] - prefix[c]; };

  for (std::uint64_t i = 1; i < n; ++i) {
    std::uint64_t target = count * i / n;
    // The previous cut lies five frames into its window, so the next window starts at least 15
    // frames after that one. This keeps the cuts strictly increasing.
    std::uint64_t floor = cuts.empty() ? kGuardFrames : cuts.back() / kFrameSamples + kGuardFrames;
    std::uint64_t lo = std::max(target > kSearchFrames ? target - kSearchFrames : 0, floor);
    // Keeps c + kWindowFrames inside prefix. For 3000 frames and two chunks the target is 1500, lo
    // is 10 and hi is 2989.
    std::uint64_t hi = std::min(count - (kWindowFrames + 1), target + kSearchFrames);
    // A share with no room left gets no cut, so the result can have fewer pieces than wanted.
    if (lo >= hi) continue;
    std::uint64_t best = lo;
    for (std::uint64_t c = lo + 1; c <= hi; ++c) {
      double s = score(c), b = score(best);
      auto distance = [target](std::uint64_t x) { return x > target ? x - target : target - x; };
      // Equal scores go to the window nearer the even share; if the distance is equal too, the
      // earlier one stays.
      if (quieter(s, b) || (!quieter(b, s) && distance(c) < distance(best))) best = c;
    }
    // Adds half a window, 1600 samples: a best frame of 1500 gives a cut at sample 481600, or 30.1
    // s.
    cuts.push_back(best * kFrameSamples + kFrameSamples * kWindowFrames / 2);
  }
  return cuts;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> cut_ranges(std::uint64_t total_samples,
                                                                const std::vector<std::uint64_t>& cuts) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(cuts.size() + 1);
  // Each cut ends one range and starts the next, so no sample is lost or repeated. 960000 samples
  // with a cut at 481600 give [0, 481600) and [481600, 960000); without cuts the single range
  // covers everything.
  std::uint64_t first = 0;
  for (std::uint64_t cut : cuts) {
    ranges.emplace_back(first, cut);
    first = cut;
  }
  ranges.emplace_back(first, total_samples);
  return ranges;
}

}  // namespace quillora
