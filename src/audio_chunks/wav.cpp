/*
 * Parses WAV headers, writes 16 kHz mono files and measures loudness. One chunk walk serves both
 * files and memory through a small byte-source interface; it remembers the format chunk and stops
 * at the data chunk, so sample data is never loaded to learn its position. The offsets and lengths
 * it answers are then what the range copy and the level meter use to seek and to bound their
 * reading. Writers put the header out first with a final sample count, so the count must be known
 * and checked before any output starts.
 */
#include "audio_chunks.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "audio_chunks/buffered_file.h"

namespace quillora {
namespace {

using audio_detail::BufferedFile;

constexpr std::size_t kHeaderReadBuffer = 8 * 1024;
constexpr std::size_t kWriteBuffer = 8 * 1024;
constexpr std::size_t kLevelReadBuffer = 256 * 1024;
constexpr std::size_t kFormatBytesRead = 64;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Largest sample count whose RIFF size (36 + 2n) still fits the 32-bit header field.
constexpr std::uint64_t kMaxHeaderSamples = (0xFFFFFFFFull - 36) / 2;

std::uint16_t le16(const char* p) {
  // The bytes go through unsigned char because a plain char may be signed, and a byte such as 0xFF
  // would then spread its sign over the high bits.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

void put_le16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

void put_le32(char* p, std::uint32_t v) {
  put_le16(p, static_cast<std::uint16_t>(v & 0xFFFF));
  put_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

WavError message(std::string text) { return WavError{WavError::Kind::Message, std::move(text)}; }

// Where the header walk reads its bytes: a file or a buffer in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t length() const = 0;
  // Reads up to n bytes at pos; fewer only at the end.
  virtual Result<std::size_t> read_at(std::uint64_t pos, char* out, std::size_t n) = 0;
};

// Holds only a view, so the caller's bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t length() const override { return bytes_.size(); }
  Result<std::size_t> read_at(std::uint64_t pos, char* out, std::size_t n) override {
    if (pos >= bytes_.size()) return std::size_t{0};
    // The check above guarantees pos is below the size, so this subtraction cannot wrap.
    std::size_t count = std::min<std::uint64_t>(n, bytes_.size() - pos);
    std::memcpy(out, bytes_.data() + pos, count);
    return count;
  }

 private:
  std::string_view bytes_;
};

// Owns the open file and keeps the length measured before the walk. Each read seeks first, so
// reads do not depend on the position left by an earlier one.
class FileSource final : public ByteSource {
 public:
  FileSource(BufferedFile file, std::uint64_t length) : file_(std::move(file)), length_(length) {}
  std::uint64_t length() const override { return length_; }
  Result<std::size_t> read_at(std::uint64_t pos, char* out, std::size_t n) override {
    // Past the end a read finds nothing, as after a seek beyond the end of a file.
    if (pos >= length_) return std::size_t{0};
    if (auto moved = file_.seek(pos); !moved) return std::unexpected(moved.error());
    return file_.read_some(out, n);
  }

