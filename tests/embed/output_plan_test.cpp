// Where an embedding run writes: the output plan, free names, the temporary output's name and
// its recognition after a crash, and the stamps that keep two runs' files apart.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "embed.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct PlanCase {
  const char* name;
  // An invalid or unusual path is kept as a string here and turned into a path only in the test.
  std::string video;                  // relative to the test folder unless it starts with "/" or is empty
  bool replace = false;
  std::string_view tag = kEmbedTagSubs;
  std::vector<std::string> existing;  // files already beside the video
  std::string output;                 // relative to the test folder; empty when refused
  EmbedContainer container = EmbedContainer::Matroska;
  // Chooses the branch of the test: when it is not empty, the plan must fail with exactly this
  // text, and `output` and `container` are not looked at.
  std::string refusal = {};
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanOutput : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanOutput, ChoosesTheFileOrRefuses) {
  const PlanCase& c = GetParam();
  TempDir dir;
  for (const auto& name : c.existing) write_file(dir / name, "taken");
  // Joining an empty path to the folder would give the folder with a slash at its end, not an
  // empty path, so these inputs are passed as they stand.
  const bool literal = c.video.empty() || c.video.starts_with('/');
  const fs::path video = literal ? fs::path(c.video) : dir / c.video;

  auto plan = plan_embed_output(video, c.replace, c.tag);
  if (c.refusal.empty()) {
    // Stops the test on failure, since reading `plan->output` without a value would be undefined
    // behaviour.
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // Paths are compared element by element, and a slash at the end adds an empty element. The
    // case "sub/show.webm/" therefore passes only if the plan keeps that slash.
    EXPECT_EQ(plan->output, dir / c.output);
    EXPECT_EQ(plan->container, c.container);
  } else {
    ASSERT_FALSE(plan.has_value()) << plan->output;
    EXPECT_EQ(plan.error(), c.refusal);
  }
}

// The sentence starts with the extension in capitals, so "clip.avi" gives "AVI files".
const std::string kAviRefusal =
    "AVI files cannot hold extra tracks. Choose \"Save as a new file\" to get an MKV copy with them.";
// Used when there is no extension to name, either because the name has no dot ("notes") or because
// nothing follows it ("notes.").
const std::string kTheseRefusal =
    "These files cannot hold extra tracks. Choose \"Save as a new file\" to get an MKV copy with them.";

