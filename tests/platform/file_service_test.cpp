/*
 * Calls the host:fs services by name with JSON arguments and checks both their answers and what is
 * then on disk. Each test gets two fresh temporary folders, of which only one is handed to
 * PathAccess, so the other shows whether a call can reach beyond its scope. A full round of calls
 * comes first, then a table of failures with their sentences, and last the cases a path's text
 * does not reveal: symbolic links and a named pipe.
 */
#include "platform/file_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class FileService : public ::testing::Test {
 protected:
  FileService() : access_({scope_.path()}) {}

  Result<Json> run(std::string_view name, Json args) { return run_file_service(name, args, access_); }
  // Takes relative paths only: joining an absolute one would discard the scope folder and return
  // that path as it is.
  std::string at(std::string_view rel) const { return (scope_.path() / rel).string(); }

  TempDir scope_;
  TempDir outside_;
  // Has to stay below scope_: members are built in the order of declaration, and the constructor
  // reads the folder's path for this one.
  PathAccess access_;
};

TEST_F(FileService, WritesReadsListsRenamesAndRemoves) {
  ASSERT_TRUE(run("host:fs.mkdir", {{"path", at("a/b/c")}, {"recursive", true}}));
  ASSERT_TRUE(run("host:fs.mkdir", {{"path", at("a/b/c")}, {"recursive", true}})) << "an existing folder is fine";
  ASSERT_TRUE(run("host:fs.writeText", {{"path", at("a/note.txt")}, {"contents", "h\u00e9llo\n"}}));
  ASSERT_TRUE(run("host:fs.writeBytes", {{"path", at("a/b/raw.bin")}, {"base64", "AP8BgAo="}}));

  EXPECT_EQ(run("host:fs.readText", {{"path", at("a/note.txt")}}), Json("h\u00e9llo\n"));
  EXPECT_EQ(run("host:fs.readBytes", {{"path", at("a/b/raw.bin")}}), Json("AP8BgAo="));
  // The explicit length is needed because the first byte is zero; without it the expected string
  // would be empty.
  EXPECT_EQ(testing::read_file(at("a/b/raw.bin")), std::string("\x00\xff\x01\x80\x0a", 5));
  EXPECT_EQ(run("host:fs.exists", {{"path", at("a/note.txt")}}), Json(true));
  EXPECT_EQ(run("host:fs.exists", {{"path", at("a/none.txt")}}), Json(false));
  // The array comparison depends on order, so "b" has to come before "note.txt". The listing is
  // one level deep: raw.bin and c, both inside b, do not appear.
  EXPECT_EQ(run("host:fs.readDir", {{"path", at("a")}}),
            Json::parse(R"([{"name":"b","isDirectory":true,"isFile":false},
                            {"name":"note.txt","isDirectory":false,"isFile":true}])"));

  // The page's atomic save: write "<path>.tmp", rename it over the path.
  ASSERT_TRUE(run("host:fs.writeText", {{"path", at("a/note.txt.tmp")}, {"contents", "new"}}));
  // The target exists already and must be replaced, not reported as an error.
  ASSERT_TRUE(run("host:fs.rename", {{"from", at("a/note.txt.tmp")}, {"to", at("a/note.txt")}}));
  EXPECT_EQ(testing::read_file(at("a/note.txt")), "new");
  EXPECT_FALSE(fs::exists(at("a/note.txt.tmp")));

  // Without "recursive" a folder that still has entries is refused, and its contents stay, as the
  // next removal of note.txt relies on. The 39 is Linux's number for this error.
  auto not_empty = run("host:fs.remove", {{"path", at("a")}});
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error(), "Directory not empty (os error 39)");
  ASSERT_TRUE(run("host:fs.remove", {{"path", at("a/note.txt")}}));
  ASSERT_TRUE(run("host:fs.remove", {{"path", at("a")}, {"recursive", true}}));
  EXPECT_FALSE(fs::exists(at("a")));
}

// Without truncation only the first five characters would change and the file would read "shorth
// longer older text".
TEST_F(FileService, WritingTruncatesAnOlderLongerFile) {
  testing::write_file(at("f.txt"), "a much longer older text");
  ASSERT_TRUE(run("host:fs.writeText", {{"path", at("f.txt")}, {"contents", "short"}}));
  EXPECT_EQ(testing::read_file(at("f.txt")), "short");
}