 private:
  BufferedFile file_;
  std::uint64_t length_;
};

struct FormatChunk {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
};

bool supported_format(const FormatChunk& f, WavFormats formats) {
  // Decided ahead of the general PCM line, so 8-bit samples pass only where the caller asked for
  // them.
  if (f.tag == kTagPcm && f.bits_per_sample == 8) return formats.pcm_8_bit;
  if (f.tag == kTagPcm) return f.bits_per_sample == 16 || f.bits_per_sample == 24 || f.bits_per_sample == 32;
  return f.tag == kTagFloat && f.bits_per_sample == 32;
}

// Skipping a chunk: its size plus the pad byte of an odd size.
std::uint64_t after_chunk(std::uint64_t body_start, std::uint32_t size) {
  // The sum is 64-bit, so even the largest 32-bit size moves forward instead of wrapping. A body
  // at 20 with size 5 leads to 26.
  return body_start + size + (size & 1u);
}

WavResult<FormatChunk> read_format_chunk(ByteSource& source, std::uint64_t body_start, std::uint32_t size) {
  char bytes[kFormatBytesRead] = {};
  // However large the chunk claims to be, at most 64 bytes are read; the fields used all lie
  // within the first 26.
  std::size_t wanted = std::min<std::uint32_t>(size, kFormatBytesRead);
  auto got = source.read_at(body_start, bytes, wanted);
  if (!got) return std::unexpected(message(got.error()));
  // A chunk that runs past the end of the source is reported as a short read, even if its size is
  // also below 16.
  if (*got < wanted) return std::unexpected(message(audio_detail::kShortReadText));
  if (size < 16) return std::unexpected(message("the WAV file's format is cut short"));
  FormatChunk format;
  format.tag = le16(bytes);
  // The extensible form keeps the real format code in the first two bytes of its sub-format field,
  // at offset 24. With fewer than 26 bytes the tag stays 0xFFFE, which supported_format later
  // refuses.
  if (format.tag == kTagExtensible && size >= 26) format.tag = le16(bytes + 24);
  format.channels = le16(bytes + 2);
  format.sample_rate = le32(bytes + 4);
  format.bits_per_sample = le16(bytes + 14);
  return format;
}

WavResult<WavInfo> walk_chunks(ByteSource& source, WavFormats formats) {
  char riff[12];
  auto got = source.read_at(0, riff, sizeof riff);
  if (!got) return std::unexpected(message(got.error()));
  // The RIFF size in bytes 4 to 7 is not consulted; the walk is bounded by what the source can
  // deliver.
  if (*got < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::unexpected(message("not a WAV file"));
  }
  std::optional<FormatChunk> format;
  std::uint64_t pos = 12;
  for (;;) {
    char header[8];
    auto read = source.read_at(pos, header, sizeof header);
    if (!read) return std::unexpected(message(read.error()));
    // This is also how the loop ends when there is no data chunk: each pass moves at least 8 bytes
    // on, until a full header can no longer be read.
    if (*read < sizeof header) return std::unexpected(message("no audio data in the WAV file"));
    std::uint32_t size = le32(header + 4);
    std::uint64_t body = pos + sizeof header;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      auto parsed = read_format_chunk(source, body, size);
      if (!parsed) return std::unexpected(parsed.error());
      // If several format chunks come before the data, the last one counts.
      format = *parsed;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The format must come before the data, because the walk answers at the first data chunk and
      // does not look further.
      if (!format) return std::unexpected(message("the WAV file has no format"));
      if (format->channels == 0 || format->sample_rate == 0) {
        return std::unexpected(message("the WAV file names no channels or no sample rate"));
      }
      if (!supported_format(*format, formats)) {
        return std::unexpected(WavError{WavError::Kind::Unsupported, std::string(kWavUnsupportedText)});
      }
      std::uint64_t remaining = source.length() > body ? source.length() - body : 0;
      WavInfo info;
      info.data_offset = body;
      // A size of 0 or one beyond the end, as left by a writer that did not know the length in
      // advance, means everything up to the end. With the body at 44 in a source of 1044 bytes,
      // sizes 0 and 0xFFFFFFFF both give 1000, while 400 stays 400.
      info.data_len = (size == 0 || size > remaining) ? remaining : size;
      info.sample_rate = format->sample_rate;
      info.channels = format->channels;
      info.bits_per_sample = format->bits_per_sample;
      info.is_float = format->tag == kTagFloat;
      return info;
    }
    pos = after_chunk(body, size);
  }
}

// A time in seconds as a frame number: negative and not-a-number count as 0, and the
// product saturates at the largest 64-bit value.
std::uint64_t frame_at(double seconds, std::uint32_t sample_rate) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  double frames = seconds * static_cast<double>(sample_rate);
  // The constant is 2^64, the first double too large for the result type; converting it or
  // infinity would be undefined.
  if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

double sample_value(const char* p, std::uint16_t bits, bool is_float) {
  auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  switch (bits) {
    case 16:
      return static_cast<std::int16_t>(le16(p)) / 32768.0;
    case 24: {
      // Moves the 24 bits to the top so their sign lands in bit 31, then shifts back to spread it:
      // FF FF FF becomes -1.
      std::int32_t s = static_cast<std::int32_t>((b(0) | b(1) << 8 | b(2) << 16) << 8) >> 8;
      return s / 8388608.0;
    }
    // Reads four bytes, so only 32-bit samples belong here. Integers are scaled to [-1, 1), while
    // floats are returned as stored and may lie outside that range.
    default: {
      std::uint32_t raw = le32(p);
      if (is_float) {
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
      }
      return static_cast<std::int32_t>(raw) / 2147483648.0;
    }
  }
}

}  // namespace

