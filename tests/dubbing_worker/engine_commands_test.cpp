// The engine commands through quillora-cli: the shipped script with its stand-in back end
// where it can act the part, the fake engine for the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "../audio_chunks/wav_fixtures.h"
#include "dubbing_worker.h"
#include "fake_engine.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "testsupport/recording_host.h"

#include <future>

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 16-bit PCM with a tone per channel.
std::string tone_wav(int channels, double seconds, std::uint32_t rate = 16000) {
  std::string samples;
  // The fraction of a frame is cut off: 3.0 s at 16000 gives 48000 frames, and 0.1 s gives 1600.
  auto frames = static_cast<std::size_t>(seconds * rate);
  // Samples are interleaved, one per channel within each frame, as WAV data requires. Channel 0
  // advances 0.05 radians per frame and channel 1 advances 0.08, so the two channels carry
  // different tones. The peak of 8000 stays well inside the 16-bit range.
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      put16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * (0.05 + 0.03 * c)))));
  return riff(chunk("fmt ", fmt_body(1, static_cast<std::uint16_t>(channels), rate, 16)) + chunk("data", samples));
}

// Hashes with the system's own tool, so the digests in an engine's answer are compared with a
// result that does not come from the app's code.
std::string sha256sum(const fs::path& file) {
  ProcessSpec spec;
  spec.program = "sha256sum";
  spec.args = {file.string()};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  // The tool prints the digest, then the file name; a SHA-256 digest is 64 hex digits. If there
  // was no output the result is empty, and the comparison fails instead of throwing.
  return result.stdout_text.substr(0, 64);
}

// An engine set-up with a project folder "dubbing_projects/p1" and quillora-cli's options.
struct CliEngine {
  explicit CliEngine(const Json& scenario = Json::object(), EngineScript script = EngineScript::Fake)
      : engine(scenario, script) {
    // The folder is made before any request names it as its project. The engine member is already
    // built here, and its app data path decides where the folder goes.
    fs::create_directories(project());
  }
  fs::path project() const { return engine.app.data_path("dubbing_projects/p1"); }
  std::string in_project(const std::string& name) const { return (project() / name).string(); }
  CliOptions options() const { return engine.app.cli_options(); }

  // The engines quillora-cli runs now: its children.
  std::vector<pid_t> engine_pids(const LiveCli& cli) const {
    std::vector<pid_t> live;
    // The child's pid is used as a group id, because an engine leads its own process group. A
    // child whose group has no live member left, such as one that has ended but is not yet
    // collected, is left out.
    for (pid_t child : children_of(cli.pid()))
      if (live_members_of_group(child) > 0) live.push_back(child);
    return live;
  }

  FakeEngine engine;
};

// Builds a request that passes the checks as it stands. It names files without creating them, so a
// test whose engine really reads mix.wav has to write it first.
Json separate_request(const CliEngine& e, Json extra = Json::object()) {
  Json request = {{"projectDir", e.project().string()},
                  {"inputWav", e.in_project("mix.wav")},
                  {"outDialogue", e.in_project("dialogue.wav")},
                  {"outBackground", e.in_project("background.wav")}};
  // Keys in extra replace the defaults or are added to them, which lets a case spoil one field and
  // keep the rest valid.
  request.update(extra);
  return request;
}

// The speaking counterpart of the request above, with the same rule for extra. The voice file is
// only named here too, so the test with the shipped script writes it.
Json generate_request(const CliEngine& e, Json extra = Json::object()) {
  Json request = {{"projectDir", e.project().string()}, {"engine", "chatterbox"},        {"text", "Hello there."},
                  {"language", "en"},                   {"referenceWav", e.in_project("voice.wav")},
                  {"outWav", e.in_project("take.wav")}, {"settings", Json::object()}};
  request.update(extra);
  return request;
}

// A failure becomes a string that carries the error text. A following is_object check then fails
// and prints the reason, and nothing is thrown for a missing key.
Json ok_of(const Json& answer) { return answer.contains("ok") ? answer["ok"] : Json("<failed> " + answer.value("err", "")); }
// The reverse helper: an answer without an error turns into a text that matches no expected
// message.
std::string err_of(const Json& answer) { return answer.value("err", "<answered ok>"); }

// --- The shipped script ------------------------------------------------------------------------