// A new file is the stem, the tag and the extension, with numbers starting at 2 when the name is
// taken: "movie.dubbed.mp4" and "movie.dubbed (2).mp4" exist, so the third name is chosen.
// Containers that cannot hold the tracks become MKV, but only for a new file; replacing is
// refused. A replacing plan returns the video's own path and looks for no free name, so the
// existing "show.subs.webm" changes nothing. In ".hidden" the leading dot belongs to the stem,
// which leaves no extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOutput,
    ::testing::Values(
        PlanCase{"extension_case_is_kept", "Movie.MKV", false, kEmbedTagSubs, {}, "Movie.subs.MKV",
                 EmbedContainer::Matroska},
        PlanCase{"mk3d_is_matroska", "film.mk3d", false, kEmbedTagSubs, {}, "film.subs.mk3d", EmbedContainer::Matroska},
        PlanCase{"m4v_is_mp4", "clip.M4V", false, kEmbedTagSubs, {}, "clip.subs.M4V", EmbedContainer::Mp4},
        PlanCase{"mov", "clip.mov", false, kEmbedTagSubs, {}, "clip.subs.mov", EmbedContainer::Mov},
        PlanCase{"other_container_gets_an_mkv_copy", "clip.avi", false, kEmbedTagSubs, {}, "clip.subs.mkv",
                 EmbedContainer::Matroska},
        PlanCase{"other_container_refuses_replace", "clip.avi", true, kEmbedTagSubs, {}, "", {}, kAviRefusal},
        PlanCase{"no_extension_refuses_replace_with_these", "notes", true, kEmbedTagSubs, {}, "", {}, kTheseRefusal},
        PlanCase{"trailing_dot_refuses_replace_with_these", "notes.", true, kEmbedTagSubs, {}, "", {}, kTheseRefusal},
        PlanCase{"no_extension_new_file_is_mkv", "notes", false, kEmbedTagSubs, {}, "notes.subs.mkv",
                 EmbedContainer::Matroska},
        PlanCase{"leading_dot_is_all_stem", ".hidden", false, kEmbedTagSubs, {}, ".hidden.subs.mkv",
                 EmbedContainer::Matroska},
        PlanCase{"dubbed_takes_the_next_free_number", "movie.mp4", false, kEmbedTagDubbed,
                 {"movie.dubbed.mp4", "movie.dubbed (2).mp4"}, "movie.dubbed (3).mp4", EmbedContainer::Mp4},
        PlanCase{"taken_name_of_other_tag_does_not_count", "movie.mp4", false, kEmbedTagSubs, {"movie.dubbed.mp4"},
                 "movie.subs.mp4", EmbedContainer::Mp4},
        PlanCase{"a_folder_takes_the_name_too", "movie.mkv", false, kEmbedTagSubs, {"movie.subs.mkv/inside"},
                 "movie.subs (2).mkv", EmbedContainer::Matroska},
        PlanCase{"replace_is_the_video_itself", "show.webm", true, kEmbedTagSubs, {"show.subs.webm"}, "show.webm",
                 EmbedContainer::Webm},
        PlanCase{"trailing_slash_names_the_file", "sub/show.webm/", true, kEmbedTagSubs, {}, "sub/show.webm/",
                 EmbedContainer::Webm},
        PlanCase{"root_has_no_folder", "/", false, kEmbedTagSubs, {}, "", {}, "The video has no folder."},
        PlanCase{"double_root_has_no_folder", "//", true, kEmbedTagSubs, {}, "", {}, "The video has no folder."},
        PlanCase{"empty_path_has_no_folder", "", false, kEmbedTagSubs, {}, "", {}, "The video has no folder."},
        PlanCase{"dot_dot_has_no_name", "sub/..", false, kEmbedTagSubs, {}, "", {},
                 "The video's name cannot be read."},
        PlanCase{"invalid_utf8_stem_cannot_be_read", "caf\xE9.mkv", false, kEmbedTagSubs, {}, "", {},
                 "The video's name cannot be read."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanOutput, BareNameLiesInTheWorkingFolder) {
  // The search for a free name looks in the real working folder here, so a file already called
  // "quillora-plan-test-clip.subs.mkv" would turn the result into "(2)".
  auto plan = plan_embed_output("quillora-plan-test-clip.avi", false, kEmbedTagSubs);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // A relative video gives a relative output without "./" in front; the two forms are different
  // paths when compared.
  EXPECT_EQ(plan->output, fs::path("quillora-plan-test-clip.subs.mkv"));
  auto replace = plan_embed_output("quillora-plan-test-clip.mp4", true, kEmbedTagSubs);
  ASSERT_TRUE(replace.has_value()) << replace.error();
  EXPECT_EQ(replace->output, fs::path("quillora-plan-test-clip.mp4"));
}

// The folder of "/show.webm" is the root itself, which is accepted, whereas the path "/" alone is
// refused. Planning to replace only works out the path, so nothing is written there.
TEST(PlanOutput, NameInTheRootFolder) {
  auto plan = plan_embed_output("/show.webm", true, kEmbedTagSubs);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->output, fs::path("/show.webm"));
}

TEST(UniqueOutputPath, DanglingLinkIsFreeAndNumbersGoPastNine) {
  TempDir dir;
  // A check for existence follows the link to its missing target and finds nothing, so the link's
  // own name counts as free.
  fs::create_symlink(dir / "gone", dir / "a.mkv");
  EXPECT_EQ(unique_output_path(dir.path(), "a", "mkv"), dir / "a.mkv");
  write_file(dir / "b.mkv", "x");
  // Takes the numbers 2 to 10 beside the plain name, which makes 11 the first free one and takes
  // the search into two digits.
  for (int n = 2; n <= 10; ++n) write_file(dir / ("b (" + std::to_string(n) + ").mkv"), "x");
  EXPECT_EQ(unique_output_path(dir.path(), "b", "mkv"), dir / "b (11).mkv");
}

struct TempNameCase {
  const char* name;
  std::string path;
  bool accepted;
};

void PrintTo(const TempNameCase& c, std::ostream* os) { *os << c.name; }

class EmbeddingTempName : public ::testing::TestWithParam<TempNameCase> {};

TEST_P(EmbeddingTempName, HasTheShapeOfATemporaryOutput) {
  EXPECT_EQ(is_embedding_temp_name(GetParam().path), GetParam().accepted);
}

