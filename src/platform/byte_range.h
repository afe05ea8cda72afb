#pragma once
// The "Range" header of a media request: one byte range, as media players send it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillora {

enum class RangeKind {
  Whole,          // no usable range: answer 200 with the whole file
  Partial,        // answer 206 with bytes first..last (inclusive)
  Unsatisfiable,  // answer 416 with "Content-Range: bytes */size"
};

struct RangeAnswer {
  RangeKind kind = RangeKind::Whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Reads "bytes=first-last", "bytes=first-" and "bytes=-suffix" against a file of `size`
// bytes. Headers in another unit, with several ranges or that do not parse are ignored
// (the whole file is answered), as HTTP allows.
RangeAnswer parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace quillora