TEST(EngineCommands, HealthStartsTheEngineAndASeparationReplacesIt) {
  CliEngine e(Json::object(), EngineScript::Shipped);
  write_file(e.project() / "mix.wav", tone_wav(2, 3.0));
  LiveCli cli(e.options());

  cli.call(1, "dubbing_worker_health");
  Json health = ok_of(cli.wait_answer(1));
  ASSERT_TRUE(health.is_object()) << health;
  // Collected in the order of the answer and compared as a list, so the order of the keys is
  // checked along with their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : health.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"worker", "torch", "device", "engines", "ops"}));
  EXPECT_EQ(health["device"], "cpu");
  // Remembered to tell apart reuse and replacement: the second health request must find the same
  // pid, the separation a different one.
  auto first = e.engine_pids(cli);
  ASSERT_EQ(first.size(), 1u);

  cli.call(2, "dubbing_worker_health");
  ASSERT_TRUE(ok_of(cli.wait_answer(2)).is_object());
  EXPECT_EQ(e.engine_pids(cli), first);

  cli.call(3, "dubbing_separate", {{"request", separate_request(e, {{"requestId", "sep-1"}, {"shifts", 1}})}});
  // Given two minutes, since this request starts a new engine and does real work on the audio.
  Json stems = ok_of(cli.wait_answer(3, 120s));
  ASSERT_TRUE(stems.is_object()) << stems;
  // The answer's digests must be those of the files now on disk, so a file changed after hashing
  // would show here.
  EXPECT_EQ(stems["sha256_dialogue"], sha256sum(e.project() / "dialogue.wav"));
  EXPECT_EQ(stems["sha256_background"], sha256sum(e.project() / "background.wav"));
  EXPECT_NEAR(stems["duration_s"].get<double>(), 3.0, 0.01);
  auto second = e.engine_pids(cli);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first) << "the project's folders need a new engine";
  bool progress_seen = false;
  for (const Json& line : cli.lines()) {
    // The output may hold lines that are not objects, and reading a key from those would throw, so
    // they are skipped first.
    if (!line.is_object() || line.value("event", "") != "dubbing-worker-progress") continue;
    // Progress counts only when it carries the id given in the request, which is how a listener
    // tells requests apart.
    if (line["payload"]["requestId"] == "sep-1") progress_seen = true;
  }
  EXPECT_TRUE(progress_seen);
}

TEST(EngineCommands, GenerateLineSpeaksWithEspeak) {
  CliEngine e(Json::object(), EngineScript::Shipped);
  write_file(e.project() / "voice.wav", tone_wav(1, 1.0));
  LiveCli cli(e.options());
  cli.call(1, "dubbing_generate_line", {{"request", generate_request(e)}});
  Json take = ok_of(cli.wait_answer(1, 120s));
  ASSERT_TRUE(take.is_object()) << take;
  // The length depends on the speech program, so only an empty take is ruled out.
  EXPECT_GT(take["duration_s"].get<double>(), 0.0);
  EXPECT_EQ(take["out_wav"], e.in_project("take.wav"));
  EXPECT_EQ(take["sha256"], sha256sum(e.project() / "take.wav"));
}

// --- Parameters, with the fake engine ------------------------------------------------------

Json fake_outputs() {
  // Keyed by the engine's own op names, not the app's command names: dubbing_separate arrives as
  // separate and dubbing_generate_line as tts.generate. Each output holds the keys its command
  // needs; a later test erases one to see it missed.
  return Json::parse(R"({
    "separate": {"output": {"out_dialogue": "/d.wav", "out_background": "/b.wav", "duration_s": 1.0,
                            "sample_rate": 16000, "sha256_dialogue": "aa", "sha256_background": "bb"}},
    "tts.generate": {"output": {"out_wav": "/t.wav", "duration_s": 1.0, "sample_rate": 24000, "sha256": "cc"}}
  })");
}

