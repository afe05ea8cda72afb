#include "testsupport/subtitle_images.h"

#include "testsupport/pgs_writer.h"

namespace quillora::testing {
namespace {

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

std::string pgs_display_set(std::uint16_t width, std::uint16_t height) {
  PgsWriter writer;
  writer.show(0, {pgs_filled_bitmap(width, height, 1), {{1, 235, 128, 128, 255}}}, 100, 400);
  return pgs_block_data(writer.bytes());
}

std::string pgs_clear_set() {
  PgsWriter writer;
  writer.clear(0);
  return pgs_block_data(writer.bytes());
}

std::string dvd_spu_packet(std::uint32_t duration_ms) {
  // Control sequences start at 8, after the two one-line fields; the second one stops the
  // display after the duration, in units of 1024/90000 s.
  std::string spu;
  put16(spu, 38);   // packet size
  put16(spu, 8);    // first control sequence
  spu += std::string{0x00, 0x01};  // top field: colour 1 to the end of the line
  spu += std::string{0x00, 0x01};  // bottom field
  put16(spu, 0);    // start at once
  put16(spu, 32);   // next sequence
  spu += std::string{0x01};                                      // start display
  spu += std::string{0x03, 0x01, 0x23};                          // colours
  spu += std::string{0x04, static_cast<char>(0xFF), static_cast<char>(0xF0)};  // contrast
  spu += std::string{0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01};  // x 0..3, y 0..1
  spu += std::string{0x06, 0x00, 0x04, 0x00, 0x06};              // field offsets
  spu += std::string{static_cast<char>(0xFF)};
  put16(spu, static_cast<std::uint32_t>(duration_ms * 90ull / 1024));
  put16(spu, 32);   // last sequence points at itself
  spu += std::string{0x02, static_cast<char>(0xFF)};             // stop display
  return spu;
}

std::string vobsub_idx_header() {
  return "size: 720x480\n"
         "palette: 000000, f0f0f0, cccccc, 999999, 3333fa, 1111bb, fa3333, bb1111, "
         "33fa33, 11bb11, fafa33, bbbb11, fa33fa, bb11bb, 33fafa, 11bbbb\n";
}

}  // namespace quillora::testing
