// place_output_file in a temporary folder: the refusals in their order, "exists" and
// "replaced", writers racing for one destination, a write that fails half-way, and the
// partial names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <barrier>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <thread>

#include "testsupport/temp_dir.h"
#include "workflow_files.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every ".partial-" name anywhere below the folder.
std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list and no exception. The
  // iterator does not follow folder links by default, so "alias", which leads back to the folder
  // above it, causes no endless walk.
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find(".partial-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// Puts the test's folder in place of each "{dir}", five characters long, because the cases are
// written before the folder has a name. With /tmp/a, "{dir}/folder is a folder." becomes
// "/tmp/a/folder is a folder.". The loop ends only if the folder's own path does not contain
// "{dir}".
std::string replace_dir(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

// A folder with a source file, a folder, a link to the source and a link to the folder itself.
class PlaceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "src.txt", "source bytes");
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "src.txt", dir_ / "link.txt");
    fs::create_directory_symlink(dir_.path(), dir_ / "alias");
    // Nothing ever opens the other end of this pipe, so code that opened it in the ordinary
    // blocking way would hang the test instead of failing it.
    mkfifo((dir_ / "pipe.srt").c_str(), 0600);
    // The relative target is looked up from the folder that holds the link, so it leads to the
    // pipe above.
    fs::create_symlink("pipe.srt", dir_ / "pipe-link.srt");
  }
  TempDir dir_;
};

// Source and content are optional because "not given" and "given but empty" are different
// requests. The sentence is the whole expected error, with "{dir}" where the folder goes.
struct RefusalCase {
  const char* name;
  std::optional<std::string> source;
  std::optional<std::string> content;
  std::string destination;
  std::string sentence;
};

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PlaceRefusals : public PlaceFolder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlaceRefusals, RefusesWithTheSentenceAndWritesNothing) {
  const RefusalCase& c = GetParam();
  PlaceRequest request;
  if (c.source) request.source = replace_dir(*c.source, dir_.path());
  request.content = c.content;
  request.destination = replace_dir(c.destination, dir_.path());
  // A refusal may not depend on the replace flag. The second round also runs in the folder the
  // first one left, so a leftover that changed the answer would show.
  for (bool replace : {false, true}) {
    request.replace = replace;
    auto placed = place_output_file(request);
    ASSERT_FALSE(placed.has_value()) << "replace " << replace;
    EXPECT_EQ(placed.error(), replace_dir(c.sentence, dir_.path())) << "replace " << replace;
  }
  // A refusal has to leave the source, the existing folder and the rest of the tree as they were,
  // with no partial file behind.
  EXPECT_EQ(read_file(dir_ / "src.txt"), "source bytes");
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ(partial_files(dir_.path()), std::vector<std::string>{});
}

// Covers too many inputs as well as none. An empty content beside a source still counts as given,
// so that pair is refused too.
const std::string kExactlyOne = "Exactly one of a source file or text content is needed.";
// Expected for "/", for an empty destination and for one that ends in "..".
const std::string kNoFileName = "The destination has no file name.";
// Expected whenever both paths reach one file, however they are spelled: with "./", through a link
// to the file, through a link to its folder, or with the link as the source.
const std::string kItself = "The destination is the source file itself.";