TEST(EngineCommands, ParametersAreCheckedInOrderBeforeAnythingReachesTheEngine) {
  struct Case {
    const char* name;
    std::string command;
    // A function, because the paths depend on a project folder that exists only after the case has
    // built its own engine.
    std::function<Json(const CliEngine&)> request;
    std::string error;   // empty: answered; "{p}" stands for the project folder
    Json params_have;    // keys the params must hold (null value: must not hold)
  };
  // Some rows break two rules at once, and the expected error shows which check comes first.
  // ZeroShifts also has a bad input path, ProjectBeforeParameters also has zero shifts, and the
  // blank text comes with a blank engine name.
  const std::vector<Case> cases{
      {"NoShifts", "dubbing_separate", [](const CliEngine& e) { return separate_request(e); }, "", {{"shifts", nullptr}}},
      {"OneShift", "dubbing_separate", [](const CliEngine& e) { return separate_request(e, {{"shifts", 1}}); }, "", {{"shifts", 1}}},
      {"ZeroShifts", "dubbing_separate", [](const CliEngine& e) { return separate_request(e, {{"shifts", 0}, {"inputWav", "/x.mp3"}}); },
       "Separation needs at least 1 shift.", nullptr},
      {"ProjectBeforeParameters", "dubbing_separate",
       [](const CliEngine& e) { return separate_request(e, {{"shifts", 0}, {"projectDir", e.engine.app.data_path("elsewhere").string()}}); },
       "The dubbing project folder must be inside the app's dubbing projects.", nullptr},
      {"TextKeepsItsSpaces", "dubbing_generate_line",
       [](const CliEngine& e) { return generate_request(e, {{"text", "  Hello   there.  "}}); }, "", {{"text", "  Hello   there.  "}}},
      {"BlankTextBeforeBlankEngine", "dubbing_generate_line",
       [](const CliEngine& e) { return generate_request(e, {{"text", "   "}, {"engine", ""}}); }, "There is no text to speak.", nullptr},
      {"NoLanguage", "dubbing_generate_line", [](const CliEngine& e) { return generate_request(e, {{"language", ""}}); },
       "The dubbing engine and language must be named.", nullptr},
      {"OutsideTheFolders", "dubbing_generate_line", [](const CliEngine& e) { return generate_request(e, {{"outWav", "/tmp/take.wav"}}); },
       "The path \"/tmp/take.wav\" is outside the folders dubbing may use (the project folder and the app's own).", nullptr},
      {"NotWav", "dubbing_generate_line", [](const CliEngine& e) { return generate_request(e, {{"outWav", e.in_project("take.mp3")}}); },
       "\"{p}/take.mp3\" is not a WAV file; dubbing reads and writes WAV audio.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set-up for each row, so the list of started engines below speaks for this request
    // alone.
    CliEngine e(Json{{"ops", fake_outputs()}});
    Json request = c.request(e);
    std::string expected_error = c.error;
    // Replaces the three characters of the mark with the real folder, once per text.
    if (auto at = expected_error.find("{p}"); at != std::string::npos) expected_error.replace(at, 3, e.project().string());
    auto lines = run_cli_lines(cli_call(1, c.command, {{"request", request}}), e.options());
    Json answer = cli_answer(lines, 1);
    if (expected_error.empty()) {
      ASSERT_TRUE(answer.contains("ok")) << answer;
      // Looks at what the engine received, not at the answer. If nothing arrived, at(0) throws and
      // the test fails.
      Json params = e.engine.lines_read().at(0)["params"];
      for (const auto& [key, value] : c.params_have.items()) {
        // A null in the table asks for the key to be absent. For NoShifts this means that shifts
        // is left out, not sent as null.
        if (value.is_null()) EXPECT_FALSE(params.contains(key)) << key;
        else EXPECT_EQ(params[key], value) << key;
      }
    } else {
      EXPECT_EQ(err_of(answer), expected_error);
      EXPECT_TRUE(e.engine.started_pids().empty()) << "a refused request reached the engine";
    }
  }
}

TEST(EngineCommands, MadeIdsCountUpAndARunningIdIsRefused) {
  CliEngine e(Json{{"ops", fake_outputs()}});
  // Both commands go in as one input, without waiting for the first answer.
  auto lines = run_cli_lines(cli_call(1, "dubbing_separate", {{"request", separate_request(e)}}) +
                                 cli_call(2, "dubbing_separate", {{"request", separate_request(e)}}),
                             e.options());
  ASSERT_TRUE(cli_answer(lines, 1).contains("ok")) << cli_answer(lines, 1);
  ASSERT_TRUE(cli_answer(lines, 2).contains("ok")) << cli_answer(lines, 2);
  auto read = e.engine.requests_read();
  // The two requests may reach the engine in either order, so the list is sorted before it is
  // compared.
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"dub-1 separate", "dub-2 separate"}));

  CliEngine busy;
  Json outputs = fake_outputs();
  // Holds the separation open until the file named go exists, so its id is surely in use when the
  // second call comes. The path belongs to the set-up, which is why the scenario is given after
  // construction.
  outputs["separate"]["until"] = busy.engine.path("go").string();
  busy.engine.set_scenario({{"ops", outputs}});
  LiveCli cli(busy.options());
  cli.call(1, "dubbing_separate", {{"request", separate_request(busy, {{"requestId", "mine"}})}});
  // Without this wait the second call could be handled before the id mine is registered, and would
  // not be refused.
  ASSERT_TRUE(busy.engine.wait_for_request("mine separate"));
  // A different command with the same id: names are shared by all dubbing requests, not kept per
  // command.
  cli.call(2, "dubbing_generate_line", {{"request", generate_request(busy, {{"requestId", "mine"}})}});
  EXPECT_EQ(err_of(cli.wait_answer(2)), "A dubbing request named \"mine\" is already in progress.");
  // Lets the held separation finish, which also shows that the refused call did not disturb it.
  write_file(busy.engine.path("go"), "");
  EXPECT_TRUE(cli.wait_answer(1).contains("ok"));
}

