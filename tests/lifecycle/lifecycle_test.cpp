/*
 * Checks how the program starts, takes files to open and shuts down, with a recording host in
 * place of a real window. Command-line words are parsed into requests, queued in AppState and
 * announced by an event, and taking them empties the queue. A close request is first refused and
 * put to the page. It then goes through either when the page confirms or when a watchdog gets no
 * acknowledgement, and both paths set quit_allowed in the same state. The last tests cover the
 * shutdown hook and the help menu.
 */
#include "lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "testsupport/recording_host.h"
#include "testsupport/wait.h"

namespace quillora {
namespace {

using testing::RecordingHost;
using ::testing::ElementsAre;

// The name is also used as the test's name, so it may hold only letters, digits and underscores.
struct ParseCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<OpenRequest> expected;
};

class ParseOpenRequests : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOpenRequests, GroupsPathsBySwitch) {
  EXPECT_EQ(parse_open_requests(GetParam().words), GetParam().expected);
}

const auto kOpen = OpenAction::Open;
const auto kTranscribe = OpenAction::Transcribe;
const auto kExtract = OpenAction::Extract;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOpenRequests,
    ::testing::Values(
        ParseCase{"no_arguments", {"quillora"}, {}},
        ParseCase{"nothing_at_all", {}, {}},
        ParseCase{"paths_alone", {"quillora", "a.mp4", "b.mkv"}, {{kOpen, {"a.mp4", "b.mkv"}}}},
        ParseCase{"two_switches",
                  {"quillora", "--transcribe", "a.mp4", "--extract", "b.mkv", "c.mkv"},
                  {{kTranscribe, {"a.mp4"}}, {kExtract, {"b.mkv", "c.mkv"}}}},
        ParseCase{"unknown_switches_ignored",
                  {"quillora", "a.mp4", "--transcribe", "--verbose", "b.mp4", "--transcribe", "c.mp4"},
                  {{kOpen, {"a.mp4"}}, {kTranscribe, {"b.mp4", "c.mp4"}}}},
        ParseCase{"lone_switch_yields_nothing", {"quillora", "--transcribe"}, {}},
        ParseCase{"switches_are_case_sensitive", {"quillora", "--Transcribe", "a.mp4"}, {{kOpen, {"a.mp4"}}}},
        ParseCase{"empty_word_ignored", {"quillora", "", "a.mp4"}, {{kOpen, {"a.mp4"}}}},
        ParseCase{"back_to_an_earlier_action_starts_a_new_request",
                  {"quillora", "--extract", "a.mkv", "--transcribe", "b.mp4", "--extract", "c.mkv"},
                  {{kExtract, {"a.mkv"}}, {kTranscribe, {"b.mp4"}}, {kExtract, {"c.mkv"}}}},
        ParseCase{"relative_path_kept_unchanged", {"quillora", "clip.mp4"}, {{kOpen, {"clip.mp4"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names keep the order in which they were emitted, which the ElementsAre checks rely on.
std::vector<std::string> event_names(const RecordingHost& host) {
  std::vector<std::string> names;
  for (const auto& record : host.events()) names.push_back(record.event);
  return names;
}

TEST(OpenRequests, EachQueuedRequestIsLoggedAnnouncedAndTakenOnce) {
  RecordingHost host;
  AppState state;
  ::testing::internal::CaptureStderr();
  on_second_instance(host, state, {"quillora", "--transcribe", "a.mp4", "--extract", "b.mkv", "c.mkv"}, "/elsewhere");
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(log, "[open] Transcribe: 1 file(s)\n[open] Extract: 2 file(s)\n");
  // One event per request, not per file: three paths in two requests give two events.
  EXPECT_THAT(event_names(host), ElementsAre("open-requests-pending", "open-requests-pending"));

  auto taken = take_open_requests(state);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(json_text(open_request_json(taken[1])), R"({"action":"extract","paths":["b.mkv","c.mkv"]})");
  // Taking hands the requests over, so a second call must not open the same files again.
  EXPECT_TRUE(take_open_requests(state).empty());
}

TEST(OpenRequests, StartWithoutFilesQueuesNothingAndSendsNoEvent) {
  RecordingHost host;
  AppState state;
  // The program name alone is no request, so the page is not told to fetch an empty queue.
  setup_app(host, state, {"quillora"}, StartupHooks{});
  EXPECT_TRUE(event_names(host).empty());
  EXPECT_TRUE(take_open_requests(state).empty());
}

// A watchdog clock the test releases by hand.
struct ManualClock {
  std::promise<void> go;
  // Built from the promise above, so it must stay declared after it. A shared future can be copied
  // and waited on more than once.
  std::shared_future<void> ready = go.get_future().share();
  std::promise<void> done;
  QuitOptions options() {
    QuitOptions o;
    // The lambda ignores the requested time and blocks until the test releases it. It holds its
    // own copy of the future, so it does not refer back to this struct.
    o.sleep = [ready = ready](std::chrono::milliseconds) { ready.wait(); };
    return o;
  }
};

std::size_t close_count(const RecordingHost& host) {
  std::size_t n = 0;
  for (const auto& r : host.records())
    if (r.kind == testing::HostRecord::Kind::CloseWindow) ++n;
  return n;
}

TEST(QuitHandshake, AcknowledgedCloseWaitsForTheConfirmation) {
  RecordingHost host;
  AppState state;
  ManualClock clock;
  // False keeps the window open while the page is being asked.
  EXPECT_FALSE(on_close_requested(host, state, clock.options()));
  EXPECT_THAT(event_names(host), ElementsAre("quit-requested"));
  // The acknowledgement must come before the clock is released, or the watchdog would find no
  // answer and force the close.
  acknowledge_quit(state);
  ::testing::internal::CaptureStderr();
  clock.go.set_value();
  // That nothing happens can only be seen by waiting, so the released watchdog gets 50 ms in which
  // to act wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(close_count(host), 0u);

  ASSERT_TRUE(confirm_quit(host, state));
  // Confirming closes the window through the host. That close comes back as a new close request,
  // which must now be let through.
  EXPECT_EQ(close_count(host), 1u);
  EXPECT_TRUE(on_close_requested(host, state)) << "a confirmed quit lets the next close through";
}

TEST(QuitHandshake, UnansweredCloseIsForcedByTheWatchdog) {
  RecordingHost host;
  AppState state;
  ManualClock clock;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(on_close_requested(host, state, clock.options()));
  clock.go.set_value();
  // The close comes from the watchdog's side and not from this call, so the test polls for it.
  EXPECT_TRUE(testing::wait_until([&] { return close_count(host) > 0; })) << "the watchdog never closed the window";
  // The capture ends as soon as the close is seen, so the watchdog has to log before it closes.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[lifecycle] No response to quit-requested; closing anyway.\n");
  EXPECT_EQ(close_count(host), 1u);
  // Without the permission the forced close would itself be refused and put to the page again.
  EXPECT_TRUE(state.quit_allowed.load());
}

TEST(QuitHandshake, FailedConfirmTakesThePermissionBack) {
  RecordingHost host;
  AppState state;
  // Makes the host's close fail, so the permission has been given but the window is still there.
  host.set_close_status(fail("window is gone"));
  auto status = confirm_quit(host, state);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "window is gone");
  EXPECT_FALSE(state.quit_allowed.load()) << "the next close must ask the page again";
}

TEST(QuitHandshake, DestructionStopsTheDubbingEngine) {
  AppState state;
  bool stopped = false;
  // Comparing addresses proves that the hook gets the state's own group and not a copy.
  on_window_destroyed(state, ShutdownHooks{[&](DubbingGroup& group) { stopped = &group == &state.dubbing; }});
  EXPECT_TRUE(stopped);
}

TEST(Menu, HelpItemsEmitTheirIdAsMenuAction) {
  RecordingHost host;
  on_menu_event(host, "about");
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "menu-action");
  // The payload is the bare id as a JSON string, not an object around it.
  EXPECT_EQ(events[0].payload, Json("about"));
  std::vector<std::string> ids;
  for (const auto& item : help_menu_items()) ids.push_back(item.id);
  EXPECT_THAT(ids, ElementsAre("check_updates", "about", "", "website", "docs"));
}

}  // namespace
}  // namespace quillora
