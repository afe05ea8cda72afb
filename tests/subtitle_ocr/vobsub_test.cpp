// The VobSub reader and the repaired index, on pairs that FFmpeg and mkvextract make from a
// ".sup" of the PGS test writer, and on hand-edited copies of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subtitle_ocr/image_convert.h"
#include "subtitle_ocr/vobsub_reader.h"
#include "testsupport/pgs_writer.h"
#include "testsupport/temp_dir.h"
#include "vobsub_fixtures.h"

namespace quillora::subtitle {
namespace {
namespace fs = std::filesystem;

// A white box of each size, shown from start to end.
struct Box {
  std::uint16_t width, height;
  // Times are in seconds; the subtitle reader reports the same unit, so the tests compare the two
  // directly.
  double start, end;
};
// The sizes all differ, so a picture answered for the wrong entry fails on its width. Each box is
// cleared before the next one starts, which gives each picture a stop time of its own instead of
// one set by its successor.
const std::vector<Box> kBoxes = {{200, 40, 1.0, 2.0}, {300, 50, 3.0, 4.5}, {120, 30, 5.25, 6.0}};

// Builds one display and one clearing set per box. The bitmap is filled with colour 1 and the
// palette defines entry 1 as white, so the two numbers must stay equal for the box to come out
// white.
std::string boxes_sup() {
  testing::PgsWriter writer;
  for (const Box& box : kBoxes) {
    testing::PgsImage image{testing::pgs_filled_bitmap(box.width, box.height, 1),
                            {testing::pgs_entry_for_rgb(1, 255, 255, 255)}};
    writer.show(box.start, image, 600, 900).clear(box.end);
  }
  return writer.bytes();
}

class VobSubPair : public ::testing::Test {
 protected:
  // Makes a fresh pair for each test, so a test may overwrite or delete its files freely. The
  // fatal assertion matters: if a tool fails, gtest does not run the test body, which would
  // otherwise work on an empty path.
  void SetUp() override {
    auto idx = vobsub_fixtures::make_vobsub_pair(dir_.path(), "film", boxes_sup());
    ASSERT_TRUE(idx) << idx.error();
    idx_ = *idx;
    sub_ = dir_.path() / "film.sub";
  }

  // Where the unit of entry i starts in the ".sub": after the pack header, the PES header and
  // the sub-stream byte.
  std::size_t unit_offset(const VobSubReader& reader, std::size_t i) const {
    const std::string bytes = testing::read_file(sub_);
    // The index points at the pack header, which takes 14 bytes here, so this lands on the PES
    // header.
    std::size_t at = reader.index().entries[i].file_position + 14;
    // Byte 8 of the PES header holds the length of its optional part, which follows the 9 fixed
    // bytes; the last 1 steps over the sub-stream byte. With an optional length of 5 the unit
    // starts 14 + 9 + 5 + 1 = 29 bytes after the file position. The cast keeps a length of 0x80 or
    // more from turning negative where char is signed.
    return at + 9 + static_cast<std::uint8_t>(bytes[at + 8]) + 1;
  }

  testing::TempDir dir_;
  fs::path idx_;
  fs::path sub_;
};

TEST_F(VobSubPair, ReadsEverySubPictureWithItsTimesSizeAndColours) {
  auto reader = VobSubReader::open(idx_);
  ASSERT_TRUE(reader) << reader.error();
  // Fatal, because the loop below asks for one picture per box.
  ASSERT_EQ(reader->size(), kBoxes.size());
  for (std::size_t i = 0; i < kBoxes.size(); ++i) {
    SCOPED_TRACE(i);
    auto picture = reader->picture(i);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_NEAR(picture->start, kBoxes[i].start, 0.001);
    // One step of 1024 ticks at 90 kHz is about 11.4 ms, so an end may be off by that much, while
    // the start is held to 1 ms.
    EXPECT_NEAR(picture->end, kBoxes[i].end, 1024.0 / 90000);  // stop times count 1024 ticks
    EXPECT_EQ(picture->width, kBoxes[i].width);
    EXPECT_EQ(picture->height, kBoxes[i].height);
    // Four bytes per pixel. This has to be fatal, since the lines below index into the buffer
    // without a check of their own.
    ASSERT_EQ(picture->pixels.size(), std::size_t{picture->width} * picture->height * 4);
    // Byte offset of the centre pixel, row first. For the 200x40 box it is (20 * 200 + 100) * 4 =
    // 16400. The centre is compared because it lies well inside the filled area.
    const std::size_t middle = (std::size_t{picture->height / 2} * picture->width + picture->width / 2) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(picture->pixels.begin() + middle, picture->pixels.begin() + middle + 4),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));
  }
}