// --- Unload and cancel ---------------------------------------------------------------------

TEST(EngineCommands, UnloadFreesEachModelFamilyInOrder) {
  struct Case {
    const char* name;
    bool health_first;
    Json ops;
    Json answer;  // the ok value, or the error text as a string
    std::vector<std::string> requests;
  };
  // Health takes the id dub-1, so the unload is dub-2 and its two steps are dub-2-0 and dub-2-1.
  // When the first step fails, the second is not sent and its error becomes the answer.
  const std::vector<Case> cases{
      {"NoEngine", false, Json::object(), nullptr, {}},
      {"BothSent", true, Json::object(), nullptr, {"dub-1 health", "dub-2-0 tts.unload", "dub-2-1 separate.unload"}},
      {"FirstFails", true, {{"tts.unload", {{"fail", {{"code", "failed"}, {"message", "Could not unload."}}}}}}, "Could not unload.",
       {"dub-1 health", "dub-2-0 tts.unload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliEngine e(Json{{"engines", {"chatterbox"}}, {"ops", c.ops}});
    LiveCli cli(e.options());
    if (c.health_first) {  // answered before the unload is sent: the two would otherwise run at once
      cli.call(1, "dubbing_worker_health");
      ASSERT_TRUE(cli.wait_answer(1).contains("ok"));
    }
    cli.call(2, "dubbing_worker_unload");
    Json answer = cli.wait_answer(2);
    // A string in the table means an expected error. Null is a real expected value: a successful
    // unload answers with ok set to null, and a missing ok key would read as "missing" instead.
    if (c.answer.is_string()) EXPECT_EQ(err_of(answer), c.answer.get<std::string>());
    else EXPECT_EQ(answer.value("ok", Json("missing")), c.answer) << answer;
    EXPECT_EQ(e.engine.requests_read(), c.requests);
    // With no engine running there is nothing to free, and the unload must not start one just to
    // ask.
    if (!c.health_first) EXPECT_TRUE(e.engine.started_pids().empty());
    // Index 0 is the health request, so index 1 is the first unload step, which must name the
    // engine from the scenario.
    if (c.requests.size() > 1) EXPECT_EQ(e.engine.lines_read().at(1)["params"], Json({{"engine", "chatterbox"}}));
  }
}

TEST(EngineCommands, CancelWithoutIdAnswersTrueAndTheSeparationIsCancelled) {
  // With null seconds the separation does not end by itself, so the cancel is what ends it.
  CliEngine e(Json{{"ops", {{"separate", {{"seconds", nullptr}}}}}});
  LiveCli cli(e.options());
  cli.call(1, "dubbing_worker_cancel", {{"request_id", nullptr}});
  // Nothing is running yet, so there is nothing to cancel and the answer is false. The same call
  // answers true further down.
  EXPECT_EQ(cli.wait_answer(1).value("ok", Json()), false);
  cli.call(2, "dubbing_separate", {{"request", separate_request(e, {{"requestId", "sep"}})}});
  // The separation must have reached the engine first, or the cancel could come too early and find
  // nothing.
  ASSERT_TRUE(e.engine.wait_for_request("sep separate"));
  cli.call(3, "dubbing_worker_cancel", {{"request_id", nullptr}});
  EXPECT_EQ(cli.wait_answer(3).value("ok", Json()), true);
  EXPECT_EQ(err_of(cli.wait_answer(2)), "Dubbing cancelled");
}

// In the program's own process, where the test can see both requests registered first.
TEST(EngineCommands, CancelWithoutIdStopsASeparationAndAQueuedUnload) {
  CliEngine e(Json{{"ops", {{"separate", {{"seconds", nullptr}}}}}});
  write_file(e.project() / "mix.wav", tone_wav(2, 0.1));
  RecordingHost host;
  AppState& state = e.engine.state;
  // Each call blocks until it is answered, so both run on threads of their own while the test goes
  // on to cancel them.
  auto separation = std::async(std::launch::async, [&] {
    return dubbing_separate(host, state, SeparateRequest{"sep", e.project().string(), e.in_project("mix.wav"),
                                                         e.in_project("d.wav"), e.in_project("b.wav"), std::nullopt});
  });
  // Makes sure that the separation occupies the engine before the unload starts, so that the
  // unload has to queue behind it.
  ASSERT_TRUE(e.engine.wait_for_request("sep separate"));
  auto unload = std::async(std::launch::async, [&] { return dubbing_worker_unload(host, state); });
  // Two jobs means that the waiting unload is registered too. Cancelling earlier could miss it,
  // and it would then be sent once the engine was free.
  ASSERT_TRUE(wait_until([&] { return state.dubbing.dubbing_jobs.size() == 2; }));
  EXPECT_TRUE(cancel_dubbing_jobs(state.dubbing, std::nullopt));
  auto separated = separation.get();
  ASSERT_FALSE(separated);
  EXPECT_TRUE(separated.error().cancelled());
  auto unloaded = unload.get();
  ASSERT_FALSE(unloaded);
  EXPECT_TRUE(unloaded.error().cancelled());
  // The unload was cancelled while it waited, so the engine saw no request but the separation.
  EXPECT_EQ(e.engine.requests_read(), std::vector<std::string>{"sep separate"});
}

TEST(EngineCommands, AnAnswerWithoutAKeyIsNotUnderstoodAndTheEngineStays) {
  Json outputs = fake_outputs();
  // Takes one required key out of an otherwise complete answer; the error text must name that key.
  outputs["tts.generate"]["output"].erase("sha256");
  CliEngine e(Json{{"ops", outputs}});
  LiveCli cli(e.options());
  cli.call(1, "dubbing_generate_line", {{"request", generate_request(e)}});
  EXPECT_EQ(err_of(cli.wait_answer(1)),
            "The dubbing engine gave an answer this app does not understand (missing field `sha256`). Update the app or "
            "reinstall the dubbing engine.");
  // A bad answer fails its own request only. The next one is served, and the single pid in the
  // list shows that no second engine was started for it.
  cli.call(2, "dubbing_worker_health");
  EXPECT_TRUE(cli.wait_answer(2).contains("ok"));
  EXPECT_EQ(e.engine.started_pids().size(), 1u);
}

// --- Exit --------------------------------------------------------------------------------------

TEST(EngineCommands, ClosingEndsAnEngineThatIgnoresCancelAndShutdownWithItsGrandchild) {
  // The engine ignores both polite ways to stop it and also has a child of its own, so only ending
  // its whole process group clears everything away.
  CliEngine e(Json{{"ignore_shutdown", true},
                   {"ops", {{"separate", {{"seconds", nullptr}, {"ignore_cancel", true}, {"grandchild", true}}}}}});
  LiveCli cli(e.options());
  cli.call(1, "dubbing_separate", {{"request", separate_request(e, {{"requestId", "sep"}})}});
  ASSERT_TRUE(e.engine.wait_for_request("sep separate"));
  pid_t engine = e.engine.started_pids().front();
  // The engine and its grandchild make two. Waiting for both keeps the test from passing without a
  // second process to clean up.
  ASSERT_TRUE(wait_until([&] { return live_members_of_group(engine) == 2; })) << "no grandchild";
  // The pids are noted while both are alive, since each is checked by itself later. kill with
  // signal 0 sends nothing and only reports whether the process can still be found.
  std::vector<pid_t> members;
  for (const ProcStat& process : running_processes())
    if (process.pgid == engine) members.push_back(process.pid);
  // Tells the program that its window is gone, which starts the exit while the separation is still
  // running. The two waits named below add up to 13 s, so 20 s leaves a margin.
  ASSERT_TRUE(cli.send(R"({"control":"destroyed"})"));
  // The cancel grace (5 s) and the exit's wait for the engine lock (8 s) bound the wait.
  for (pid_t pid : members) EXPECT_TRUE(wait_until([&] { return kill(pid, 0) != 0; }, 20s)) << pid;
}

}  // namespace
}  // namespace quillora::testing