struct FailureCase {
  const char* name;
  const char* service;
  Json args;  // "$S" is replaced by the scope folder, "$O" by a folder outside it
  // Only a part of the error has to match, so a row can leave out wording around it such as the
  // path.
  const char* message;
};

// Works on a copy and only at the start of a value: with /tmp/s as scope, "$S/dir" becomes
// /tmp/s/dir and a bare "$S" the folder itself. Values that are not text, such as the path 5, pass
// through so that the service's own check meets them.
Json place(const Json& args, const std::string& scope, const std::string& outside) {
  Json out = args;
  for (auto& [key, value] : out.items()) {
    if (!value.is_string()) continue;
    std::string text = value.get<std::string>();
    if (text.starts_with("$S")) value = scope + text.substr(2);
    if (text.starts_with("$O")) value = outside + text.substr(2);
  }
  return out;
}

// Takes its folders and helpers from FileService and adds just the parameter. Each row gets a new
// fixture, so a call that changed files cannot affect the next row.
class FileServiceFailure : public FileService, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileServiceFailure, AnswersTheSentence) {
  testing::write_file(at("file.txt"), "x");
  testing::write_file(outside_ / "secret.txt", "s");
  fs::create_directory(at("dir"));
  const FailureCase& c = GetParam();
  auto answer = run(c.service, place(c.args, scope_.path().string(), outside_.path().string()));
  // The message is built only when the assertion fails, which is when the answer does hold a value
  // to print.
  ASSERT_FALSE(answer) << json_text(*answer);
  EXPECT_NE(answer.error().find(c.message), std::string::npos) << answer.error();
  EXPECT_EQ(testing::read_file(outside_ / "secret.txt"), "s") << "nothing outside the scope changes";
}