TEST_F(VobSubPair, ADamagedSubPictureIsUnreadableAndTheOthersStay) {
  auto original = VobSubReader::open(idx_);
  ASSERT_TRUE(original) << original.error();
  std::string bytes = testing::read_file(sub_);
  // The offset comes from the undamaged pair, before any byte changes.
  const std::size_t unit = unit_offset(*original, 1);
  // Bytes 2 and 3 of a unit hold the big-endian offset of its control sequences, after the two
  // bytes of its size. 0xFFFF is far more than the size of this small picture.
  bytes[unit + 2] = '\xFF';  // the control sequences now lie past the unit's end
  bytes[unit + 3] = '\xFF';
  testing::write_file(sub_, bytes);

  auto reader = VobSubReader::open(idx_);
  // Opening still succeeds: the damage shows when picture 1 is asked for, and its neighbours
  // decode as before.
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_TRUE(reader->picture(0));
  auto damaged = reader->picture(1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "the sub-picture's sizes do not fit");
  EXPECT_TRUE(reader->picture(2));
}

TEST_F(VobSubPair, ATruncatedSubKeepsWhatCameBefore) {
  auto original = VobSubReader::open(idx_);
  ASSERT_TRUE(original) << original.error();
  std::string bytes = testing::read_file(sub_);
  // Keeps 10 bytes of the third unit, enough for its two leading size fields but not for the data
  // they announce. The error is therefore about a short unit and not about sizes that contradict
  // each other.
  bytes.resize(unit_offset(*original, 2) + 10);
  testing::write_file(sub_, bytes);

  auto reader = VobSubReader::open(idx_);
  ASSERT_TRUE(reader) << reader.error();
  // The entry count comes from the index, which is untouched, so the cut picture still counts as
  // the third one.
  ASSERT_EQ(reader->size(), 3u);
  EXPECT_TRUE(reader->picture(0));
  EXPECT_TRUE(reader->picture(1));
  auto cut = reader->picture(2);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "the sub-picture is cut short");
}

TEST_F(VobSubPair, AnIndexWithoutItsSubCannotBeOpened) {
  fs::remove(sub_);
  auto reader = VobSubReader::open(idx_);
  ASSERT_FALSE(reader);
  // A find result of 0 means that the message begins with the path of the missing file; the rest
  // is left open, as it may depend on the system.
  EXPECT_EQ(reader.error().find(sub_.string() + ": "), 0u) << reader.error();
}

TEST(VobSubIndexText, ReadsSizePaletteTrackAndTimestamps) {
  const std::string text =
      "# VobSub index file, v7 (do not modify this line!)\r\n"
      "size: 720x576\r\n"
      "palette: 000000, f0f0f0, cccccc, 999999, 3333fa, 1111bb, fa3333, bb1111, 33fa33, 11bb11, fafa33, bbbb11, "
      "fa33fa, bb11bb, 33fafa, 11bbbb\r\n"
      "id: en, index: 2\r\n"
      "timestamp: 00:00:01:500, filepos: 000000000\r\n"
      "timestamp: 01:02:03:004,filepos: 00000a800\r\n"
      "id: de, index: 3\r\n"
      "timestamp: 00:00:09:000, filepos: 000001000\r\n";
  auto index = parse_vobsub_index(text);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->width, 720u);
  EXPECT_EQ(index->height, 576u);
  EXPECT_EQ(index->palette[1], (VobSubColour{0xf0, 0xf0, 0xf0}));
  EXPECT_EQ(index->palette[4], (VobSubColour{0x33, 0x33, 0xfa}));
  // The first track says index 2, and sub-picture streams are numbered from 0x20, hence 0x22.
  EXPECT_EQ(index->stream_id, 0x22);
  ASSERT_EQ(index->entries.size(), 2u);  // the second track is not read
  EXPECT_EQ(index->entries[0].time_ms, 1500);
  // 1 h + 2 min + 3 s + 4 ms = 3,600,000 + 120,000 + 3,000 + 4. This entry also has no space after
  // its comma, so the parser must accept both spellings.
  EXPECT_EQ(index->entries[1].time_ms, 3'723'004);
  // File positions are hexadecimal.
  EXPECT_EQ(index->entries[1].file_position, 0xa800u);

  EXPECT_EQ(parse_vobsub_index("size: 720x576\n").error(), "the index has no palette");
  EXPECT_FALSE(parse_vobsub_index("palette: 000000, ffffff\n"));
  // The text is cut before the second track so that the malformed timestamp belongs to the first
  // one. Appended after "id: de" it would fall into the track that is not read.
  EXPECT_FALSE(parse_vobsub_index(text.substr(0, text.find("id: de")) + "timestamp: soon, filepos: 0\n"));
}

