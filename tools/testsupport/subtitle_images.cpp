#include "testsupport/subtitle_images.h"

namespace quillora::testing {
namespace {

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

std::string segment(std::uint8_t type, const std::string& body) {
  std::string out(1, static_cast<char>(type));
  put16(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::string composition(std::uint16_t number, bool with_object) {
  std::string body;
  put16(body, 720);
  put16(body, 480);
  body.push_back(0x10);  // frame rate
  put16(body, number);
  body.push_back(static_cast<char>(with_object ? 0x80 : 0x00));  // epoch start, or normal
  body.push_back(0x00);                                           // no palette-only update
  body.push_back(0x00);                                           // palette 0
  body.push_back(static_cast<char>(with_object ? 1 : 0));
  if (with_object) {
    put16(body, 0);       // object 0
    body.push_back(0);    // window 0
    body.push_back(0);    // not cropped
    put16(body, 100);     // x
    put16(body, 400);     // y
  }
  return segment(0x16, body);
}

std::string window(std::uint16_t width, std::uint16_t height) {
  std::string body(1, 1);  // one window
  body.push_back(0);       // window 0
  put16(body, 100);
  put16(body, 400);
  put16(body, width);
  put16(body, height);
  return segment(0x17, body);
}

}  // namespace

std::string pgs_display_set(std::uint16_t composition_number, std::uint16_t width, std::uint16_t height) {
  std::string palette = {0, 0, 1, static_cast<char>(235), static_cast<char>(128), static_cast<char>(128),
                         static_cast<char>(255)};
  // Each line: `width` pixels of colour 1, then the end-of-line code.
  std::string line;
  if (width < 64) {
    line = {0, static_cast<char>(0x80 | width), 1};
  } else {
    line = {0, static_cast<char>(0xC0 | (width >> 8)), static_cast<char>(width & 0xFF), 1};
  }
  line += std::string(2, '\0');
  std::string rle;
  for (int y = 0; y < height; ++y) rle += line;
  std::string object;
  put16(object, 0);       // object 0
  object.push_back(0);    // version
  object.push_back(static_cast<char>(0xC0));  // first and last fragment
  std::uint32_t length = static_cast<std::uint32_t>(rle.size() + 4);
  object.push_back(static_cast<char>((length >> 16) & 0xFF));
  put16(object, length & 0xFFFF);
  put16(object, width);
  put16(object, height);
  object += rle;
  return composition(composition_number, true) + window(width, height) + segment(0x14, palette) +
         segment(0x15, object) + segment(0x80, "");
}

std::string pgs_clear_set(std::uint16_t composition_number) {
  return composition(composition_number, false) + window(64, 8) + segment(0x80, "");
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
