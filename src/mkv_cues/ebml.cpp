/*
 * Decodes EBML elements from byte buffers and fetches those bytes from a file at absolute offsets.
 * Parsing moves a ByteCursor forward: two variable-length integers form a header, and headers
 * walked in a row form a child list. On the file side, read_into does the reading, and read_at and
 * the two element readers build on it. Children are views into the parsed buffer, which must
 * outlive them. Offset sums saturate instead of wrapping.
 */
#include "mkv_cues/ebml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <bit>
#include <cerrno>
#include <limits>
#include <utility>

namespace quillora::mkv {
namespace {

constexpr std::uint64_t kLargestFileOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Goes through an unsigned type, because plain char may be signed and a byte of 0x80 or more would
// then sign-extend into the upper bits of the integer being built.
std::uint8_t byte_at(std::string_view data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

}  // namespace

Result<Vint> read_ebml_vint(ByteCursor& cursor) {
  if (cursor.remaining() == 0) return fail("Unexpected end of data.");
  std::uint8_t first = byte_at(cursor.data, cursor.pos);
  if (first == 0) return fail("Invalid variable-length integer.");
  // The leading zero bits give the length: for bytes 40 02, one zero bit means 2 bytes, raw
  // becomes 0x4002, and the mask 0x3FFF leaves the value 2.
  std::size_t length = static_cast<std::size_t>(std::countl_zero(first)) + 1;
  if (cursor.remaining() < length) return fail("Unexpected end of data.");
  Vint vint;
  vint.length = length;
  for (std::size_t i = 0; i < length; ++i) vint.raw = (vint.raw << 8) | byte_at(cursor.data, cursor.pos + i);
  vint.value = vint.raw & ((1ull << (7 * length)) - 1);  // the low 7 bits of each byte
  cursor.pos += length;
  return vint;
}

Result<ElementHeader> read_element_header(ByteCursor& cursor) {
  auto id = read_ebml_vint(cursor);
  if (!id) return fail(id.error());
  if (id->length > 4) return fail("Invalid element id.");
  auto size = read_ebml_vint(cursor);
  if (!size) return fail(size.error());
  ElementHeader header;
  header.id = static_cast<std::uint32_t>(id->raw);
  header.size = size->value;
  // Every value bit set marks an unknown size.
  header.size_known = size->value != (1ull << (7 * size->length)) - 1;
  header.header_length = id->length + size->length;
  return header;
}

Result<std::vector<Child>> parse_children(std::string_view data) {
  std::vector<Child> children;
  ByteCursor cursor{data, 0};
  while (cursor.remaining() > 0) {
    auto header = read_element_header(cursor);
    if (!header) return fail(header.error());
    if (!header->size_known) return fail("An element inside the index has no size.");
    // Tested before the cursor moves; with pos beyond the end, remaining() would wrap to a huge
    // number and the loop would run on.
    if (header->size > cursor.remaining()) return fail("Unexpected end of data.");
    children.push_back({header->id, data.substr(cursor.pos, static_cast<std::size_t>(header->size))});
    cursor.pos += static_cast<std::size_t>(header->size);
  }
  return children;
}

std::uint64_t read_unsigned(std::string_view data) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < data.size() && i < 8; ++i) value = (value << 8) | byte_at(data, i);
  return value;
}

const Child* first_child(const std::vector<Child>& children, std::uint32_t id) {
  for (const Child& child : children)
    if (child.id == id) return &child;
  return nullptr;
}

const Child* last_child(const std::vector<Child>& children, std::uint32_t id) {
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

std::uint64_t offset_add(std::uint64_t a, std::uint64_t b) {
  // Compares by subtraction, since a + b could already have wrapped: with a two below the maximum
  // and b = 5, 5 > 2 gives the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Result<ReadHandle> ReadHandle::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  return ReadHandle(fd);
}

ReadHandle::~ReadHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ReadHandle::ReadHandle(ReadHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadHandle& ReadHandle::operator=(ReadHandle&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<std::uint64_t> file_size(const ReadHandle& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return fail(system_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Result<std::size_t> read_into(const ReadHandle& file, std::uint64_t offset, char* data, std::size_t length) {
  std::size_t done = 0;
  // pread may deliver less than asked, so the loop goes on behind the bytes already stored until
  // the request is full or a read of 0 marks the end of the file.
  while (done < length) {
    std::uint64_t at = offset_add(offset, done);
    if (at >= kLargestFileOffset) break;  // no file reaches this far
    std::size_t want = length - done;
    if (want > kLargestFileOffset - at) want = static_cast<std::size_t>(kLargestFileOffset - at);
    ssize_t n = ::pread(file.fd(), data + done, want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("Read failed: {}", system_error_text(errno)));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::string> read_at(const ReadHandle& file, std::uint64_t offset, std::size_t length) {
  std::string buffer(length, '\0');
  auto done = read_into(file, offset, buffer.data(), length);
  if (!done) return fail(done.error());
  buffer.resize(*done);
  return buffer;
}

Result<ElementHeaderAt> read_element_header_at(const ReadHandle& file, std::uint64_t offset) {
  // A valid header needs at most 12 bytes, 4 for the id and 8 for the size; near the end of the
  // file a shorter read still parses if the header fits.
  auto bytes = read_at(file, offset, 16);
  if (!bytes) return fail(bytes.error());
  ByteCursor cursor{*bytes, 0};
  auto header = read_element_header(cursor);
  if (!header) return fail(header.error());
  return ElementHeaderAt{*header, offset_add(offset, header->header_length)};
}

Result<std::string> read_index_element(const ReadHandle& file, std::uint64_t offset, std::uint32_t expected_id) {
  auto at = read_element_header_at(file, offset);
  if (!at) return fail(at.error());
  // Id and size are tested before the data is read, because read_at allocates the full length up
  // front and the size comes from the file.
  if (at->header.id != expected_id)
    return fail(fmt::format("Expected element {:X} at offset {}, found {:X}.", expected_id, offset, at->header.id));
  if (!at->header.size_known || at->header.size > kMaxIndexElementSize)
    return fail("An index element has no usable size.");
  auto data = read_at(file, at->data_offset, static_cast<std::size_t>(at->header.size));
  if (!data) return fail(data.error());
  if (data->size() < at->header.size) return fail("An index element runs past the end of the file.");
  return data;
}

}  // namespace quillora::mkv
