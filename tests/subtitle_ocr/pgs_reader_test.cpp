/*
 * Checks the reader that turns a PGS subtitle stream into timed RGBA pictures. Small helpers write
 * streams segment by segment, a table of cases decodes them and compares sizes, times and pixels,
 * and separate tests cover colour conversion, a receiver that fails, and limits on size. Most
 * bitmaps carry numbered or single-colour indices, so that a wrong pixel tells where it came from.
 * In the streams a composition comes first, then its palette and objects, and an end segment
 * completes the set; a picture lasts until the next set, or three seconds if none follows.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "subtitle_ocr/pgs_reader.h"
#include "testsupport/pgs_writer.h"

namespace quillora {
namespace {

using testing::PgsBitmap;
using testing::PgsCrop;
using testing::PgsPaletteEntry;
using testing::PgsPlacement;
using testing::PgsWriter;
using testing::pgs_entry_for_rgb;
using testing::pgs_filled_bitmap;
using testing::pgs_ticks;
using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// Pictures received before a failure are kept beside the status, so a test can look at both.
struct Decoded {
  Status status;
  std::vector<OcrPicture> pictures;
};

// Collects the pictures through a receiver that accepts everything. The stream is only viewed, so
// its bytes have to stay alive until the call returns.
Decoded decode(std::string_view stream) {
  Decoded out;
  out.status = decode_pgs_stream(stream, [&](OcrPicture picture) {
    out.pictures.push_back(std::move(picture));
    return ok();
  });
  return out;
}

// Pixels are stored row by row with four bytes each, without padding between rows. The position is
// not checked, so callers stay within the picture's size.
Rgba pixel(const OcrPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.pixels.data() + (std::size_t{y} * picture.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Without a crop the whole object is shown. The position is that on the video frame and not within
// the resulting picture.
PgsPlacement at(std::uint16_t object_id, std::uint16_t x, std::uint16_t y, std::optional<PgsCrop> crop = {}) {
  PgsPlacement placement;
  placement.object_id = object_id;
  placement.x = x;
  placement.y = y;
  placement.crop = crop;
  return placement;
}

// A display set at `seconds` showing the given objects (defined in the same set when given).
PgsWriter& display_set(PgsWriter& w, double seconds, const std::vector<PgsPlacement>& placements,
                       const std::vector<std::pair<std::uint16_t, PgsBitmap>>& objects,
                       const std::vector<PgsPaletteEntry>& palette, bool epoch_start = true) {
  // One timestamp is used for the whole set. The composition has to come first, since it opens the
  // set that the end segment completes.
  const std::uint32_t pts = pgs_ticks(seconds);
  w.composition(pts, placements, 0, epoch_start).window(pts, 0, 0, 1920, 1080);
  // An empty palette writes no palette segment at all, which is how a test leaves the palette out.
  if (!palette.empty()) w.palette(pts, 0, palette);
  for (const auto& [id, bitmap] : objects) w.object(pts, id, bitmap);
  return w.end(pts);
}

// Defines index 1 alone; bitmaps meant to be white are therefore filled with 1.
const std::vector<PgsPaletteEntry> kWhitePalette = {pgs_entry_for_rgb(1, 255, 255, 255)};

// A 100 x 40 white box at (200, 900).
PgsWriter& white_box(PgsWriter& w, double seconds) {
  return display_set(w, seconds, {at(0, 200, 900)}, {{0, pgs_filled_bitmap(100, 40, 1)}}, kWhitePalette);
}

// Index of each pixel = 1 + x + 10 * y, so the pixels show where a crop took them from.
PgsBitmap numbered_bitmap(std::uint16_t width, std::uint16_t height) {
  PgsBitmap bitmap = pgs_filled_bitmap(width, height, 0);
  // Ten columns at most keep the numbers unique, since row y + 1 starts 10 higher. The tallest
  // use, 10 × 24, ends at 1 + 9 + 230 = 240 and still fits a byte.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) bitmap.indices[y * width + x] = static_cast<std::uint8_t>(1 + x + 10 * y);
  return bitmap;
}

// Grey levels: index i is (i, i, i) fully opaque, so a pixel's red value names its index.
std::vector<PgsPaletteEntry> index_greys() {
  std::vector<PgsPaletteEntry> entries;
  // Both colour parts are 128, which is neutral, so the brightness alone sets the grey. Index 0 is
  // left undefined. The counter is wider than a byte because a byte could not reach 256 and the
  // loop would not end.
  for (unsigned i = 1; i < 256; ++i) entries.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 128, 128, 255});
  return entries;
}

// The grey palette with an opaque black at index 0, for pixels the run-length code leaves at 0.
std::vector<PgsPaletteEntry> greys_with_black_zero() {
  std::vector<PgsPaletteEntry> entries = index_greys();
  // Defining index 0 as opaque makes a pixel left at 0 differ from one that was not drawn, which
  // would have alpha 0.
  entries.insert(entries.begin(), PgsPaletteEntry{0, 0, 128, 128, 255});
  return entries;
}

// The expected size of one picture in pixels and its times in seconds.
struct Shape {
  std::uint32_t width;
  std::uint32_t height;
  double start;
  double end;
};

// `stream` is a function, so the bytes are built when the test runs. An empty `shapes` means that
// no picture may come out, and `check` may stay null when size and times say enough.
struct StreamCase {
  const char* name;
  std::function<std::string()> stream;
  std::vector<Shape> shapes;
  std::function<void(const std::vector<OcrPicture>&)> check = nullptr;
};

// GoogleTest finds this by its argument type and prints the name; without it a failing case would
// be shown as raw bytes.
void PrintTo(const StreamCase& row, std::ostream* out) { *out << row.name; }

class PgsStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PgsStream, GivesTheTimedPictures) {
  const Decoded decoded = decode(GetParam().stream());
  ASSERT_TRUE(decoded.status.has_value());
  // Has to stop the test on a mismatch, because the loop below indexes the expected shapes by
  // picture number.
  ASSERT_EQ(decoded.pictures.size(), GetParam().shapes.size());
  for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
    const OcrPicture& picture = decoded.pictures[i];
    const Shape& shape = GetParam().shapes[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(picture.width, shape.width);
    EXPECT_EQ(picture.height, shape.height);
    EXPECT_DOUBLE_EQ(picture.start, shape.start);
    EXPECT_DOUBLE_EQ(picture.end, shape.end);
    EXPECT_EQ(picture.pixels.size(), std::size_t{shape.width} * shape.height * 4);
  }
  if (GetParam().check) GetParam().check(decoded.pictures);
}

// ASSERT leaves this helper at the first wrong pixel, so one fault gives one message instead of
// thousands. It does not end the calling test.
void expect_all(const OcrPicture& picture, Rgba colour) {
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) ASSERT_EQ(pixel(picture, x, y), colour) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Subtitles, PgsStream,
    ::testing::Values(
        StreamCase{"OneObjectThenEmptySetTwoSecondsLater",
                   [] {
                     PgsWriter w;
                     white_box(w, 10).clear(12);
                     return w.bytes();
                   },
                   {{100, 40, 10, 12}},
                   [](const auto& pictures) { expect_all(pictures[0], kWhite); }},
        StreamCase{"SameDisplaySetTwiceGivesTwoEqualPictures",
                   [] {
                     PgsWriter w;
                     // There is no empty set between the two: the second set ends the first
                     // picture at 12 and starts its own.
                     white_box(w, 10);
                     white_box(w, 12).clear(14);
                     return w.bytes();
                   },
                   {{100, 40, 10, 12}, {100, 40, 12, 14}},
                   [](const auto& pictures) { EXPECT_EQ(pictures[0].pixels, pictures[1].pixels); }},
        StreamCase{"LastPictureEndsThreeSecondsAfterItsStart",
                   [] {
                     PgsWriter w;
                     // Nothing follows, so the end is 5 + 3 = 8 seconds.
                     white_box(w, 5);
                     return w.bytes();
                   },
                   {{100, 40, 5, 8}}},
        StreamCase{"LargestTimestampIsUnsigned",
                   [] {
                     PgsWriter w;
                     // The largest 32-bit tick count is about 47,721.86 s at 90,000 ticks a
                     // second. Read as a signed number it would be -1 tick and give a time below
                     // zero.
                     w.composition(0xFFFFFFFFu, {at(0, 0, 0)}, 0, true).palette(0, 0, kWhitePalette);
                     w.object(0, 0, pgs_filled_bitmap(2, 2, 1)).end(0);  // the end segment's own time is not read
                     return w.bytes();
                   },
                   {{2, 2, 4294967295.0 / 90000.0, 4294967295.0 / 90000.0 + 3.0}}},
        StreamCase{"EndBeforeAnyCompositionGivesNothing",
                   [] {
                     PgsWriter w;
                     // Palette and object are complete, but without a composition nothing says
                     // what to show or when.
                     w.palette(0, 0, kWhitePalette).object(0, 0, pgs_filled_bitmap(100, 40, 1)).end(0);
                     return w.bytes();
                   },
                   {}},
        StreamCase{"CropRectangleApplied",
                   [] {
                     PgsWriter w;
                     // The crop starts at column 2, row 3 and is 4 × 5. The first pixel is index 1
                     // + 2 + 30 = 33 and the last, from column 5 and row 7, is 1 + 5 + 70 = 76.
                     // The place on the frame, (50, 60), does not enlarge the picture.
                     display_set(w, 1, {at(0, 50, 60, PgsCrop{2, 3, 4, 5})}, {{0, numbered_bitmap(10, 20)}},
                                 index_greys());
                     return w.bytes();
                   },
                   {{4, 5, 1, 4}},
                   [](const auto& pictures) {
                     EXPECT_EQ(pixel(pictures[0], 0, 0)[0], 1 + 2 + 10 * 3);
                     EXPECT_EQ(pixel(pictures[0], 3, 4)[0], 1 + 5 + 10 * 7);
                   }},
        StreamCase{"OversizedCropClampedToObject",
                   [] {
                     PgsWriter w;
                     // From column 6 and row 20 of a 10 × 24 object, 10 - 6 = 4 columns and 24 -
                     // 20 = 4 rows remain.
                     display_set(w, 1, {at(0, 0, 0, PgsCrop{6, 20, 1000, 1000})}, {{0, numbered_bitmap(10, 24)}},
                                 index_greys());
                     return w.bytes();
                   },
                   {{4, 4, 1, 4}},
                   [](const auto& pictures) {
                     EXPECT_EQ(pixel(pictures[0], 0, 0)[0], 1 + 6 + 10 * 20);
                     EXPECT_EQ(pixel(pictures[0], 3, 3)[0], (1 + 9 + 10 * 23) & 0xFF);
                   }},
        StreamCase{"CropStartingPastTheObjectShowsNothing",
                   [] {
                     PgsWriter w;
                     // Columns run from 0 to 9, so a crop from column 10 has nothing left; the
                     // result is no picture and not an empty one.
                     display_set(w, 1, {at(0, 0, 0, PgsCrop{10, 0, 5, 5})}, {{0, numbered_bitmap(10, 5)}},
                                 index_greys());
                     return w.bytes();
                   },
                   {}},
        StreamCase{"PaletteLumaWithNeutralChromaIsGrey",
                   [] {
                     PgsWriter w;
                     // Brightness 235 comes out as grey 235: it is taken as it is and not
                     // stretched to 255.
                     display_set(w, 1, {at(0, 0, 0)}, {{0, pgs_filled_bitmap(3, 3, 7)}}, {{7, 235, 128, 128, 255}});
                     return w.bytes();
                   },
                   {{3, 3, 1, 4}},
                   [](const auto& pictures) { expect_all(pictures[0], {235, 235, 235, 255}); }},
        StreamCase{"AlphaZeroLeavesCanvasTransparent",
                   [] {
                     PgsWriter w;
                     // The entry has a colour, but with alpha 0 it is not drawn, so the pixels
                     // stay four zero bytes and don't take on that colour.
                     display_set(w, 1, {at(0, 0, 0)}, {{0, pgs_filled_bitmap(3, 3, 7)}}, {{7, 200, 90, 40, 0}});
                     return w.bytes();
                   },
                   {{3, 3, 1, 4}},
                   [](const auto& pictures) { expect_all(pictures[0], kClear); }},
        StreamCase{"TransparentColourOfLaterObjectKeepsEarlierOne",
                   [] {
                     PgsWriter w;
                     // The objects cover columns 0 to 3 and 2 to 5. In the shared columns 2 and 3
                     // the later object is transparent, so the white below has to survive; column
                     // 4 belongs to the later one alone.
                     display_set(w, 1, {at(0, 0, 0), at(1, 2, 0)},
                                 {{0, pgs_filled_bitmap(4, 1, 1)}, {1, pgs_filled_bitmap(4, 1, 2)}},
                                 {pgs_entry_for_rgb(1, 255, 255, 255), {2, 16, 128, 128, 0}});
                     return w.bytes();
                   },
                   {{6, 1, 1, 4}},
                   [](const auto& pictures) {
                     EXPECT_EQ(pixel(pictures[0], 3, 0), kWhite);
                     EXPECT_EQ(pixel(pictures[0], 4, 0), kClear);
                   }},
        StreamCase{"TwoObjectsSpanTheirBoundingBox",
                   [] {
                     PgsWriter w;
                     // The box runs from (100, 100) to (150 + 20, 120 + 5), which gives 70 × 25.
                     // The second object starts at (50, 20) inside it, and the gap between the two
                     // stays transparent.
                     display_set(w, 1, {at(0, 100, 100), at(1, 150, 120)},
                                 {{0, pgs_filled_bitmap(10, 10, 1)}, {1, pgs_filled_bitmap(20, 5, 1)}}, kWhitePalette);
                     return w.bytes();
                   },
                   {{70, 25, 1, 4}},
                   [](const auto& pictures) {
                     EXPECT_EQ(pixel(pictures[0], 9, 9), kWhite);
                     EXPECT_EQ(pixel(pictures[0], 30, 10), kClear);
                     EXPECT_EQ(pixel(pictures[0], 69, 24), kWhite);
                   }},
        StreamCase{"MissingPaletteIsTransparent",
                   [] {
                     PgsWriter w;
                     // The object is still placed, so a picture of its size appears, with nothing
                     // visible in it.
                     display_set(w, 1, {at(0, 0, 0)}, {{0, pgs_filled_bitmap(3, 3, 1)}}, {});
                     return w.bytes();
                   },
                   {{3, 3, 1, 4}},
                   [](const auto& pictures) { expect_all(pictures[0], kClear); }},
        StreamCase{"GarbageBeforeFirstSegmentSkipped",
                   [] {
                     PgsWriter w;
                     // Holds P and G apart and in the wrong order; a reader that took a single one
                     // of them for a segment's start would lose its place.
                     w.garbage("\x01P\x02GPxP\x00Q");  // ten bytes, no "PG" among them
                     white_box(w, 10).clear(12);
                     return w.bytes();
                   },
                   {{100, 40, 10, 12}}},
        StreamCase{"GarbageBetweenSegmentsSkipped",
                   [] {
                     PgsWriter w;
                     // The noise stands where the next segment should begin, so the reader has to
                     // search for its start again in order to find the set that ends the picture
                     // at 12.
                     white_box(w, 10).garbage("noise!").clear(12);
                     return w.bytes();
                   },
                   {{100, 40, 10, 12}}},
        StreamCase{"TwelveByteFileGivesNothing", [] { return std::string("PG\0\0\0\0\0\0\0\0\x80\0", 12); }, {}},
        StreamCase{"TruncatedLastSegmentKeepsEarlierPictures",
                   [] {
                     PgsWriter w;
                     white_box(w, 1).clear(3);
                     white_box(w, 5);
                     // An end segment is a header of 13 bytes, and the other 7 come off the
                     // object. The second set is therefore never completed, while the first
                     // picture, already ended at 3, is kept.
                     return w.truncated(13 + 7);  // the last end segment and the tail of its object
                   },
                   {{100, 40, 1, 3}}},
        StreamCase{"DeclaredSizePastEndOfFileEndsStream",
                   [] {
                     PgsWriter w;
                     white_box(w, 1);
                     // The segment announces four bytes, and one is cut off below, so it is not
                     // used. The picture before it gets the usual end, 1 + 3 = 4.
                     w.segment(0x80, pgs_ticks(2), std::string(4, '\0'));
                     return w.truncated(1);
                   },
                   {{100, 40, 1, 4}}},
        StreamCase{"LaterCompositionReusesEarlierObjects",
                   [] {
                     PgsWriter w;
                     white_box(w, 1);
                     // This set brings neither palette nor object. Both are kept from the first
                     // one, so the same box shows again from 3 on.
                     w.composition(pgs_ticks(3), {at(0, 200, 900)}, 0, false).end(pgs_ticks(3));
                     return w.bytes();
                   },
                   {{100, 40, 1, 3}, {100, 40, 3, 6}}},
        StreamCase{"EpochStartForgetsEarlierObjects",
                   [] {
                     PgsWriter w;
                     white_box(w, 1);
                     // The same set, now marked as the start of an epoch: object 0 is forgotten,
                     // so nothing new is shown. The set still ends the earlier picture at 3.
                     w.composition(pgs_ticks(3), {at(0, 200, 900)}, 0, true).end(pgs_ticks(3));
                     return w.bytes();
                   },
                   {{100, 40, 1, 3}}},
        StreamCase{"ObjectInContinuationSegments",
                   [] {
                     PgsWriter w;
                     const PgsBitmap bitmap = numbered_bitmap(10, 24);
                     const std::uint32_t pts = pgs_ticks(1);
                     w.composition(pts, {at(0, 0, 0)}, 0, true).palette(pts, 0, index_greys());
                     // The run-length bytes are spread over several object segments and have to be
                     // joined before decoding. Neighbouring pixels have different indices, so a
                     // lost or repeated byte would shift the rest and be noticed.
                     w.object(pts, 0, bitmap.width, bitmap.height, testing::pgs_run_lengths(bitmap), 7).end(pts);
                     return w.bytes();
                   },
                   {{10, 24, 1, 4}},
                   [](const auto& pictures) {
                     for (std::uint32_t y = 0; y < 24; ++y)
                       for (std::uint32_t x = 0; x < 10; ++x)
                         ASSERT_EQ(pixel(pictures[0], x, y)[0], (1 + x + 10 * y) & 0xFF) << x << "," << y;
                   }},
        StreamCase{"UnknownWindowAndShortSegmentsSkipped",
                   [] {
                     PgsWriter w;
                     white_box(w, 1);
                     // Nothing from here to the short palette may end the picture: it lasts to 4,
                     // where the empty set is, and not to 2.
                     w.segment(0x99, pgs_ticks(2), "whatever").window(pgs_ticks(2), 0, 0, 10, 10);
                     w.segment(0x16, pgs_ticks(2), std::string(10, '\x80'));  // too short for a composition
                     w.segment(0x15, pgs_ticks(2), std::string(3, '\0'));  // too short for an object
                     w.segment(0x14, pgs_ticks(2), std::string(1, '\0'));  // too short for a palette
                     w.clear(4);
                     return w.bytes();
                   },
                   {{100, 40, 1, 4}},
                   [](const auto& pictures) { expect_all(pictures[0], kWhite); }},
        StreamCase{"IncompletePaletteEntryIgnored",
                   [] {
                     PgsWriter w;
                     white_box(w, 1);
                     // Palette 0 again: a complete entry for index 2 and four bytes of one for index 1.
                     w.segment(0x14, pgs_ticks(2), std::string("\0\0\x02\x10\x80\x80\xff\x01\x10\x80\x80", 11));
                     // The object is the one from the first set. Index 1 stays white, so a later
                     // palette segment adds to the entries already there, and the broken entry,
                     // which would have made it dark, changes nothing.
                     w.composition(pgs_ticks(2), {at(0, 0, 0)}).end(pgs_ticks(2));
                     return w.bytes();
                   },
                   {{100, 40, 1, 2}, {100, 40, 2, 5}},
                   [](const auto& pictures) { expect_all(pictures[1], kWhite); }},
        StreamCase{"CompositionEntryPastSegmentEndEndsList",
                   [] {
                     const std::uint32_t pts = pgs_ticks(1);
                     // Writes a composition by itself to get its bytes. The 13-byte header is then
                     // cut off, and the segment written below gets a new one with the shorter
                     // length. The segment is thus well formed, and it is the list inside that
                     // ends too early.
                     PgsWriter entries;
                     entries.composition(pts, {at(0, 0, 0, PgsCrop{0, 0, 5, 5}), at(1, 100, 100)}, 0, true);
                     // The second entry loses its last byte.
                     const std::string data = entries.bytes().substr(13, entries.bytes().size() - 13 - 1);
                     PgsWriter w;
                     // Both objects are defined, so the second is absent because of its broken
                     // entry. Had it been read, the picture would span 110 × 110 instead of the
                     // first entry's 5 × 5 crop.
                     w.segment(0x16, pts, data)
                         .palette(pts, 0, kWhitePalette)
                         .object(pts, 0, pgs_filled_bitmap(10, 10, 1))
                         .object(pts, 1, pgs_filled_bitmap(10, 10, 1))
                         .end(pts);
                     return w.bytes();
                   },
                   {{5, 5, 1, 4}}},
        StreamCase{"RunLengthCodesOfEveryForm",
                   [] {
                     PgsWriter w;
                     const std::uint32_t pts = pgs_ticks(1);
                     // The zero runs have to be visible to be checked, hence the palette with
                     // index 0. The runs below add up to 1 + 2 + 3 + 1 + 3 = 10, the declared
                     // width.
                     w.composition(pts, {at(0, 0, 0)}, 0, true).palette(pts, 0, greys_with_black_zero());
                     // 1 | 2 x 0 | 3 x 2 | 1 x 0 (long form) | 3 x 1 (long form) | row end
                     const std::string code("\x01\x00\x02\x00\x83\x02\x00\x40\x01\x00\xC0\x03\x01\x00\x00", 15);
                     w.object(pts, 0, 10, 1, code).end(pts);
                     return w.bytes();
                   },
                   {{10, 1, 1, 4}},
                   [](const auto& pictures) {
                     const std::array<std::uint8_t, 10> expected{1, 0, 0, 2, 2, 2, 0, 1, 1, 1};
                     for (std::uint32_t x = 0; x < 10; ++x)
                       EXPECT_EQ(pixel(pictures[0], x, 0), (expected[x] ? Rgba{expected[x], expected[x], expected[x], 255}
                                                                        : Rgba{0, 0, 0, 255}))
                           << x;
                   }},
        StreamCase{"RunsCutAtTheEdgesAndCodeCutShort",
                   [] {
                     PgsWriter w;
                     const std::uint32_t pts = pgs_ticks(1);
                     // Of the run of six, three pixels fit beside the first one; the others must
                     // not spill into row 1. There, the three pixels after the 2 have no code and
                     // stay at index 0.
                     w.composition(pts, {at(0, 0, 0)}, 0, true).palette(pts, 0, greys_with_black_zero());
                     // Row 0: 1, then 6 x 2 cut at the right edge; row 1: 2, then a code cut short.
                     const std::string code("\x01\x00\x86\x02\x00\x00\x02\x00", 8);
                     w.object(pts, 0, 4, 2, code).end(pts);
                     return w.bytes();
                   },
                   {{4, 2, 1, 4}},
                   [](const auto& pictures) {
                     const Rgba zero{0, 0, 0, 255}, one{1, 1, 1, 255}, two{2, 2, 2, 255};
                     const std::array<Rgba, 8> expected{one, two, two, two, two, zero, zero, zero};
                     for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pixel(pictures[0], i % 4, i / 4), expected[i]) << i;
                   }},
        StreamCase{"ObjectWiderThanLimitSkipped",
                   [] {
                     PgsWriter w;
                     // One column above the limit of 4,096. It is the set's sole object, so
                     // skipping it leaves no picture.
                     display_set(w, 1, {at(0, 0, 0)}, {{0, pgs_filled_bitmap(4097, 1, 1)}}, kWhitePalette);
                     return w.bytes();
                   },
                   {}},
        StreamCase{"CanvasWiderThanLimitSkipped",
                   [] {
                     PgsWriter w;
                     // The one-pixel object is shown twice, at columns 0 and 4,096, which makes
                     // the canvas 4,097 wide. The objects are small, so the canvas needs a limit
                     // of its own.
                     display_set(w, 1, {at(0, 0, 0), at(0, 4096, 0)}, {{0, pgs_filled_bitmap(1, 1, 1)}}, kWhitePalette);
                     return w.bytes();
                   },
                   {}},
        StreamCase{"CanvasAtLimitKept",
                   [] {
                     PgsWriter w;
                     // One column less than the case before: 4,095 + 1 = 4,096, and the height is
                     // 4,096 too. The limit itself is still allowed.
                     display_set(w, 1, {at(0, 0, 0), at(0, 4095, 0)}, {{0, pgs_filled_bitmap(1, 4096, 1)}},
                                 kWhitePalette);
                     return w.bytes();
                   },
                   {{4096, 4096, 1, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PgsColour, ConvertsInSinglePrecisionClampedAndTruncated) {
  EXPECT_EQ(subtitle::pgs_colour(235, 128, 128, 255), (subtitle::PgsColour{235, 235, 235, 255}));
  EXPECT_EQ(subtitle::pgs_colour(16, 128, 128, 9), (subtitle::PgsColour{16, 16, 16, 9}));
  // Red and blue go past 255 and are held there. Green is about 120.6 and becomes 120, so the
  // fraction is cut off and not rounded.
  EXPECT_EQ(subtitle::pgs_colour(255, 255, 255, 255), (subtitle::PgsColour{255, 120, 255, 255}));
  EXPECT_EQ(subtitle::pgs_colour(0, 0, 0, 255), (subtitle::PgsColour{0, 135, 0, 255}));
  // Green is exactly 37 in double precision but 36.99... in single precision.
  EXPECT_EQ(subtitle::pgs_colour(0, 28, 228, 255), (subtitle::PgsColour{0, 36, 177, 255}));
}

TEST(PgsSink, FailureStopsTheStreamAndIsTheResult) {
  PgsWriter w;
  white_box(w, 1);
  white_box(w, 2);
  white_box(w, 3).clear(4);
  int calls = 0;
  // A picture's end is known once the next set arrives, so the second one is handed over while the
  // third is being read. The failure there has to stop the stream before a third call.
  const Status status = decode_pgs_stream(w.bytes(), [&](OcrPicture) -> Status {
    ++calls;
    if (calls == 2) return fail("disk full");
    return ok();
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "disk full");
  EXPECT_EQ(calls, 2);
}

TEST(PgsSink, FailureOnTheLastPendingPictureIsTheResult) {
  PgsWriter w;
  white_box(w, 1);
  // The one picture is still waiting for its end when the stream runs out. It is handed over at
  // that point, and an error from the receiver must not be lost there.
  const Status status = decode_pgs_stream(w.bytes(), [](OcrPicture) -> Status { return fail("no room"); });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "no room");
}

TEST(PgsLimits, OversizedObjectSkippedWithOneLogLine) {
  PgsWriter w;
  display_set(w, 1, {at(0, 0, 0)}, {{0, pgs_filled_bitmap(1, 4097, 1)}}, kWhitePalette);
  ::testing::internal::CaptureStderr();
  const Decoded decoded = decode(w.bytes());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(decoded.pictures.empty());
  // One newline means one message for the skipped object; the next check wants its prefix at the
  // very start of the output.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.rfind("[pgs] ", 0), 0u) << log;
}

// Answers the child's exit status (or -signal): the decode runs in a forked child whose address
// space is limited to what it uses now plus `headroom` bytes, so an allocation of a stream's
// declared sizes fails there without touching the test process.
int run_with_address_limit(std::size_t headroom, const std::function<int()>& body) {
  // Output still in the buffers would be copied into the child and could then be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    std::size_t pages = 0;
    // The first number in this file is the size of the process's address space in pages; times the
    // page size, it gives the bytes in use now.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // `_exit` ends the child at once, without exit handlers and without going back into the test
    // runner. Codes from 90 up stay apart from the small ones that the body returns.
    if (pages == 0) ::_exit(90);
    const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(91);
    // An exception must not leave the child's branch, or the copy of the test program would carry
    // on running tests.
    try {
      ::_exit(body());
    } catch (...) {
      ::_exit(92);  // std::bad_alloc: something large was allocated
    }
  }
  int status = 0;
  // -1000 stands for a fork or wait that failed; it lies below the negative signal numbers
  // returned on the next line.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(PgsLimits, HugeObjectsAndCanvasesSkippedUnderMemoryLimit) {
  PgsWriter w;
  // A 65,535 x 65,535 object (4 GiB of indices, 16 GiB as RGBA) of one run-length byte.
  w.composition(pgs_ticks(1), {at(0, 0, 0)}, 0, true).palette(pgs_ticks(1), 0, kWhitePalette);
  // A single data byte follows the huge declared size, so the reader has to judge by the declared
  // size before it reserves memory.
  w.object(pgs_ticks(1), 0, 65535, 65535, "\x01").end(pgs_ticks(1));
  // Two small objects 60,000 pixels apart: a 60,000 x 60,000 canvas (14 GB).
  display_set(w, 2, {at(0, 0, 0), at(1, 59990, 59990)},
              {{0, pgs_filled_bitmap(10, 10, 1)}, {1, pgs_filled_bitmap(10, 10, 1)}}, kWhitePalette);
  // The stream goes on.
  white_box(w, 3).clear(5);
  const std::string stream = w.bytes();

  // 256 MiB is plenty for the 100 × 40 picture and far too little for either of the huge sizes
  // above.
  constexpr std::size_t kHeadroom = std::size_t{256} << 20;
  const int status = run_with_address_limit(kHeadroom, [&] {
    // Runs in the child, where a failed EXPECT would not reach the parent's result. The body
    // therefore answers with numbers, which the last line of the test explains.
    const Decoded decoded = decode(stream);
    if (!decoded.status || decoded.pictures.size() != 1) return 1;
    const OcrPicture& picture = decoded.pictures[0];
    if (picture.width != 100 || picture.height != 40 || picture.start != 3 || picture.end != 5) return 2;
    // The limit bites: 1 GiB of address space cannot be had. Asked of the system directly:
    // under AddressSanitizer a failed malloc ends the process instead of answering null.
    constexpr std::size_t kProbe = std::size_t{1} << 30;
    void* probe = ::mmap(nullptr, kProbe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Getting the memory means that no limit was in force, and the checks above would then have
    // proved nothing.
    if (probe != MAP_FAILED) {
      ::munmap(probe, kProbe);
      return 3;
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "1: wrong pictures, 2: wrong picture, 3: no memory limit, 92: allocation failed, negative: signal";
}

}  // namespace
}  // namespace quillora