// Acceptance needs a file name that starts with a dot, holds ".embedding-" and ends in ".tmp".
// Only the last part of the path counts, so "/films/.movie.embedding-1/x.tmp" is judged as "x.tmp"
// and fails. A byte that is not UTF-8 does not spoil the match here, although the sweep leaves a
// journal entry whose text holds one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddingTempName,
    ::testing::Values(TempNameCase{"with_leading_dot", "/films/.movie.embedding-1700000000000.tmp", true},
                      TempNameCase{"with_counter", "/films/.movie.subs.embedding-1700000000000-3.tmp", true},
                      TempNameCase{"bare_name", ".movie.embedding-17.tmp", true},
                      TempNameCase{"without_leading_dot", "/films/movie.embedding-1700000000000.tmp", false},
                      TempNameCase{"ending_in_mkv", "/films/.movie.embedding-1700000000000.mkv", false},
                      TempNameCase{"dot_only_in_the_folder", "/films/.movie.embedding-1/x.tmp", false},
                      TempNameCase{"without_embedding", "/films/.movie.1700000000000.tmp", false},
                      TempNameCase{"program_file", "/usr/bin/true", false},
                      TempNameCase{"root", "/", false},
                      TempNameCase{"empty", "", false},
                      TempNameCase{"invalid_utf8_is_read_with_replacement", "/f/.m\xFF.embedding-1.tmp", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddingTempPath, BesideThePlannedOutputAndRecognised) {
  struct Case {
    fs::path planned;
    RunStamp stamp;
    fs::path expected;
  };
  // The stem of the planned file gets a dot in front and loses its extension. A second stamp
  // number of 0 is left out, while 2 is added as "-2". A stem that is not valid UTF-8 is replaced
  // by "video".
  const std::vector<Case> cases = {
      {"/films/movie.subs.mkv", {1700000000000, 0}, "/films/.movie.subs.embedding-1700000000000.tmp"},
      {"/films/movie.mp4", {1700000000000, 2}, "/films/.movie.embedding-1700000000000-2.tmp"},
      {"movie.subs.mkv", {5, 0}, ".movie.subs.embedding-5.tmp"},
      {"/films/caf\xE9.mkv", {0, 0}, "/films/.video.embedding-0.tmp"},
  };
  for (const Case& c : cases) {
    const fs::path temp = embedding_temp_path(c.planned, c.stamp);
    EXPECT_EQ(temp, c.expected);
    // Ties the two functions together: the sweep deletes only names that this check accepts, so a
    // temporary name it did not recognise would stay on the disk after a crash.
    EXPECT_TRUE(is_embedding_temp_name(temp)) << temp;
  }
}

TEST(RunStamps, RepeatedMillisecondGetsACounterAndAnEarlierClockKeepsCounting) {
  // Traced: 100 gives "100", its two repeats give "100-1" and "100-2", and 101 starts afresh. The
  // reading 99 lies before the last one, so the source stays at 101 and gives "101-1"; 102 starts
  // afresh again.
  std::vector<std::uint64_t> readings = {100, 100, 100, 101, 99, 102};
  std::size_t next = 0;
  // The source has to read the clock exactly once per stamp. A second reading would shift the
  // results and finally run past the end of the list.
  RunStampSource source([&] { return readings[next++]; });
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < readings.size(); ++i) texts.push_back(source.next().text());
  EXPECT_EQ(texts, (std::vector<std::string>{"100", "100-1", "100-2", "101", "101-1", "102"}));
}

TEST(RunStamps, ProcessWideStampsNeverRepeatAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  // Sized before the threads start and never resized, and each thread adds only to its own inner
  // list, so the lists need no lock.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i) seen[t].push_back(next_run_stamp().text());
    });
  }
  // The lists may be read only after every thread has ended.
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : seen) all.insert(list.begin(), list.end());
  // The set folds equal texts together, so a single repeated stamp makes the count fall below 4 ×
  // 500 = 2000.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
}

TEST(EmbedWorkFileName, StampIndexAndFormat) {
  // The index is written even when it is 0, unlike the counter in the stamp. A dash joins the
  // counter and an underscore the index, so "-1_2" is counter 1 and index 2.
  EXPECT_EQ(embed_work_file_name({1700000000000, 0}, 0, "srt"), "embed_1700000000000_0.srt");
  EXPECT_EQ(embed_work_file_name({1700000000000, 1}, 2, "ass"), "embed_1700000000000-1_2.ass");
}

}  // namespace
}  // namespace quillora