// ---- the repaired index ----

class RepairedIndex : public ::testing::Test {
 protected:
  // Writes to the same name on each call, so a later case replaces the index of the one before it.
  fs::path write_idx(const std::string& text) {
    const fs::path idx = source_.path() / "movie.idx";
    testing::write_file(idx, text);
    return idx;
  }
  std::vector<std::string> source_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(source_.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Holds the pair as the user has it; a repair must leave this folder as it was, and its copies
  // go below the scratch folder.
  testing::TempDir source_;
  testing::TempDir scratch_;
};

TEST_F(RepairedIndex, CommasGetTheirSpaceInACopyBesideTheLinkedSub) {
  struct Case {
    const char* name;
    std::string text;
    // Empty when the index needs no repair, in which case no pair is made at all.
    std::optional<std::string> repaired;
  };
  // A comma gets a space when other text follows it directly; one at the end of a line does not
  // count as a fault. A repaired text is joined with plain line feeds and has no line end after
  // its last line, which is why the CRLF case loses its carriage returns.
  const std::vector<Case> cases = {
      {"unspaced filepos", "timestamp: 00:00:01:000,filepos: 000000000\n",
       "timestamp: 00:00:01:000, filepos: 000000000"},
      {"already spaced", "timestamp: 00:00:01:000, filepos: 000000000\n", std::nullopt},
      {"CRLF line ends", "size: 720x480\r\ntimestamp: 00:00:01:000,filepos: 0\r\n",
       "size: 720x480\ntimestamp: 00:00:01:000, filepos: 0"},
      {"every comma of a line", "palette: 000000,ffffff,cccccc\nlast,line", "palette: 000000, ffffff, cccccc\nlast, line"},
      {"a comma at the line end", "id: en,\n", std::nullopt},
  };
  testing::write_file(source_.path() / "movie.sub", "sub-pictures");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path idx = write_idx(c.text);
    auto repaired = prepare_vobsub_pair(idx, scratch_.path());
    ASSERT_EQ(repaired.has_value(), c.repaired.has_value());
    if (!repaired) continue;
    const std::string base = "movie_fix_" + std::to_string(::getpid());
    EXPECT_EQ(repaired->idx().filename(), base + ".idx");
    // Two steps up, because the copies lie in a folder of their own inside the scratch folder.
    EXPECT_EQ(repaired->idx().parent_path().parent_path(), scratch_.path());
    EXPECT_EQ(testing::read_file(repaired->idx()), *c.repaired);
    ASSERT_TRUE(repaired->sub());
    EXPECT_EQ(repaired->sub()->filename(), base + ".sub");
    EXPECT_EQ(testing::read_file(*repaired->sub()), "sub-pictures");
  }
  // Checked after all cases have run: no copy or leftover may appear beside the user's files.
  EXPECT_EQ(source_listing(), (std::vector<std::string>{"movie.idx", "movie.sub"}));
}

TEST_F(RepairedIndex, WithoutASubOnlyTheIndexIsRepairedAndTheFolderGoesWithIt) {
  const fs::path idx = write_idx("timestamp: 00:00:01:000,filepos: 0\n");
  // Declared outside the block so that the path outlives the repaired pair, whose destructor
  // removes the folder at the closing brace.
  fs::path folder;
  {
    auto repaired = prepare_vobsub_pair(idx, scratch_.path());
    ASSERT_TRUE(repaired);
    EXPECT_FALSE(repaired->sub());
    folder = repaired->folder();
    EXPECT_TRUE(fs::exists(repaired->idx()));
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(scratch_.path()));
}

TEST_F(RepairedIndex, TwoRepairsOfOnePairHaveTheirOwnFolders) {
  const fs::path idx = write_idx("timestamp: 00:00:01:000,filepos: 0\n");
  auto first = prepare_vobsub_pair(idx, scratch_.path());
  auto second = prepare_vobsub_pair(idx, scratch_.path());
  ASSERT_TRUE(first && second);
  // Both repairs use the same file names, built from the same stem and process id, so separate
  // folders are what keeps them apart.
  EXPECT_NE(first->folder(), second->folder());
  // Destroys the first pair; its clean-up must not reach into the folder of the second.
  first.reset();
  EXPECT_TRUE(fs::exists(second->idx()));
}

}  // namespace
}  // namespace quillora::subtitle