// The numbers in the messages are Linux errno values. A recursive mkdir accepts an existing folder
// but not a file of that name. A rename needs both ends inside the scope, so a good "from" does
// not help a "to" outside. "$S/../" begins with the scope's path yet names its parent, and the
// scope folder itself is inside but still may not be removed.
INSTANTIATE_TEST_SUITE_P(
    Calls, FileServiceFailure,
    ::testing::Values(
        FailureCase{"read_missing", "host:fs.readText", {{"path", "$S/none.txt"}}, "No such file or directory (os error 2)"},
        FailureCase{"read_a_folder", "host:fs.readText", {{"path", "$S/dir"}}, "Is a directory (os error 21)"},
        FailureCase{"write_into_missing_folder", "host:fs.writeText", {{"path", "$S/no/f.txt"}, {"contents", "x"}},
                    "No such file or directory (os error 2)"},
        FailureCase{"mkdir_existing_not_recursive", "host:fs.mkdir", {{"path", "$S/dir"}, {"recursive", false}},
                    "File exists (os error 17)"},
        FailureCase{"mkdir_over_a_file", "host:fs.mkdir", {{"path", "$S/file.txt"}, {"recursive", true}},
                    "File exists (os error 17)"},
        FailureCase{"rename_missing", "host:fs.rename", {{"from", "$S/none"}, {"to", "$S/other"}},
                    "No such file or directory (os error 2)"},
        FailureCase{"remove_missing", "host:fs.remove", {{"path", "$S/none"}}, "No such file or directory (os error 2)"},
        FailureCase{"read_outside", "host:fs.readText", {{"path", "$O/secret.txt"}}, "outside the folders"},
        FailureCase{"read_etc_passwd", "host:fs.readText", {{"path", "/etc/passwd"}}, "outside the folders"},
        FailureCase{"write_outside", "host:fs.writeText", {{"path", "$O/secret.txt"}, {"contents", "y"}},
                    "outside the folders"},
        FailureCase{"rename_out_of_scope", "host:fs.rename", {{"from", "$S/file.txt"}, {"to", "$O/secret.txt"}},
                    "outside the folders"},
        FailureCase{"remove_outside_by_dot_dot", "host:fs.remove", {{"path", "$S/../"}, {"recursive", true}},
                    "outside the folders"},
        FailureCase{"remove_the_scope_itself", "host:fs.remove", {{"path", "$S"}, {"recursive", true}},
                    "cannot be removed"},
        FailureCase{"bad_base64", "host:fs.writeBytes", {{"path", "$S/b.bin"}, {"base64", "**"}}, "not valid base64"},
        FailureCase{"path_not_text", "host:fs.readText", {{"path", 5}}, "The argument path must be text."},
        FailureCase{"unknown_service", "host:fs.chmod", {{"path", "$S/file.txt"}}, "not available in this build"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each path here looks as if it lay in the scope, so a check of its text alone would let it pass;
// where the link leads has to count. Even removing the link is refused, unlike a link whose target
// is in the scope.
TEST_F(FileService, ASymlinkInsideTheScopeCannotReachOutside) {
  testing::write_file(outside_ / "secret.txt", "s");
  fs::create_directory_symlink(outside_.path(), at("escape"));
  EXPECT_FALSE(run("host:fs.readText", {{"path", at("escape/secret.txt")}}));
  EXPECT_FALSE(run("host:fs.writeText", {{"path", at("escape/new.txt")}, {"contents", "x"}}));
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_FALSE(run("host:fs.remove", {{"path", at("escape")}, {"recursive", true}}));
  EXPECT_TRUE(fs::exists(outside_ / "secret.txt"));
}

// Removing or renaming a link acts on the link; what it leads to stays as it was.
TEST_F(FileService, RemovingOrRenamingALinkLeavesItsTargetAlone) {
  testing::write_file(scope_ / "data/keep.txt", "k");
  fs::create_symlink(at("data/keep.txt"), at("file-link"));
  fs::create_directory_symlink(at("data"), at("folder-link"));

  ASSERT_TRUE(run("host:fs.rename", {{"from", at("file-link")}, {"to", at("moved-link")}}));
  // Shows that the link itself moved, and not a copy of the file it leads to.
  EXPECT_TRUE(fs::is_symlink(at("moved-link")));
  EXPECT_EQ(testing::read_file(at("data/keep.txt")), "k");

  ASSERT_TRUE(run("host:fs.remove", {{"path", at("moved-link")}}));
  // symlink_status looks at the link without following it, so a link left behind would be noticed
  // even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("moved-link"))));
  // "recursive" must not descend through the link, or keep.txt would be deleted by way of it.
  ASSERT_TRUE(run("host:fs.remove", {{"path", at("folder-link")}, {"recursive", true}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("folder-link"))));
  EXPECT_EQ(testing::read_file(at("data/keep.txt")), "k") << "the linked folder and its file are kept";
}

// A named pipe with nobody at its other end: opening it must not wait for a peer, or the
// call would never be answered and its thread never end.
TEST_F(FileService, ANamedPipeIsAnsweredAtOnceWithoutWaitingForAPeer) {
  using namespace std::chrono_literals;
  const std::string pipe = at("pipe.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const char* service : {"host:fs.readText", "host:fs.readBytes", "host:fs.writeText"}) {
    // Runs on a thread of its own so that the wait can be timed. The lambda refers to the loop's
    // variables, which is fine because get() below finishes the call within the same turn. All
    // three services share one argument list.
    auto answer = std::async(std::launch::async, [&] { return run(service, {{"path", pipe}, {"contents", "x"}}); });
    bool in_time = answer.wait_for(2s) == std::future_status::ready;
    // A blocked call has to be freed first, since the future's destructor would otherwise wait for
    // it forever. A writer waits for a reader and the other way round, so the peer opens the
    // opposite end, with O_NONBLOCK to keep this open from waiting too.
    if (!in_time) {
      // Release the waiting open (a peer that comes and goes) so the test can end.
      int peer = ::open(pipe.c_str(), (std::string_view(service) == "host:fs.writeText" ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
      if (peer >= 0) ::close(peer);
      answer.wait();
    }
    EXPECT_TRUE(in_time) << service << " waited for the other end of the pipe";
    // Being quick is not enough: a pipe must be answered with a failure, for reading as well as
    // for writing.
    EXPECT_FALSE(answer.get()) << service;
  }
}

}  // namespace
}  // namespace quillora