WavResult<WavInfo> read_wav(const std::filesystem::path& path) {
  auto file = BufferedFile::open(path, BufferedFile::Mode::Read, kHeaderReadBuffer);
  if (!file) return std::unexpected(message(file.error()));
  // Measured before the file is moved into the source, since the walk needs it to bound the data
  // length.
  auto length = file->length();
  if (!length) return std::unexpected(message(length.error()));
  FileSource source(std::move(*file), *length);
  return walk_chunks(source, WavFormats{});
}

WavResult<WavInfo> read_wav_info(std::string_view bytes, WavFormats formats) {
  MemorySource source(bytes);
  return walk_chunks(source, formats);
}

Result<Wav16kData> check_wav_16k_mono(const std::filesystem::path& path) {
  auto info = read_wav(path);
  // Only the text survives here; callers of this check cannot tell an unsupported format from
  // other failures.
  if (!info) return fail(info.error().text);
  if (info->is_float || info->bits_per_sample != 16 || info->channels != 1 || info->sample_rate != 16000) {
    return fail("the WAV file is not 16-bit mono 16 kHz");
  }
  return Wav16kData{info->data_offset, info->data_len / 2};
}

std::array<char, 44> wav_header_16k_mono(std::uint32_t samples) {
  std::array<char, 44> h{};
  std::uint32_t data_bytes = samples * 2u;  // wraps, as the 32-bit field does
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44. For 16000 samples
  // the data takes 32000 bytes and this field holds 32036.
  put_le32(h.data() + 4, 36u + data_bytes);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put_le32(h.data() + 16, 16);
  put_le16(h.data() + 20, kTagPcm);
  put_le16(h.data() + 22, 1);
  put_le32(h.data() + 24, 16000);
  // Bytes per second, 16000 samples of 2 bytes; the next field is the 2 bytes of one mono frame.
  put_le32(h.data() + 28, 32000);
  put_le16(h.data() + 32, 2);
  put_le16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_le32(h.data() + 40, data_bytes);
  return h;
}

Status write_wav_header_16k_mono(std::FILE* out, std::uint32_t samples) {
  auto header = wav_header_16k_mono(samples);
  if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
    return fail(system_error_text(errno ? errno : EIO));
  }
  return ok();
}

Status write_pcm16_wav(const std::filesystem::path& path, std::string_view pcm) {
  std::uint64_t samples = pcm.size() / 2;
  // Checked before opening, so audio that is too long leaves an existing file untouched, and the
  // cast to 32 bits below loses nothing.
  if (samples > kMaxHeaderSamples) return fail("the audio is too long for a WAV file");
  auto file = BufferedFile::open(path, BufferedFile::Mode::Write, kWriteBuffer);
  if (!file) return std::unexpected(file.error());
  if (auto s = write_wav_header_16k_mono(file->get(), static_cast<std::uint32_t>(samples)); !s) return s;
  if (auto s = file->write(pcm.data(), pcm.size()); !s) return s;
  // The last bytes may still sit in the buffer, so a full disk may show only here; the result must
  // be passed on.
  return file->close();
}

