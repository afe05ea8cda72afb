// The cache entry of a media file: its cache sub-folder and its SipHash-1-3 key.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "paths.h"
#include "playback.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds).
class SipHash13 {
 public:
  SipHash13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::string_view bytes) {
    for (char c : bytes) write_byte(static_cast<std::uint8_t>(c));
  }

  // Shifting takes the low byte first whatever the machine's own byte order, so 0x0102 with a
  // width of 2 is hashed as 02, 01.
  void write_le(unsigned __int128 value, int width) {
    for (int i = 0; i < width; ++i) write_byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::uint64_t finish() {
    // The closing block holds the 0 to 7 leftover bytes, with the total length modulo 256 in its
    // top byte; the two cannot overlap. After 27 bytes, three wait in the tail and the top byte is
    // 0x1b.
    std::uint64_t last = (length_ & 0xff) << 56 | tail_;
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // Valid for b from 1 to 63 only: with 0 the right shift would be by 64 bits, which is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return x << b | x >> (64 - b); }

  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }

  void compress(std::uint64_t block) {
    v3_ ^= block;
    round();
    v0_ ^= block;
  }

  void write_byte(std::uint8_t byte) {
    // The place in the block comes from the length before it is incremented. Bytes are ORed in, so
    // the tail must be zero again when a new block starts.
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

// Nanoseconds since the epoch; 0 for a time before it.
unsigned __int128 modified_ns(const struct stat& info) {
  // A negative time cast to the unsigned type would turn into a huge number.
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
         static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
}

}  // namespace

// The order and widths of these writes decide the names of files already cached; after any change
// they are no longer found and are made again.
std::uint64_t media_cache_key(std::string_view media_path, std::uint64_t size, unsigned __int128 modified) {
  SipHash13 hash(0, 0);
  hash.write(media_path);
  // Marks the end of the path, whose length varies; UTF-8 text never contains this byte.
  hash.write(std::string_view("\xff", 1));
  hash.write_le(size, 8);
  hash.write_le(modified, 16);
  return hash.finish();
}

std::string cache_key_text(std::uint64_t key) { return fmt::format("{:x}", key); }

Result<MediaCacheEntry> media_cache_entry(const AppFolders& folders, std::string_view subfolder,
                                          const std::string& media_path) {
  auto cache = folders.cache_dir();
  if (!cache) return fail(cache.error());
  fs::path folder = *cache / subfolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(error.message());
  struct stat info {};
  // A NUL inside the text would make the system read a shorter path: another file.
  int read_error = media_path.find('\0') != std::string::npos ? EINVAL : 0;
  // errno is copied at once, before a later call can overwrite it. stat follows symbolic links, so
  // size and time are those of the file linked to.
  if (read_error == 0 && stat(media_path.c_str(), &info) != 0) read_error = errno;
  if (read_error != 0) return fail(fmt::format("Could not read {}: {}", media_path, system_error_text(read_error)));
  return MediaCacheEntry{folder, media_cache_key(media_path, static_cast<std::uint64_t>(info.st_size), modified_ns(info))};
}

}  // namespace quillora
