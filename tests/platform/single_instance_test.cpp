/*
 * Checks how a second start of the program hands its arguments to the one already running. A
 * launch is encoded as one line of JSON, sent by forward_launch to a socket in a private folder,
 * and collected by the InstanceGuard that holds the lock on that folder. Sending and accepting can
 * run one after the other on a single thread, because connections wait in the socket's queue until
 * accept_pending takes them. Other tests cover refused messages, peers that are silent or stuck,
 * sockets left behind, and the permissions of the folder.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// --- the wire form ---------------------------------------------------------------------

TEST(LaunchMessage, RoundTripsArgumentsAndFolder) {
  // The empty last argument must survive as an element of its own, and the space must not split
  // "clip one.mp4" in two.
  ForwardedLaunch launch{{"/usr/bin/quillora", "--transcribe", "clip one.mp4", "d\u00e9j\u00e0.mkv", ""},
                         "/home/me/Videos"};
  std::string line = encode_launch(launch);
  ASSERT_EQ(line.back(), '\n');
  // The first newline found is also the last character, so there is no other.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
  // Decoded here without the closing newline; the next test passes the line with it, and both
  // forms must be readable.
  auto decoded = decode_launch(line.substr(0, line.size() - 1));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, launch);
}

TEST(LaunchMessage, NewlinesInsidePathsStayInsideTheLine) {
  // Linux allows newlines in file names. JSON writes them as an escape, so the real newline stays
  // free to mark the end of the message.
  ForwardedLaunch launch{{"quillora", "a\nb.mp4"}, "/tmp/x\ny"};
  std::string line = encode_launch(launch);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(*decode_launch(line), launch);
}

// File names are plain bytes on Linux and need not be UTF-8, while JSON text must be. The bytes ff
// and fe each become the replacement character, EF BF BD; c3 opens a two-byte character that never
// ends and becomes one as well.
TEST(LaunchMessage, InvalidUtf8IsReplacedNotFatal) {
  ForwardedLaunch launch{{"quillora", std::string("bad\xff\xfe.mp4")}, std::string("/tmp/\xc3")};
  auto decoded = decode_launch(encode_launch(launch));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->args[1], "bad\xEF\xBF\xBD\xEF\xBF\xBD.mp4");
  EXPECT_EQ(decoded->cwd, "/tmp/\xEF\xBF\xBD");
}

struct BadMessage {
  const char* name;
  const char* text;
};

class MalformedLaunch : public ::testing::TestWithParam<BadMessage> {};

TEST_P(MalformedLaunch, IsRefused) { EXPECT_FALSE(decode_launch(GetParam().text)); }

// Both fields are required and checked by type, down to each argument: one number in the list
// refuses the whole message, so no launch arrives with a part missing.
INSTANTIATE_TEST_SUITE_P(
    Messages, MalformedLaunch,
    ::testing::Values(BadMessage{"NotJson", "open clip.mp4"},
                      BadMessage{"NotAnObject", "[\"quillora\"]"},
                      BadMessage{"NoArgs", "{\"cwd\":\"/\"}"},
                      BadMessage{"ArgsNotAList", "{\"args\":\"quillora\",\"cwd\":\"/\"}"},
                      BadMessage{"ArgumentNotText", "{\"args\":[\"quillora\",3],\"cwd\":\"/\"}"},
                      BadMessage{"NoCwd", "{\"args\":[\"quillora\"]}"},
                      BadMessage{"CwdNotText", "{\"args\":[],\"cwd\":null}"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- lock and socket -------------------------------------------------------------------

std::vector<ForwardedLaunch> accept_all(const InstanceGuard& guard, uid_t allowed) {
  // The callback writes into this local list by reference, so accept_pending has to deliver
  // everything before it returns.
  std::vector<ForwardedLaunch> got;
  guard.accept_pending(allowed, [&](ForwardedLaunch launch) { got.push_back(std::move(launch)); });
  return got;
}

// acquire has three outcomes: an error, success with a guard, and success without one when another
// instance holds the lock. The inner value must therefore be checked as well as the outer one.
TEST(InstanceGuard, SecondAcquireFindsTheFirst) {
  TempDir dir;
  auto first = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  auto second = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value());
}

TEST(InstanceGuard, LaterLaunchesArriveInOrder) {
  TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(guard && guard->has_value());
  ForwardedLaunch one{{"quillora", "a.mp4"}, "/one"};
  ForwardedLaunch two{{"quillora", "--extract", "b.mkv"}, "/two"};
  // Succeeds although nobody has accepted yet: the connection and its message wait in the socket
  // until the guard looks.
  ASSERT_TRUE(forward_launch(dir.path(), one, 500ms));
  ASSERT_TRUE(forward_launch(dir.path(), two, 500ms));
  EXPECT_EQ(accept_all(**guard, ::getuid()), (std::vector<ForwardedLaunch>{one, two}));
  EXPECT_TRUE(accept_all(**guard, ::getuid()).empty()) << "nothing is delivered twice";
}

TEST(InstanceGuard, PeerOfAnotherUserIsRefused) {
  TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(guard && guard->has_value());
  // The sender is not told of the refusal; its message is already sent before the guard looks at
  // who sent it.
  ASSERT_TRUE(forward_launch(dir.path(), ForwardedLaunch{{"quillora", "x.mp4"}, "/"}, 500ms));
  // The peer is this process's user; a guard that allows only another uid refuses it.
  EXPECT_TRUE(accept_all(**guard, ::getuid() + 1).empty());
}

TEST(InstanceGuard, SilentPeerDoesNotBlockTheNextLaunch) {
  TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(guard && guard->has_value());
  // This client connects ahead of the real launch and never writes, so the guard meets it first
  // and must not wait on it for long.
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir.path() / "instance.sock").string();
  // sun_path is a small fixed array, so the folder's path has to be short; snprintf keeps within
  // it and adds the final zero.
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ForwardedLaunch launch{{"quillora", "late.mp4"}, "/"};
  ASSERT_TRUE(forward_launch(dir.path(), launch, 500ms));
  auto started = std::chrono::steady_clock::now();
  auto got = accept_all(**guard, ::getuid());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(got, std::vector<ForwardedLaunch>{launch});
  ::close(silent);
}

TEST(InstanceGuard, LockIsFreeAgainWhenTheFirstEnds) {
  TempDir dir;
  {
    // The guard lives only in this block, and its destruction is what must free the lock.
    auto first = InstanceGuard::acquire(dir.path());
    ASSERT_TRUE(first && first->has_value());
  }
  auto again = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->has_value());
}

TEST(InstanceGuard, StaleSocketOfACrashedInstanceIsReplaced) {
  TempDir dir;
  // A crashed instance leaves its socket file but not its lock.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir.path() / "instance.sock").string();
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  // bind creates the socket file, and closing the descriptor does not remove it. A later bind to
  // the same path fails while the file is there, so acquire has to clear it away first.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);
  auto guard = InstanceGuard::acquire(dir.path());
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_TRUE(guard->has_value());
  ForwardedLaunch launch{{"quillora", "a.mp4"}, "/"};
  // Holding the lock is not enough: the launch must also reach the new socket under the old name.
  ASSERT_TRUE(forward_launch(dir.path(), launch, 500ms));
  EXPECT_EQ(accept_all(**guard, ::getuid()), std::vector<ForwardedLaunch>{launch});
}

TEST(ForwardLaunch, FailsWhenNoInstanceListens) {
  TempDir dir;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(forward_launch(dir.path(), ForwardedLaunch{{"quillora"}, "/"}, 100ms));
  // Well above the 100 ms time-out, to leave room for a slow machine, yet short enough to catch an
  // endless wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// An instance whose loop is stuck takes no connections and reads nothing: the later
// launch still gives up within its time-out.
class StuckInstance {
 public:
  StuckInstance(const std::filesystem::path& dir, bool queue_full) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dir / "instance.sock").string();
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd_, 0);
    // Fill the queue of connections waiting to be taken.
    for (int i = 0; queue_full && i < 64; ++i) {
      // Non-blocking, so that connecting to a full queue fails at once and ends the loop; a
      // blocking socket would hang here. The limit of 64 only keeps the loop finite.
      int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(client);
        break;
      }
      // Kept open like real launches that are still waiting, and closed by the destructor.
      waiting_.push_back(client);
    }
  }
  ~StuckInstance() {
    unstick();
    for (int client : waiting_) ::close(client);
  }
  // Closing the listener sets free a launch blocked on it.
  void unstick() {
    if (fd_ >= 0) ::close(fd_);
    // The test calls this before the destructor does. Without the mark, the second call could
    // close a descriptor number that something else has taken since.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::vector<int> waiting_;
};

struct StuckCase {
  const char* name;
  bool queue_full;
  std::size_t argument_bytes;
};

class ForwardLaunchToAStuckInstance : public ::testing::TestWithParam<StuckCase> {};

// The time-out bounds the waiting; making the message (megabytes of JSON for the large case)
// is CPU work before it, whose time depends on the build (several times longer under the
// sanitizers) and on the machine's load. It is measured here and allowed on top.
TEST_P(ForwardLaunchToAStuckInstance, GivesUpWithinItsTimeOut) {
  TempDir dir;
  StuckInstance stuck(dir.path(), GetParam().queue_full);
  ForwardedLaunch launch{{"quillora", std::string(GetParam().argument_bytes, 'a')}, "/"};
  auto encode_started = std::chrono::steady_clock::now();
  (void)encode_launch(launch);
  auto encoding = std::chrono::steady_clock::now() - encode_started;
  // The time-out of 200 ms, three times the measured encoding and 800 ms of slack: with 100 ms of
  // encoding that is 1.3 s.
  const auto allowed = 200ms + 3 * encoding + 800ms;
  // Shared with the thread, so the promise lives until both sides are done with it.
  auto result = std::make_shared<std::promise<bool>>();
  auto answered = result->get_future();
  auto started = std::chrono::steady_clock::now();
  std::thread sender([&dir, launch, result] { result->set_value(bool(forward_launch(dir.path(), launch, 200ms))); });
  // Waits a second beyond the limit, so that a launch that is merely late is reported as too slow
  // further down and not as hanging.
  bool in_time = answered.wait_for(allowed + 1s) == std::future_status::ready;
  // Must come before join: if the sender is still blocked on the listener, closing it is what lets
  // the thread end.
  stuck.unstick();
  sender.join();
  // Asserted only after join, since leaving the function with a joinable thread would terminate
  // the whole program.
  ASSERT_TRUE(in_time) << "the launch waited past its time-out";
  EXPECT_LT(std::chrono::steady_clock::now() - started, allowed);
  EXPECT_FALSE(answered.get()) << "nothing reached the instance";
}

// The first case already fails to connect, so a short message will do. The second connects, but
// its argument of 8 << 20 = 8388608 bytes does not fit into the socket's buffer and the sending
// stalls.
INSTANTIATE_TEST_SUITE_P(Stuck, ForwardLaunchToAStuckInstance,
                         ::testing::Values(StuckCase{"NoRoomForAConnection", true, 10},
                                           StuckCase{"MessageLargerThanTheSocketTakes", false, 8 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the private folder ----------------------------------------------------------------

class RuntimeDir : public ::testing::Test {
 protected:
  // Points the runtime folder at a temporary one, so the tests never touch that of the user's
  // session.
  void SetUp() override { env_.set("XDG_RUNTIME_DIR", runtime_.path().string()); }
  TempDir runtime_;
  ScopedEnv env_;
};

TEST_F(RuntimeDir, FolderIsCreatedPrivate) {
  auto dir = prepare_instance_dir("nl.ferrow.QuilloraApp");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, runtime_.path() / "nl.ferrow.QuilloraApp");
  struct stat info{};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: everything for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDir, FolderOpenToOthersIsRefused) {
  std::filesystem::path open_dir = runtime_.path() / "nl.ferrow.QuilloraApp";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0777), 0);
  // mkdir applies the umask, which commonly turns 0777 into 0755; chmod sets the full mode
  // whatever the umask is.
  ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
  EXPECT_FALSE(prepare_instance_dir("nl.ferrow.QuilloraApp"));
}

TEST_F(RuntimeDir, SymbolicLinkIsRefused) {
  TempDir elsewhere;
  // The target is private in itself, so the link is the only ground left for refusing it.
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(elsewhere.path(), runtime_.path() / "nl.ferrow.QuilloraApp");
  EXPECT_FALSE(prepare_instance_dir("nl.ferrow.QuilloraApp"));
}

}  // namespace
}  // namespace quillora
