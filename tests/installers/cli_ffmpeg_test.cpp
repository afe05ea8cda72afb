// The FFmpeg install end to end: quillora-cli over the real dispatcher, every endpoint on
// the loopback server, an archive built from Debian's ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "core/process.h"
#include "ffmpeg_archive.h"
#include "testsupport/fixture_server.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// The tests route this path on the loopback server and one of them counts the requests made for
// it. Its last part is also the name written into the checksum lists, so the two have to change
// together.
const std::string kArchivePath = "/ffmpeg-builds-latest/ffmpeg-master-latest-linux64-gpl.tar.xz";
const std::string kChecksumsPath = "/ffmpeg-builds-latest/checksums.sha256";

// GoogleTest builds a new fixture for each test, so no test sees another's application folder or
// routes. The helpers only shorten the calls; what a test expects is decided by the routes it sets
// before the first run.
class CliFfmpegInstall : public ::testing::Test {
 protected:
  // Sends a single command with id 1, the id that answer() looks up. Each call is a CLI run of its
  // own on the same folder_, so a later call sees on disk what an earlier one installed.
  std::vector<Json> run(const std::string& command) { return run_cli_lines(cli_call(1, command), folder_.cli_options(&server_)); }
  static Json answer(const std::vector<Json>& lines) { return cli_answer(lines, 1); }
  static std::vector<Json> progress(const std::vector<Json>& lines) { return cli_progress(lines); }
  // Both the finished install and the "nothing installed" checks look here; a failed install must
  // not leave even the folder behind.
  fs::path install_dir() const { return folder_.data_path("binaries/ffmpeg"); }

  TempAppFolder folder_;
  TempDir work_;
  FixtureServer server_;
};

std::string first_line_version(const std::string& program) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = {"-version"};
  spec.capture_stdout = true;
  auto result = run_process(spec);
  std::string line = result.stdout_text.substr(0, result.stdout_text.find('\n'));
  // "ffmpeg version {version} Copyright ..."
  std::size_t start = line.find(' ', line.find(' ') + 1) + 1;
  return line.substr(start, line.find(' ', start) - start);
}

TEST_F(CliFfmpegInstall, InstallsTheArchiveWithProgressAndTheStatusShowsItsVersion) {
  // The archive is built for real so that its digest can go into the served checksum list; the
  // install passes only if the two agree.
  BuiltArchive archive = build_ffmpeg_archive(work_.path());
  server_.route(kChecksumsPath,
                FixtureResponse{.body = checksum_list("ffmpeg-master-latest-linux64-gpl.tar.xz", archive.sha256)});
  // Slow enough that byte progress is reported on the way.
  server_.route(kArchivePath, FixtureResponse{.body = archive.bytes,
                                              .piece_size = archive.bytes.size() / 8 + 1,
                                              .piece_delay = std::chrono::milliseconds(120)});

  // With size / 8 + 1 bytes to a piece the body goes out in at most eight pieces, and the + 1
  // keeps a piece from being empty. The delay between them leaves time for progress events before
  // the download ends.
  auto lines = run("download_ffmpeg");

  EXPECT_EQ(answer(lines), Json::parse(R"({"id":1,"ok":"FFmpeg and FFprobe installed successfully"})"));
  auto events = progress(lines);
  // Four is the least a good install can send: connecting, one byte report, extracting and
  // completed. The assertion also keeps the front, back and size() - 2 lookups below inside the
  // vector.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front()["message"], "Connecting to download ffmpeg...");
  std::int64_t last = -1;
  std::size_t byte_reports = 0;
  for (const Json& event : events) {
    EXPECT_EQ(event["dependency"], "ffmpeg");
    std::int64_t percentage = event["percentage"];
    // Only events that carry a byte count are compared, so the percentages of the other stages do
    // not enter the rule that the download never goes backwards.
    if (event["status"] == "downloading" && event.contains("downloaded")) {
      ++byte_reports;
      EXPECT_GE(percentage, last);
      EXPECT_TRUE(event["message"].get<std::string>().starts_with("Downloading ffmpeg... ")) << event;
      last = percentage;
    }
  }
  EXPECT_GE(byte_reports, 1u);
  // Extraction has to be the last thing reported before completion, hence the second event from
  // the end.
  EXPECT_EQ(events[events.size() - 2]["status"], "extracting");
  EXPECT_EQ(events.back(), Json::parse(R"({"dependency":"ffmpeg","status":"completed","percentage":100})"));

  // The status comes from a new process, so it can only know of the install through what the first
  // run left on disk.
  auto status = run("check_all_dependencies_detailed");
  Json detailed = answer(status)["ok"];
  std::string version = first_line_version("/usr/bin/ffmpeg");
  // An empty expected version would let an equally empty answer pass the comparison below.
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(detailed["ffmpeg"]["installed"], true) << detailed;
  EXPECT_EQ(detailed["ffmpeg"]["version"], version) << detailed;
  EXPECT_EQ(detailed["ffmpeg"]["path"], (install_dir() / "ffmpeg").string());
  EXPECT_EQ(detailed["ffprobe"]["installed"], true);
  EXPECT_EQ(detailed["ffprobe"]["version"], first_line_version("/usr/bin/ffprobe"));
}

