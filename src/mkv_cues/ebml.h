#pragma once
// EBML primitives for the Matroska reader: variable-length integers, element headers,
// child lists, and reads at absolute file offsets (positioned reads only, so several
// threads may share nothing but the file).
//
// Byte buffers are std::string (owned) and std::string_view (a range of one).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora::mkv {

// Element ids as raw values, length-marker bits included.
namespace id {
inline constexpr std::uint32_t kEbml = 0x1A45DFA3;
inline constexpr std::uint32_t kSegment = 0x18538067;
inline constexpr std::uint32_t kSeekHead = 0x114D9B74;
inline constexpr std::uint32_t kSeek = 0x4DBB;
inline constexpr std::uint32_t kSeekId = 0x53AB;
inline constexpr std::uint32_t kSeekPosition = 0x53AC;
inline constexpr std::uint32_t kInfo = 0x1549A966;
inline constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
inline constexpr std::uint32_t kWritingApp = 0x5741;
inline constexpr std::uint32_t kTracks = 0x1654AE6B;
inline constexpr std::uint32_t kTrackEntry = 0xAE;
inline constexpr std::uint32_t kTrackType = 0x83;
inline constexpr std::uint32_t kTrackNumber = 0xD7;
inline constexpr std::uint32_t kTrackUid = 0x73C5;
inline constexpr std::uint32_t kCodecId = 0x86;
inline constexpr std::uint32_t kCodecPrivate = 0x63A2;
inline constexpr std::uint32_t kLanguage = 0x22B59C;
inline constexpr std::uint32_t kLanguageBcp47 = 0x22B59D;
inline constexpr std::uint32_t kDefaultDuration = 0x23E383;
inline constexpr std::uint32_t kContentEncodings = 0x6D80;
inline constexpr std::uint32_t kContentEncoding = 0x6240;
inline constexpr std::uint32_t kContentEncodingType = 0x5033;
inline constexpr std::uint32_t kContentCompression = 0x5034;
inline constexpr std::uint32_t kContentCompAlgo = 0x4254;
inline constexpr std::uint32_t kContentCompSettings = 0x4255;
inline constexpr std::uint32_t kCues = 0x1C53BB6B;
inline constexpr std::uint32_t kCuePoint = 0xBB;
inline constexpr std::uint32_t kCueTrackPositions = 0xB7;
inline constexpr std::uint32_t kCueTrack = 0xF7;
inline constexpr std::uint32_t kCueClusterPosition = 0xF1;
inline constexpr std::uint32_t kCueRelativePosition = 0xF0;
inline constexpr std::uint32_t kTags = 0x1254C367;
inline constexpr std::uint32_t kTag = 0x7373;
inline constexpr std::uint32_t kTargets = 0x63C0;
inline constexpr std::uint32_t kTagTrackUid = 0x63C5;
inline constexpr std::uint32_t kSimpleTag = 0x67C8;
inline constexpr std::uint32_t kTagName = 0x45A3;
inline constexpr std::uint32_t kTagString = 0x4487;
inline constexpr std::uint32_t kCluster = 0x1F43B675;
inline constexpr std::uint32_t kTimestamp = 0xE7;
inline constexpr std::uint32_t kBlockGroup = 0xA0;
inline constexpr std::uint32_t kBlock = 0xA1;
inline constexpr std::uint32_t kBlockDuration = 0x9B;
inline constexpr std::uint32_t kSimpleBlock = 0xA3;
}  // namespace id

// The largest index element (SeekHead, Info, Tracks, Cues, Tags) read into memory: 64 MiB.
inline constexpr std::uint64_t kMaxIndexElementSize = 64ull * 1024 * 1024;

// A byte range with a read position.
struct ByteCursor {
  std::string_view data;
  std::size_t pos = 0;
  std::size_t remaining() const { return data.size() - pos; }
};

struct Vint {
  std::uint64_t value = 0;  // marker bit cleared
  std::uint64_t raw = 0;    // marker bit kept
  std::size_t length = 0;   // 1 to 8 bytes
};

// Errors: "Invalid variable-length integer." (first byte 0), "Unexpected end of data.".
Result<Vint> read_ebml_vint(ByteCursor& cursor);

struct ElementHeader {
  std::uint32_t id = 0;
  bool size_known = true;
  std::uint64_t size = 0;
  std::size_t header_length = 0;  // id and size bytes
};

// The id (at most 4 bytes, else "Invalid element id.") and then the size.
Result<ElementHeader> read_element_header(ByteCursor& cursor);

struct Child {
  std::uint32_t id = 0;
  std::string_view data;
};

// The child elements of `data` in order. A child of unknown size is "An element inside the
// index has no size."; one running past the end of `data` is "Unexpected end of data.".
Result<std::vector<Child>> parse_children(std::string_view data);

// Big-endian unsigned integer element; empty reads as 0, only the first 8 bytes count.
std::uint64_t read_unsigned(std::string_view data);

// The first or last child with `id`, or nullptr.
const Child* first_child(const std::vector<Child>& children, std::uint32_t id);
const Child* last_child(const std::vector<Child>& children, std::uint32_t id);

// `a + b`, or the largest offset when the sum does not fit: such a position lies past the
// end of every file.
std::uint64_t offset_add(std::uint64_t a, std::uint64_t b);

// A file opened for positioned reads. Move-only; closes the descriptor when destroyed.
class ReadHandle {
 public:
  // The error is the system's description ("No such file or directory").
  static Result<ReadHandle> open(const std::filesystem::path& path);
  explicit ReadHandle(int fd) : fd_(fd) {}
  ~ReadHandle();
  ReadHandle(ReadHandle&& other) noexcept;
  ReadHandle& operator=(ReadHandle&& other) noexcept;
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The file's size now. The error is the system's description.
Result<std::uint64_t> file_size(const ReadHandle& file);

// Reads into `data` up to `length` bytes at the absolute `offset` and answers how many
// arrived; fewer only when the file ends first. Errors as read_at.
Result<std::size_t> read_into(const ReadHandle& file, std::uint64_t offset, char* data, std::size_t length);

// At most `length` bytes at the absolute `offset`; fewer only when the file ends first.
// A read the system interrupts is repeated; any other failure is "Read failed: {}".
Result<std::string> read_at(const ReadHandle& file, std::uint64_t offset, std::size_t length);

struct ElementHeaderAt {
  ElementHeader header;
  std::uint64_t data_offset = 0;  // absolute offset of the element's data
};

// One element header parsed from the 16 bytes at `offset`.
Result<ElementHeaderAt> read_element_header_at(const ReadHandle& file, std::uint64_t offset);

// The whole data of the index element at `offset`, which must have `expected_id` and a known
// size of at most 64 MiB. Errors: "Expected element {} at offset {}, found {}.", "An index
// element has no usable size.", "An index element runs past the end of the file.".
Result<std::string> read_index_element(const ReadHandle& file, std::uint64_t offset, std::uint32_t expected_id);

}  // namespace quillora::mkv
