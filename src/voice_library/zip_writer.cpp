/*
 * Writes a zip archive in one forward pass, without going back to patch a header. Each entry is
 * packed in memory first, so its checksum and sizes are known when its local header goes out. The
 * running byte count supplies the offset stored with each entry, so all output has to pass through
 * the one counting write method. At the end the stored entries are turned into the central
 * directory, followed by the end records that locate it. The order is create, then the entries,
 * then one finish; without that last step the file has no directory.
 */
#include "voice_library/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

namespace quillora {

namespace {

// The high byte 3 names Unix as the host system and the low byte 46 is the version times ten.
constexpr std::uint16_t kMadeByUnix46 = (3 << 8) | 46;
// A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1
// and 1 give 32 + 1 = 0x21.
constexpr std::uint16_t kDosDate1980 = 0x0021;
// Unix zip tools keep the file mode in the upper 16 bits: 0x81A4 is octal 100644, a regular file
// with mode 0644.
constexpr std::uint32_t kRegularFile644 = 0x81A40000u;
// All ones in a classic field tells the reader to take the real value from the ZIP64 data.
constexpr std::uint32_t kFull32 = 0xFFFFFFFFu;
constexpr std::uint16_t kFull16 = 0xFFFFu;

// Zip numbers are little-endian. Shifting gives that order on any machine, so 0x04034b50 comes out
// as the bytes 50 4b 03 04.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xffffffffu));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// The value is the format version times ten. ZIP64 is tested first because it needs the highest
// one, whatever the method.
std::uint16_t version_needed(ZipMethod method, bool zip64) {
  if (zip64) return 45;
  return method == ZipMethod::Deflate ? 20 : 10;
}

Result<std::string> deflate_raw(std::string_view bytes) {
  z_stream stream{};
  // The negative window size asks zlib for raw deflate data without its own header and trailer,
  // which is the form a zip entry holds.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail("could not start deflate");
  // The bound depends on the stream's settings, so it is asked for after the init. A buffer of
  // that size lets a single Z_FINISH call complete.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return fail("deflate did not finish");
  return out;
}

}  // namespace

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, ZipLimits limits) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(system_error_text(errno));
  return ZipWriter(std::move(fd), limits);
}

// The system may take only part of the bytes, so the loop goes on with the rest and retries after
// a signal. `written_` grows by what was really taken.
Status ZipWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd_.get(), bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return fail(system_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(done));
    written_ += static_cast<std::uint64_t>(done);
  }
  return ok();
}

Status ZipWriter::add(std::string_view name, std::string_view bytes, ZipMethod method) {
  std::string packed;
  std::string_view data = bytes;
  // The packed form is used even when it is longer than the input. `data` then views `packed`,
  // which must live until the write below.
  if (method == ZipMethod::Deflate) {
    auto deflated = deflate_raw(bytes);
    if (!deflated) return fail(deflated.error());
    packed = std::move(*deflated);
    data = packed;
  }
  // `written_` is read before the header goes out, so the offset is where this entry's local
  // header starts.
  Entry entry{std::string(name), method, 0, data.size(), bytes.size(), written_};
  // The checksum covers the original bytes, not the packed ones.
  entry.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  const bool zip64 = entry.size > limits_.max_classic_value || entry.compressed > limits_.max_classic_value;

  std::string header;
  put32(header, 0x04034b50);
  put16(header, version_needed(method, zip64));
  put16(header, 0);  // flags
  put16(header, static_cast<std::uint16_t>(method));
  put16(header, 0);  // time 00:00:00
  put16(header, kDosDate1980);
  put32(header, entry.crc);
  put32(header, zip64 ? kFull32 : static_cast<std::uint32_t>(entry.compressed));
  put32(header, zip64 ? kFull32 : static_cast<std::uint32_t>(entry.size));
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, zip64 ? 20 : 0);
  header += name;
  // This field is 4 bytes of tag and length plus 16 of values, the 20 announced above. The
  // original size comes first, the reverse of the classic fields.
  if (zip64) {
    put16(header, 0x0001);
    put16(header, 16);
    put64(header, entry.size);
    put64(header, entry.compressed);
  }
  if (Status done = write(header); !done) return done;
  if (Status done = write(data); !done) return done;
  // The entry is listed only after both writes succeeded, so the directory does not name one that
  // failed part way.
  entries_.push_back(std::move(entry));
  return ok();
}

Status ZipWriter::finish() {
  const std::uint64_t directory_at = written_;
  const std::uint64_t limit = limits_.max_classic_value;
  std::string directory;
  for (const Entry& entry : entries_) {
    const bool big_size = entry.size > limit || entry.compressed > limit;
    const bool big_offset = entry.offset > limit;
    std::string extra;
    // Only what exceeds a limit goes into this field: a large offset alone takes 8 bytes, large
    // sizes as well make it 24. The reader tells them apart by which classic fields hold all ones,
    // so the order is fixed.
    if (big_size || big_offset) {
      std::string values;
      if (big_size) {
        put64(values, entry.size);
        put64(values, entry.compressed);
      }
      if (big_offset) put64(values, entry.offset);
      put16(extra, 0x0001);
      put16(extra, static_cast<std::uint16_t>(values.size()));
      extra += values;
    }
    put32(directory, 0x02014b50);
    put16(directory, kMadeByUnix46);
    put16(directory, version_needed(entry.method, !extra.empty()));
    put16(directory, 0);
    put16(directory, static_cast<std::uint16_t>(entry.method));
    put16(directory, 0);
    put16(directory, kDosDate1980);
    put32(directory, entry.crc);
    put32(directory, big_size ? kFull32 : static_cast<std::uint32_t>(entry.compressed));
    put32(directory, big_size ? kFull32 : static_cast<std::uint32_t>(entry.size));
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, static_cast<std::uint16_t>(extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kRegularFile644);
    put32(directory, big_offset ? kFull32 : static_cast<std::uint32_t>(entry.offset));
    directory += entry.name;
    directory += extra;
  }
  const std::uint64_t count = entries_.size();
  const std::uint64_t directory_size = directory.size();
  const bool zip64 = count > limits_.max_classic_entries || directory_size > limit || directory_at > limit;
  std::string end;
  if (zip64) {
    // The ZIP64 end record directly follows the directory: one that starts at 1000 and takes 200
    // bytes puts it at 1200. The locator written after it carries this position.
    const std::uint64_t record_at = directory_at + directory_size;
    put32(end, 0x06064b50);
    // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(end, 44);
    put16(end, kMadeByUnix46);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, directory_size);
    put64(end, directory_at);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, record_at);
    put32(end, 1);
  }
  // Each classic field is judged on its own, so an archive that needs ZIP64 only for its offset
  // still shows its true entry count here.
  const bool many = count > limits_.max_classic_entries;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, many ? kFull16 : static_cast<std::uint16_t>(count));
  put16(end, many ? kFull16 : static_cast<std::uint16_t>(count));
  put32(end, directory_size > limit ? kFull32 : static_cast<std::uint32_t>(directory_size));
  put32(end, directory_at > limit ? kFull32 : static_cast<std::uint32_t>(directory_at));
  put16(end, 0);  // comment
  if (Status done = write(directory); !done) return done;
  if (Status done = write(end); !done) return done;
  // The flush and the close can both report write errors that came late, so success is answered
  // only after both. The file is closed by then, so nothing can be added afterwards.
  if (::fsync(fd_.get()) != 0) return fail(system_error_text(errno));
  if (int error = fd_.reset(); error != 0) return fail(system_error_text(error));
  return ok();
}

}  // namespace quillora