TEST_F(CliFfmpegInstall, NotFoundEverywhereGivesTheAllSourcesSentence) {
  // Nothing is routed: every path answers 404, the checksum list included.
  auto lines = run("download_ffmpeg");
  // The message is checked in parts: the opening with the source's host, then the server's answer
  // anywhere after it.
  Json reply = answer(lines);
  ASSERT_TRUE(reply.contains("err")) << reply;
  EXPECT_TRUE(reply["err"].get<std::string>().starts_with("Could not download ffmpeg from any source:\n127.0.0.1: "))
      << reply;
  EXPECT_NE(reply["err"].get<std::string>().find("server returned 404 Not Found"), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(install_dir()));
  auto events = progress(lines);
  // The connecting event is the only one: with nothing downloaded there is no byte report,
  // extraction or completion to announce.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"], "Connecting to download ffmpeg...");
}

TEST_F(CliFfmpegInstall, ArchiveNotFoundBesideItsChecksumsIsThe404Sentence) {
  // The checksum list is served so that the install gets as far as asking for the archive. The
  // made-up digest is never compared, because no archive arrives.
  server_.route(kChecksumsPath,
                FixtureResponse{.body = checksum_list("ffmpeg-master-latest-linux64-gpl.tar.xz", std::string(64, 'a'))});
  auto lines = run("download_ffmpeg");
  EXPECT_EQ(answer(lines)["err"],
            "Could not download ffmpeg from any source:\n127.0.0.1: Download failed: server returned 404 Not Found. "
            "The file may not exist at the release URL.");
  std::size_t archive_requests = 0;
  // The comparison yields 0 or 1, so the sum counts the requests for the archive alone and leaves
  // out the one for the checksum list.
  for (const auto& request : server_.requests()) archive_requests += request.path == kArchivePath;
  // The archive is asked for five times before the install gives up, even though each answer is a
  // 404.
  EXPECT_EQ(archive_requests, 5u);
}

TEST_F(CliFfmpegInstall, DigestMismatchLeavesNothingInstalled) {
  // The archive itself is good; only the listed digest is wrong, so the refusal can come from
  // nothing but the comparison.
  BuiltArchive archive = build_ffmpeg_archive(work_.path());
  server_.route(kChecksumsPath, FixtureResponse{.body = checksum_list("ffmpeg-master-latest-linux64-gpl.tar.xz",
                                                                      std::string(64, 'b'))});
  server_.route(kArchivePath, FixtureResponse{.body = archive.bytes});

  auto lines = run("download_ffmpeg");

  // The default covers an answer without "err": the text is then empty and the check below fails
  // with a message.
  std::string error = answer(lines).value("err", "");
  EXPECT_TRUE(error.starts_with("Could not download ffmpeg from any source:\n127.0.0.1: Downloaded file does not "
                                "match the expected checksum."))
      << error;
  EXPECT_FALSE(fs::exists(install_dir()));
  // The sibling "ffmpeg.new" must be gone too, not just the final folder.
  EXPECT_FALSE(fs::exists(install_dir().parent_path() / "ffmpeg.new"));
  // An "extracting" event here would mean the archive was unpacked before its digest had been
  // checked.
  for (const Json& event : progress(lines)) EXPECT_NE(event["status"], "extracting");
}

}  // namespace
}  // namespace quillora::testing