Status write_wav_range(const std::filesystem::path& source, const Wav16kData& source_data,
                       std::uint64_t start, std::uint64_t end, const std::filesystem::path& target) {
  auto in = BufferedFile::open(source, BufferedFile::Mode::Read, kWriteBuffer);
  if (!in) return std::unexpected(in.error());
  std::uint64_t stop = std::min(end, source_data.samples);
  // An empty or reversed range gives 0 and ends in a valid WAV with a header and no samples.
  std::uint64_t samples = stop > start ? stop - start : 0;
  if (samples > 0) {
    if (auto s = in->seek(source_data.data_offset + 2 * start); !s) return s;
  }
  // Stands before the target is opened, because opening truncates it.
  if (samples > kMaxHeaderSamples) return fail("the audio is too long for a WAV file");
  auto out = BufferedFile::open(target, BufferedFile::Mode::Write, kWriteBuffer);
  if (!out) return std::unexpected(out.error());
  if (auto s = write_wav_header_16k_mono(out->get(), static_cast<std::uint32_t>(samples)); !s) return s;
  std::uint64_t left = samples * 2;
  char buffer[kWriteBuffer];
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    // Accepts short reads, so whatever the source still holds is copied before the end is noticed.
    auto got = in->read_some(buffer, want);
    if (!got) return std::unexpected(got.error());
    // Without this check a source that ends early would keep the loop running forever, since left
    // would stop shrinking.
    if (*got == 0) return fail("the audio file ended early");
    if (auto s = out->write(buffer, *got); !s) return s;
    left -= *got;
  }
  return out->close();
}

Result<std::vector<double>> window_power_levels(const std::filesystem::path& path, const WavInfo& info,
                                                double start_seconds, double end_seconds) {
  std::uint64_t frame_bytes = static_cast<std::uint64_t>(info.bits_per_sample / 8) * info.channels;
  // Guards the division below and the window length against a WavInfo that was not filled by
  // read_wav.
  if (frame_bytes == 0 || info.sample_rate == 0) return fail(std::string(kWavUnsupportedText));
  // Trailing bytes that do not make up a whole frame are left out.
  std::uint64_t total = info.data_len / frame_bytes;
  std::uint64_t first = std::min(total, frame_at(start_seconds, info.sample_rate));
  std::uint64_t last = std::min(total, frame_at(end_seconds, info.sample_rate));
  // Both ends are already clamped to the file, so a range past the end or a reversed one gives no
  // windows and an empty result.
  std::uint64_t count = last > first ? last - first : 0;
  // A fiftieth of a second: 882 frames at 44100 Hz. Rates below 50 would give 0 and a loop that
  // never advances, hence the minimum of 1.
  std::uint64_t window = std::max<std::uint64_t>(1, info.sample_rate / 50);

  auto file = BufferedFile::open(path, BufferedFile::Mode::Read, kLevelReadBuffer);
  if (!file) return std::unexpected(file.error());
  if (auto s = file->seek(info.data_offset + first * frame_bytes); !s) return std::unexpected(s.error());

  std::vector<double> levels;
  levels.reserve(count / window + 1);
  // A window is read in pieces of whole frames, so a header naming a huge sample rate or
  // channel count costs one read buffer (at least one frame), not a window's worth of memory.
  std::uint64_t piece_frames = std::max<std::uint64_t>(1, kLevelReadBuffer / frame_bytes);
  // Sized for the smaller of a window and a piece: 16-bit mono at 16 kHz needs 320 frames, so 640
  // bytes.
  std::vector<char> buffer(std::min(window, piece_frames) * frame_bytes);
  std::size_t sample_bytes = info.bits_per_sample / 8;
  for (std::uint64_t left = count; left > 0;) {
    std::uint64_t frames = std::min(window, left);
    double sum = 0;
    // The sum carries on across pieces, so the way a window is split for reading does not change
    // its level.
    for (std::uint64_t done = 0; done < frames;) {
      std::uint64_t piece = std::min(piece_frames, frames - done);
      std::size_t bytes = piece * frame_bytes;
      if (auto s = file->read_exact(buffer.data(), bytes); !s) return std::unexpected(s.error());
      for (std::size_t at = 0; at < bytes; at += sample_bytes) {
        double x = sample_value(buffer.data() + at, info.bits_per_sample, info.is_float);
        sum += x * x;
      }
      done += piece;
    }
    // Divides by the samples really read, so a shorter last window is still a true mean. A 16-bit
    // window filled with -32768 gives exactly 1.0.
    levels.push_back(sum / static_cast<double>(frames * info.channels));
    left -= frames;
  }
  return levels;
}

}  // namespace quillora
