// The engine's line protocol: the lines the program writes, byte for byte, the parser of the
// engine's lines, and the progress event.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/process.h"
#include "dubbing_worker.h"
#include "testsupport/recording_host.h"

namespace quillora::testing {
namespace {

// Tests both directions of the engine's line protocol and the progress event for the host. Each
// row of the table goes through parse_worker_line, and shown flattens the message or the reason
// into one text that is compared as a whole. Lines made by format_worker_request and
// format_worker_cancel are compared as text or sent with write_worker_line to a real child
// process. The last test reads back from a RecordingHost what emit_worker_progress sent.
std::string optional_shown(const std::optional<double>& value) { return value ? fmt::format("{}", *value) : "none"; }

// A parsed line as one readable text, so a table states every field it expects.
std::string shown(const std::expected<WorkerMessage, LineError>& parsed) {
  // The error is one of two kinds: a line in another protocol version keeps its number, and any
  // other unusable line keeps a reason as text.
  if (!parsed) {
    if (const auto* wrong = std::get_if<WrongVersion>(&parsed.error())) return fmt::format("wrong version {}", wrong->version);
    return "invalid: " + std::get<InvalidLine>(parsed.error()).text;
  }
  // Writes the info back as JSON, so a row checks its fields and their order together. The keys v
  // and type belong to the line and do not appear.
  if (const auto* ready = std::get_if<ReadyMessage>(&*parsed)) return "ready " + json_text(record_json(ready->info));
  if (const auto* progress = std::get_if<ProgressMessage>(&*parsed)) {
    // A double of 1.0 is printed as "1", so the clamped 1.7 and the integer 1 both read
    // fraction=1.
    return fmt::format("progress {} fraction={} stage={}", progress->id, optional_shown(progress->fraction),
                       progress->stage.value_or("none"));
  }
  // Only a result is left at this point. With some other kind of message std::get would throw,
  // which fails the test instead of printing a wrong text.
  const auto& result = std::get<ResultMessage>(*parsed);
  // The outcome is an expected of its own: a request that failed is still a line that parsed well.
  // The "failed" row has no retryable key and reads retryable=false.
  const std::string outcome =
      result.outcome ? "output=" + json_text(*result.outcome)
                     : fmt::format("failure code={} message={} retryable={}", result.outcome.error().code,
                                   result.outcome.error().message, result.outcome.error().retryable);
  // Stands outside the outcome because successes and failures both carry it. The number 3 reads
  // elapsed=3, while the text "1" is dropped and reads none.
  return fmt::format("result {} {} elapsed={}", result.id, outcome, optional_shown(result.elapsed_s));
}

struct LineCase {
  const char* name;
  const char* line;
  // The text shown makes of the outcome, so a change to the wording there has to be repeated in
  // the rows.
  const char* parsed;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class WorkerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(WorkerLines, ParseToAMessageOrAReason) {
  EXPECT_EQ(shown(parse_worker_line(GetParam().line)), GetParam().parsed);
}

// The version is judged first: {"v":1} is a wrong version although it also lacks a type. An
// unusable fraction or stage is dropped, while a missing id or ok refuses the line. A repeated key
// is refused as well; column 38 in that row is the closing quote of the second "id". Inside the
// error object the same fault is reported by field name, without a position.
INSTANTIATE_TEST_SUITE_P(
    Engine, WorkerLines,
    ::testing::Values(
        LineCase{"progress", R"({"v":2,"type":"progress","id":"a","fraction":0.25,"stage":"separating"})",
                 "progress a fraction=0.25 stage=separating"},
        LineCase{"fraction_above_one_clamped", R"({"v":2,"type":"progress","id":"a","fraction":1.7})",
                 "progress a fraction=1 stage=none"},
        LineCase{"negative_fraction_clamped", R"({"v":2,"type":"progress","id":"a","fraction":-0.2})",
                 "progress a fraction=0 stage=none"},
        LineCase{"fraction_as_text_dropped", R"({"v":2,"type":"progress","id":"a","fraction":"0.5"})",
                 "progress a fraction=none stage=none"},
        LineCase{"integer_fraction_taken", R"({"v":2,"type":"progress","id":"a","fraction":1})",
                 "progress a fraction=1 stage=none"},
        LineCase{"numeric_stage_dropped", R"({"v":2,"type":"progress","id":"a","stage":5})",
                 "progress a fraction=none stage=none"},
        LineCase{"progress_without_id", R"({"v":2,"type":"progress","fraction":0.5})", "invalid: no request id"},
        LineCase{"version_as_text", R"({"v":"2","type":"ready"})", "invalid: no protocol version"},
        LineCase{"version_as_a_real", R"({"v":2.0,"type":"ready"})", "invalid: no protocol version"},
        LineCase{"negative_version", R"({"v":-2,"type":"ready"})", "invalid: no protocol version"},
        LineCase{"no_version", R"({"type":"ready"})", "invalid: no protocol version"},
        LineCase{"array_line", R"([2,"ready"])", "invalid: no protocol version"},
        LineCase{"other_version", R"({"v":3,"type":"ready"})", "wrong version 3"},
        LineCase{"other_version_before_anything_else", R"({"v":1})", "wrong version 1"},
        LineCase{"no_type", R"({"v":2})", "invalid: no message type"},
        LineCase{"type_compared_exactly", R"({"v":2,"type":"Ready"})", "invalid: unknown message type 'Ready'"},
        LineCase{"ready", R"({"v":2,"type":"ready","worker":"w 1","torch":"2.4","device":"cpu","engines":["chatterbox"],"ops":["health","separate"]})",
                 R"(ready {"worker":"w 1","torch":"2.4","device":"cpu","engines":["chatterbox"],"ops":["health","separate"]})"},
        LineCase{"ready_that_is_no_worker_info", R"({"v":2,"type":"ready","worker":"w","torch":"t","device":"cpu"})",
                 "invalid: ready: missing field `engines`"},
        LineCase{"ok_without_output", R"({"v":2,"type":"result","id":"x","ok":true})",
                 "result x output={} elapsed=none"},
        LineCase{"ok_output_copied_and_error_not_looked_at",
                 R"({"v":2,"type":"result","id":"x","ok":true,"output":[1,"a"],"error":5,"elapsed_s":3})",
                 R"(result x output=[1,"a"] elapsed=3)"},
        LineCase{"result_without_id", R"({"v":2,"type":"result","ok":true})", "invalid: no request id"},
        LineCase{"ok_as_text", R"({"v":2,"type":"result","id":"x","ok":"true"})", "invalid: result without ok"},
        LineCase{"failed_without_error", R"({"v":2,"type":"result","id":"x","ok":false})",
                 "invalid: failed result without error"},
        LineCase{"failed", R"({"v":2,"type":"result","id":"x","ok":false,"output":7,"error":{"code":"cancelled","message":"Stopped"},"elapsed_s":"1"})",
                 "result x failure code=cancelled message=Stopped retryable=false elapsed=none"},
        LineCase{"failure_that_cannot_be_read", R"({"v":2,"type":"result","id":"x","ok":false,"error":{"code":"x"}})",
                 "invalid: error: missing field `message`"},
        LineCase{"error_object_repeating_a_key",
                 R"({"v":2,"type":"result","id":"x","ok":false,"error":{"code":"a","code":"b","message":"m"}})",
                 "invalid: error: duplicate field `code`"},
        LineCase{"key_repeated_outside_the_error_object", R"({"v":2,"type":"progress","id":"a","id":"b"})",
                 "invalid: not JSON: duplicate field `id` at line 1 column 38"},
        LineCase{"not_json", "ready!",
                 "invalid: not JSON: syntax error while parsing value - invalid literal; last read: 'r' at line 1 column 1"},
        LineCase{"surrounding_white_space_ignored", " \t{\"v\":2,\"type\":\"progress\",\"id\":\"a\"}\r\n",
                 "progress a fraction=none stage=none"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines as the engine receives them: a child that copies its input to its output.
std::string bytes_received_by_a_child(const std::vector<std::string>& lines) {
  // cat copies its input unchanged and ends when the input ends, so its output is exactly what
  // reached the child.
  ProcessSpec spec;
  spec.program = "cat";
  spec.capture_stdout = true;
  auto child = ChildProcess::start(spec);
  // The ASSERT_ macros work only in functions that return void. The failure is recorded here and
  // the function then leaves with an empty text, so a child that did not start is never used.
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
  if (!child) return {};
  for (const std::string& line : lines) EXPECT_TRUE(write_worker_line(**child, line).has_value());
  (*child)->close_stdin();
  // The input has to be closed before this wait: cat runs until its input ends, and with the pipe
  // still open the wait would not return.
  return (*child)->wait().stdout_text;
}

TEST(WorkerLineWriter, WritesTheExactLinesEachWithItsLineEnd) {
  const std::string shutdown = format_worker_request("shutdown-3", "shutdown", Json::object());
  const std::string cancel = format_worker_cancel("r1");
  // The line ends come from write_worker_line; the formatted text has none, as the next test
  // shows. Empty params are written as {} and not left out.
  EXPECT_EQ(bytes_received_by_a_child({shutdown, cancel}),
            "{\"v\":2,\"type\":\"request\",\"id\":\"shutdown-3\",\"op\":\"shutdown\",\"params\":{}}\n"
            "{\"v\":2,\"type\":\"cancel\",\"id\":\"r1\"}\n");
}

// The keys are added out of alphabetical order on purpose: an object that sorted its keys would
// put engine before out_wav and fail the comparison.
TEST(WorkerLineWriter, ParamsKeepTheirKeyOrder) {
  Json params = Json::object();
  params["out_wav"] = "/p/l.wav";
  params["engine"] = "chatterbox";
  params["settings"] = Json::object();
  params["threads"] = 4;
  EXPECT_EQ(format_worker_request("dub-7", "tts.generate", params),
            R"({"v":2,"type":"request","id":"dub-7","op":"tts.generate","params":)"
            R"({"out_wav":"/p/l.wav","engine":"chatterbox","settings":{},"threads":4}})");
}

TEST(WorkerLineWriter, AClosedInputIsAFailureNotTheEndOfTheProgram) {
  ProcessSpec spec;
  spec.program = "true";
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  // Waiting first also removes a race: while the child still ran, a write could land in the pipe's
  // buffer and succeed.
  ASSERT_TRUE((*child)->wait().succeeded());  // its end closed the pipe's reading side
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the test
    // program itself. The second attempt shows that the failure repeats and the program is still
    // running.
    auto written = write_worker_line(**child, format_worker_cancel("r1"));
    // Must stop the test on success, because reading error() from an expected that holds a value
    // is undefined.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "The dubbing engine no longer reads its input.");
  }
}

// An unknown fraction or stage stays in the payload as null, so the four keys are present in each
// event.
TEST(WorkerProgressEvent, CarriesNullForWhatIsNotKnown) {
  RecordingHost host;
  emit_worker_progress(host, "dub-1", "separate", 0.25, "separating");
  emit_worker_progress(host, "dub-2", "tts.generate", std::nullopt, "waiting");
  emit_worker_progress(host, "dub-3", "separate", 1.0, std::nullopt);
  std::vector<std::string> seen;
  // Joins name and payload text, so the comparison also covers key order, the order of the events
  // and the form of numbers: JSON writes 1.0 where shown prints 1.
  for (const HostRecord& event : host.events()) seen.push_back(event.event + " " + json_text(event.payload));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(dubbing-worker-progress {"requestId":"dub-1","op":"separate","fraction":0.25,"stage":"separating"})",
                      R"(dubbing-worker-progress {"requestId":"dub-2","op":"tts.generate","fraction":null,"stage":"waiting"})",
                      R"(dubbing-worker-progress {"requestId":"dub-3","op":"separate","fraction":1.0,"stage":null})"}));
}

}  // namespace
}  // namespace quillora::testing