// Cases that break two rules fix the order of the checks. No input with "/" answers the input
// sentence, so the inputs are checked before the name; a missing source with a folder as
// destination answers the folder sentence, so the destination is looked at before the source. In
// the NUL case both literals need the s suffix, or the path and the sentence would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceRefusals,
    ::testing::Values(
        RefusalCase{"SourceAndContent", "{dir}/src.txt", "text", "{dir}/out.txt", kExactlyOne},
        RefusalCase{"SourceAndEmptyContent", "{dir}/src.txt", "", "{dir}/out.txt", kExactlyOne},
        RefusalCase{"Neither", std::nullopt, std::nullopt, "{dir}/out.txt", kExactlyOne},
        RefusalCase{"NeitherBeforeANameCheck", std::nullopt, std::nullopt, "/", kExactlyOne},
        RefusalCase{"Root", std::nullopt, "text", "/", kNoFileName},
        RefusalCase{"EmptyDestination", std::nullopt, "text", "", kNoFileName},
        RefusalCase{"EndsInDotDot", std::nullopt, "text", "{dir}/folder/..", kNoFileName},
        RefusalCase{"ExistingFolder", std::nullopt, "text", "{dir}/folder", "{dir}/folder is a folder."},
        RefusalCase{"ExistingFolderWithSlash", std::nullopt, "text", "{dir}/folder/", "{dir}/folder/ is a folder."},
        RefusalCase{"FolderBeforeSource", "{dir}/gone.txt", std::nullopt, "{dir}/folder", "{dir}/folder is a folder."},
        RefusalCase{"SourceSpelledWithDot", "{dir}/src.txt", std::nullopt, "{dir}/./src.txt", kItself},
        RefusalCase{"SourceThroughAFileLink", "{dir}/src.txt", std::nullopt, "{dir}/link.txt", kItself},
        RefusalCase{"SourceThroughAFolderLink", "{dir}/src.txt", std::nullopt, "{dir}/alias/src.txt", kItself},
        RefusalCase{"LinkedSourceOntoItsTarget", "{dir}/link.txt", std::nullopt, "{dir}/src.txt", kItself},
        RefusalCase{"MissingSource", "{dir}/gone.txt", std::nullopt, "{dir}/out.txt", "{dir}/gone.txt does not exist."},
        RefusalCase{"FolderAsSource", "{dir}/folder", std::nullopt, "{dir}/out.txt", "{dir}/folder does not exist."},
        RefusalCase{"PipeAsSource", "{dir}/pipe.srt", std::nullopt, "{dir}/out.txt",
                    "{dir}/pipe.srt is a named pipe, not a file."},
        RefusalCase{"PipeAsDestination", std::nullopt, "text", "{dir}/pipe.srt",
                    "{dir}/pipe.srt is a named pipe, not a file."},
        RefusalCase{"LinkToAPipeAsDestination", "{dir}/src.txt", std::nullopt, "{dir}/pipe-link.srt",
                    "{dir}/pipe-link.srt is a named pipe, not a file."},
        RefusalCase{"ParentThroughAFile", std::nullopt, "text", "{dir}/src.txt/inner/out.txt",
                    "Could not create {dir}/src.txt/inner: Not a directory"},
        RefusalCase{"NulInTheDestination", std::nullopt, "text", "{dir}/folder\0/x.txt"s,
                    "Could not create {dir}/folder\0/x.txt: Invalid argument"s}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacedCase {
  const char* name;
  // Without a value even the parent folders are missing, so the call has to make "new" and
  // "new/deeper" itself.
  std::optional<std::string> existing;  // what is at the destination before
  bool replace;
  bool from_source;
  std::string content;
  Json outcome;                // status and replaced
  // For an "exists" outcome this is the old content, for a "placed" one the new content.
  std::string final_content;
};

class PlacedFiles : public PlaceFolder, public ::testing::WithParamInterface<PlacedCase> {};

TEST_P(PlacedFiles, AnswersTheOutcomeAndLeavesOneWholeFile) {
  const PlacedCase& c = GetParam();
  fs::path destination = dir_ / "new/deeper/out.srt";
  // The folders are made in either case, and the branch without an existing file removes them
  // again from "new" down.
  fs::create_directories(destination.parent_path());
  if (c.existing) write_file(destination, *c.existing);
  else fs::remove_all(dir_ / "new");  // the folders are made on the way
  // Overwrites the source file from SetUp with the bytes of this case, before the request names
  // it.
  if (c.from_source) write_file(dir_ / "src.txt", c.content);

  PlaceRequest request;
  if (c.from_source) request.source = (dir_ / "src.txt").string();
  else request.content = c.content;
  request.destination = destination.string();
  request.replace = c.replace;
  auto placed = place_output_file(request);
  // An "exists" outcome arrives here as a value as well; only a refusal or a failed write is an
  // error.
  ASSERT_TRUE(placed.has_value()) << placed.error();

  // The path is added here because it depends on the temporary folder. It has to come back exactly
  // as it was asked for.
  Json expected = {{"status", c.outcome["status"]}, {"path", destination.string()}, {"replaced", c.outcome["replaced"]}};
  EXPECT_EQ(place_outcome_json(*placed).dump(), expected.dump());  // keys in this order
  EXPECT_EQ(read_file(destination), c.final_content);
  EXPECT_EQ(partial_files(dir_.path()), std::vector<std::string>{});
}

// The replaced field tells what happened and not what was asked: with replace set but nothing
// there it stays false. The copy of 300 KiB, 307,200 bytes, is large enough to go through in more
// than one piece, and the empty text shows that no bytes at all still make a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacedFiles,
    ::testing::Values(
        PlacedCase{"TextOntoNothing", std::nullopt, false, false, "1\n00:00:01,000 --> 00:00:02,000\nhi\n",
                   {{"status", "placed"}, {"replaced", false}}, "1\n00:00:01,000 --> 00:00:02,000\nhi\n"},
        PlacedCase{"TextOntoNothingWithReplace", std::nullopt, true, false, "text",
                   {{"status", "placed"}, {"replaced", false}}, "text"},
        PlacedCase{"EmptyText", std::nullopt, false, false, "", {{"status", "placed"}, {"replaced", false}}, ""},
        PlacedCase{"CopyOntoNothing", std::nullopt, false, true, std::string(300 * 1024, 'c'),
                   {{"status", "placed"}, {"replaced", false}}, std::string(300 * 1024, 'c')},
        PlacedCase{"TextOntoAFile", "old", false, false, "new", {{"status", "exists"}, {"replaced", false}}, "old"},
        PlacedCase{"CopyOntoAFile", "old", false, true, "new", {{"status", "exists"}, {"replaced", false}}, "old"},
        PlacedCase{"TextReplacingAFile", "old old old", true, false, "new",
                   {{"status", "placed"}, {"replaced", true}}, "new"},
        PlacedCase{"CopyReplacingAFile", "old", true, true, "copied", {{"status", "placed"}, {"replaced", true}},
                   "copied"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link at the destination: replacing writes the file it leads to and keeps the link; without
// replace the link counts as something there.
TEST_F(PlaceFolder, ALinkedDestinationIsWrittenThroughAndStaysALink) {
  write_file(dir_ / "sub/real.srt", "old");
  // The target is relative, so it counts from the link's folder and not from the working folder of
  // the test process. Code that resolves the link itself has to respect that.
  fs::create_symlink("sub/real.srt", dir_ / "out.srt");
  PlaceRequest request;
  request.content = "new";
  request.destination = (dir_ / "out.srt").string();

  auto kept = place_output_file(request);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  // Without replace a link that leads to a file is no error; it answers "exists", and the file
  // behind it keeps "old".
  EXPECT_EQ(kept->status, "exists");
  EXPECT_EQ(read_file(dir_ / "sub/real.srt"), "old");

  request.replace = true;
  auto placed = place_output_file(request);
  ASSERT_TRUE(placed.has_value()) << placed.error();
  // The answer names the link, as the request did, and not the file it leads to.
  EXPECT_EQ(place_outcome_json(*placed).dump(),
            Json({{"status", "placed"}, {"path", request.destination}, {"replaced", true}}).dump());
  // Renaming a finished file onto the link's own path would turn the link into a plain file and
  // leave "old" in the target. This check and the next one rule that out.
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.srt"));
  EXPECT_EQ(read_file(dir_ / "sub/real.srt"), "new");
  EXPECT_EQ(partial_files(dir_.path()), std::vector<std::string>{});
}

// A device node at the destination (made in the test's folder where the system allows it) is
// refused like a pipe, with or without replace, and stays a device.
TEST_F(PlaceFolder, ADeviceDestinationIsRefusedAndKept) {
  const fs::path device = dir_ / "device.srt";
  // Making a device node usually needs root rights, so an ordinary run skips the test instead of
  // failing it.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device here";
  for (bool replace : {false, true}) {
    PlaceRequest request;
    request.content = "text";
    request.destination = device.string();
    request.replace = replace;
    auto placed = place_output_file(request);
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error(), device.string() + " is a character device, not a file.");
    // Looks at the node itself. A rename over it would have left a regular file under the same
    // name, even if the call then answered an error.
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
  }
}

// Eight threads place different text at one path at the same moment. One has to win, the other
// seven have to answer "exists" without an error, and the file has to hold the winner's text from
// end to end.
TEST(PlaceRace, EightWritersWithoutReplaceGiveOnePlacedAndOneWholeFile) {
  TempDir dir;
  fs::path destination = dir / "result.srt";
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  // Writer i gets 1 MiB of one letter, 'A' for 0 up to 'H' for 7, so a file mixed from two writers
  // would match none of the contents.
  for (int i = 0; i < kWriters; ++i) contents.emplace_back(1024 * 1024, static_cast<char>('A' + i));

  // Each slot starts as an error, so a writer that never stored its outcome fails the check below.
  // The vector keeps its size and each thread writes only its own slot, so no lock is needed.
  std::vector<Result<PlaceOutcome>> outcomes(kWriters, fail("not run"));
  // Holds the writers back until all eight have arrived, so their calls overlap instead of running
  // one after another as the threads start.
  std::barrier start(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and has to outlive the threads, which the joins below ensure.
    writers.emplace_back([&, i] {
      PlaceRequest request;
      request.content = contents[static_cast<std::size_t>(i)];
      request.destination = destination.string();
      start.arrive_and_wait();
      outcomes[static_cast<std::size_t>(i)] = place_output_file(request);
    });
  }
  // The outcomes may be read only after every join; before that a thread could still be writing
  // its slot.
  for (std::thread& writer : writers) writer.join();

  int placed = 0;
  int exists = 0;
  std::string winner;
  for (int i = 0; i < kWriters; ++i) {
    const auto& outcome = outcomes[static_cast<std::size_t>(i)];
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->replaced);
    if (outcome->status == "placed") {
      ++placed;
      winner = contents[static_cast<std::size_t>(i)];
    } else if (outcome->status == "exists") {
      ++exists;
    }
  }
  EXPECT_EQ(placed, 1);
  // One placed and seven existing add up to all eight writers, so no outcome had another status.
  EXPECT_EQ(exists, kWriters - 1);
  // Compared inside EXPECT_TRUE so that a failure prints this sentence and not two texts of 1 MiB
  // each.
  EXPECT_TRUE(read_file(destination) == winner) << "the file is not the placed writer's whole content";
  EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
}

// A writer that writes the first piece and fails on the next, as a full or broken disk does.
ChunkWriter failing_after_first_chunk() {
  // The count is held by a shared pointer, so every copy of the lambda counts the same pieces.
  // Each call of this function starts a new count.
  auto pieces = std::make_shared<int>(0);
  return [pieces](int fd, std::string_view chunk) -> std::error_code {
    // The count is read before it is raised: the first piece sees 0 and is written, the second
    // sees 1 and fails. The first piece really reaches the disk, so there is something
    // half-written to clean up.
    if ((*pieces)++ > 0) return std::make_error_code(std::errc::io_error);
    return write_whole_chunk(fd, chunk);
  };
}

struct BrokenWriteCase {
  const char* name;
  bool replace;
  bool from_source;
  std::optional<std::string> existing;
};

class PlaceBrokenWrite : public ::testing::TestWithParam<BrokenWriteCase> {};

TEST_P(PlaceBrokenWrite, LeavesNoHalfFileAndNoPartialFile) {
  const BrokenWriteCase& c = GetParam();
  TempDir dir;
  fs::path destination = dir / "out.srt";
  if (c.existing) write_file(destination, *c.existing);
  // The size, 204,800 bytes, matters: if it fitted into one piece, the writer would never reach
  // its failing call and the placement would succeed.
  std::string bytes(200 * 1024, 'x');  // more than one piece
  write_file(dir / "src.bin", bytes);

  PlaceRequest request;
  if (c.from_source) request.source = (dir / "src.bin").string();
  else request.content = bytes;
  request.destination = destination.string();
  request.replace = c.replace;
  // The second argument takes the place of the usual piece writer. Text and copies both go through
  // it, so one failing writer serves every case.
  auto placed = place_output_file(request, failing_after_first_chunk());
  ASSERT_FALSE(placed.has_value());
  // The sentence names the destination that was asked for and not the hidden partial file; its end
  // is the system's text for io_error.
  EXPECT_EQ(placed.error(), "Could not write " + destination.string() + ": Input/output error");
  // An existing file has to keep its bytes. Where there was none, symlink_status is used so that
  // even a broken link left at that path would count.
  if (c.existing) EXPECT_EQ(read_file(destination), *c.existing);
  else EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
}

// The last case is the one with something to lose: replace is set and a file is there, so writing
// straight into the destination would already have destroyed "kept whole" when the second piece
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceBrokenWrite,
                         ::testing::Values(BrokenWriteCase{"TextWithoutReplace", false, false, std::nullopt},
                                           BrokenWriteCase{"CopyWithoutReplace", false, true, std::nullopt},
                                           BrokenWriteCase{"TextWithReplace", true, false, std::nullopt},
                                           BrokenWriteCase{"CopyWithReplace", true, true, std::nullopt},
                                           BrokenWriteCase{"TextReplacingAFile", true, false, "kept whole"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PartialNameCase {
  const char* name;
  std::string file;
  std::string extension;
  std::string pattern;  // the partial's name, N for the counter
};

class PartialNames : public ::testing::TestWithParam<PartialNameCase> {};

TEST_P(PartialNames, AreHiddenBesideTheDestinationWithTheNextNumber) {
  const PartialNameCase& c = GetParam();
  fs::path destination = fs::path("/some/folder") / c.file;
  // Both calls get the same destination and extension, so only the counter can keep the two names
  // apart.
  fs::path first = partial_path(destination, c.extension);
  fs::path second = partial_path(destination, c.extension);
  EXPECT_EQ(first.parent_path(), "/some/folder");
  std::string pattern = c.pattern;
  // Turns the first N into a group that catches the number. A pattern may therefore have no other
  // capital N before the counter.
  pattern.replace(pattern.find('N'), 1, "([0-9]+)");
  std::smatch a;
  std::smatch b;
  // The names are kept in variables because the match results point into the matched string, so it
  // has to live as long as they are read.
  std::string first_name = first.filename();
  std::string second_name = second.filename();
  ASSERT_TRUE(std::regex_match(first_name, a, std::regex(pattern))) << first_name;
  ASSERT_TRUE(std::regex_match(second_name, b, std::regex(pattern))) << second_name;
  // Only the step of one is checked; the first number itself may be anything.
  EXPECT_EQ(std::stoull(b[1]), std::stoull(a[1]) + 1);
}

// Only the last extension is dropped, so "movie.en.srt" with number 7 becomes
// ".movie.en.partial-7.tmp". The leading dot of ".hidden" starts no extension, so the name stays
// whole and gets a second dot in front. The byte \xff cannot occur in UTF-8, and the expected name
// then uses "audio" in place of the original.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialNames,
    ::testing::Values(PartialNameCase{"LastExtensionDropped", "movie.en.srt", "tmp", R"(\.movie\.en\.partial-N\.tmp)"},
                      PartialNameCase{"NoExtension", "notes", "tmp", R"(\.notes\.partial-N\.tmp)"},
                      PartialNameCase{"HiddenNameKeptWhole", ".hidden", "tmp", R"(\.\.hidden\.partial-N\.tmp)"},
                      PartialNameCase{"AudioExtension", "talk.m4a", "m4a", R"(\.talk\.partial-N\.m4a)"},
                      PartialNameCase{"NameNotText", "bad\xff.wav", "wav", R"(\.audio\.partial-N\.wav)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
