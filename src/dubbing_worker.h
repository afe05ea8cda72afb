#pragma once
// The dubbing engine: the rules every path passes before the engine, FFmpeg or the voice
// library may use it; the records the engine is asked and answers with; its line protocol.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <variant>
#include <vector>

#include "core/cancel.h"
#include "core/host.h"
#include "core/job_registry.h"
#include "core/json.h"
#include "core/process.h"
#include "core/result.h"
#include "paths.h"
#include "types.h"
#include "utils.h"

namespace quillora {

// ===== path rules ==============================================================
// Pure functions on the text of a path: nothing on disk is looked at (no existence test,
// no link resolution). A success is the path in normal form, which the caller uses from
// then on: separators single, "." parts gone, ".." resolved ("/a/./b/../c.wav" is
// "/a/c.wav"). The rules are the platform's (docs/dubbing-worker.md); every failure is a
// sentence for the user that quotes the caller's text:
//   "A dubbing file path is empty." (empty or only white space)
//   "The path "{text}" cannot be used for dubbing: {reason}." with the reasons
//     "it contains an invalid character" (a NUL),
//     "it must be a full path starting at a drive or the root folder",
//     "network and device paths are not allowed" (Windows),
//     "it climbs above the top folder" (a ".." with no name before it),
//     "a file name has a character Windows does not allow" (Windows: ? * : " < > |)
//   "The path "{text}" is outside the folders dubbing may use (the project folder and the app's own)."
//   ""{text}" is not a WAV file; dubbing reads and writes WAV audio."
// Allowed folders are paths in normal form; a path lies within a folder when the folder's
// parts are its leading parts (whole parts, so ".../p10/a.wav" is not within ".../p1"); a
// path equal to a folder lies within it; an empty list accepts nothing.

// Any full path that follows the rules.
Result<std::filesystem::path> check_dubbing_path(std::string_view text);
// check_dubbing_path, and inside one of the folders.
Result<std::filesystem::path> check_path_within(std::string_view text, const std::vector<std::filesystem::path>& folders);
// check_path_within, and naming a ".wav" file (any ASCII letter case).
Result<std::filesystem::path> require_wav_path(std::string_view text, const std::vector<std::filesystem::path>& folders);
// require_wav_path, as the text that goes into an engine request (bytes that are not
// UTF-8 become U+FFFD).
Result<std::string> checked_worker_file(std::string_view text, const std::vector<std::filesystem::path>& folders);
// For paths the program builds itself (folders under the application-data folder) or that
// a canonicalisation gave: the path as text (bytes that are not UTF-8 become U+FFFD),
// checked with check_dubbing_path.
Result<std::filesystem::path> checked_canonical_path(const std::filesystem::path& path);
// check_dubbing_path, and not a folder without a name ("/", "C:\"):
// "The dubbing project folder cannot be the root of a drive."
Result<std::filesystem::path> reject_drive_root(std::string_view text);
// A project folder: reject_drive_root, then inside the application-data folder's
// "dubbing_projects" (that folder itself included). Fails with "Could not find the app's
// data folder." when the folders name none, and with "The dubbing project folder must be
// inside the app's dubbing projects." in place of the outside text. Creates nothing.
Result<std::filesystem::path> resolve_dubbing_project(const AppFolders& folders, std::string_view text);

// ===== engine records ==========================================================
// What the page asks of the engine and what the engine answers. The two requests arrive as
// command arguments (their shapes, read by the command bridge, are in
// src/commands/dubbing_records.cpp); the answers come on the engine's lines and are read
// here with the same rules: a JSON object or an array of the values in field order, unknown
// keys skipped, null as absent for optional fields, and the JSON reader's wording
// ("missing field `message`", "invalid type: floating point `44100.0`, expected u32",
// "invalid length 4, expected struct WorkerInfo with 6 elements").

// The voice settings of one line; they travel to the engine unchanged.
struct TtsSettings {
  std::optional<double> exaggeration;
  std::optional<double> cfg_weight;
  std::optional<double> temperature;
  std::optional<std::uint64_t> seed;
  bool operator==(const TtsSettings&) const = default;
};

struct GenerateLineRequest {
  std::optional<std::string> request_id;
  std::string project_dir;
  std::string engine;
  std::string text;
  std::string language;
  std::string reference_wav;
  std::string out_wav;
  TtsSettings settings;
  bool operator==(const GenerateLineRequest&) const = default;
};

struct SeparateRequest {
  std::optional<std::string> request_id;
  std::string project_dir;
  std::string input_wav;
  std::string out_dialogue;
  std::string out_background;
  std::optional<std::uint32_t> shifts;
  bool operator==(const SeparateRequest&) const = default;
};

// The output of "separate".
struct SeparateOutput {
  std::string out_dialogue;
  std::string out_background;
  double duration_s = 0;
  std::uint32_t sample_rate = 0;
  std::string sha256_dialogue;
  std::string sha256_background;
  bool operator==(const SeparateOutput&) const = default;
};

// The output of "tts.generate".
struct GenerateLineOutput {
  std::string out_wav;
  double duration_s = 0;
  std::uint32_t sample_rate = 0;
  std::string sha256;
  bool operator==(const GenerateLineOutput&) const = default;
};

// What the engine says of itself when ready and in answer to "health".
struct WorkerInfo {
  std::string worker;
  std::string torch;
  std::string device;
  std::vector<std::string> engines;
  std::vector<std::string> ops;
  std::optional<double> cuda_memory_mb;
  bool operator==(const WorkerInfo&) const = default;
};

// The "error" object of a failed result. The codes "cancelled" and "out_of_memory" are
// acted on; any other is passed on by its message.
struct WorkerFailure {
  std::string code;
  std::string message;
  bool retryable = false;  // the engine's hint; false when not given
  bool operator==(const WorkerFailure&) const = default;
};

// Readers of the engine's answers; the failure is the reader's text.
Result<SeparateOutput> read_separate_output(const Json& value);
Result<GenerateLineOutput> read_generate_line_output(const Json& value);
Result<WorkerInfo> read_worker_info(const Json& value);
Result<WorkerFailure> read_worker_failure(const Json& value);
// The shapes those readers check, which the writers below also follow: what the front end's
// generated types describe.
struct RecordShape;
const RecordShape& separate_output_shape();
const RecordShape& generate_line_output_shape();
const RecordShape& worker_info_shape();

// Writers, keys in field order: the outputs and WorkerInfo as command results (a WorkerInfo
// without GPU memory leaves the key out), TtsSettings as the "settings" of "tts.generate"
// (only the settings given; none gives {}). Reals are written as reals (8192.0).
Json record_json(const SeparateOutput& output);
Json record_json(const GenerateLineOutput& output);
Json record_json(const WorkerInfo& info);
Json record_json(const TtsSettings& settings);

// ===== line protocol ===========================================================
// One JSON object per line in each direction, UTF-8, ended by "\n", protocol version 2 in
// the key "v". The program writes request lines
//   {"v":2,"type":"request","id":...,"op":...,"params":...}
// and cancel lines {"v":2,"type":"cancel","id":...} (compact, keys in that order); the
// engine writes "ready", "progress" and "result" messages.

inline constexpr std::uint64_t kWorkerProtocolVersion = 2;

// A request line without its line end; the params are written as given, keys in their order.
std::string format_worker_request(std::string_view id, std::string_view op, const Json& params);
// A cancel line without its line end.
std::string format_worker_cancel(std::string_view id);
// Writes the line, then "\n", to the engine's standard input. A failure (the engine's input
// has closed) is returned for the caller to judge; it never ends the program.
Status write_worker_line(ChildProcess& engine, std::string_view line);

// The engine has loaded and takes requests.
struct ReadyMessage {
  WorkerInfo info;
  bool operator==(const ReadyMessage&) const = default;
};

// Progress of a request: `fraction` within 0 to 1 when given.
struct ProgressMessage {
  std::string id;
  std::optional<double> fraction;
  std::optional<std::string> stage;
  bool operator==(const ProgressMessage&) const = default;
};

// The end of a request: its output ({} when the engine gave none) or its failure.
struct ResultMessage {
  std::string id;
  std::expected<Json, WorkerFailure> outcome;
  std::optional<double> elapsed_s;
  bool operator==(const ResultMessage&) const = default;
};

using WorkerMessage = std::variant<ReadyMessage, ProgressMessage, ResultMessage>;

// A line of another protocol version.
struct WrongVersion {
  std::uint64_t version = 0;
  bool operator==(const WrongVersion&) const = default;
};

// A line that cannot be read, with the reason ("no protocol version", "not JSON: ...").
struct InvalidLine {
  std::string text;
  bool operator==(const InvalidLine&) const = default;
};

using LineError = std::variant<WrongVersion, InvalidLine>;

// Reads one line of the engine's output (surrounding white space ignored). A key given twice
// refuses the line: "error: duplicate field `{key}`" inside the "error" object of a failed
// result, "not JSON: duplicate field `{key}` at line 1 column {n}" anywhere else.
std::expected<WorkerMessage, LineError> parse_worker_line(std::string_view line);

// Sends "dubbing-worker-progress" {"requestId", "op", "fraction" (null when none), "stage"
// (null when none)} to every window.
void emit_worker_progress(Host& host, std::string_view request_id, std::string_view op, std::optional<double> fraction,
                          std::optional<std::string_view> stage);

// ===== engine process ==========================================================
// One long-lived engine at a time: the runtime's interpreter running the shipped engine
// script, kept in `DubbingGroup::engine` (docs/dubbing-worker.md, "The engine process").

// Every time limit of the engine, the processor count a thread share is planned with, and
// the tick of the idle watchdog. The defaults are the program's; tests shorten them.
struct EngineLimits {
  std::chrono::milliseconds start_limit{180'000};       // from the spawn to "ready"
  std::chrono::milliseconds cancel_grace{5'000};        // from a cancel line to the kill
  std::chrono::milliseconds inactivity_limit{600'000};  // silence during a request
  std::chrono::milliseconds exit_wait{2'000};           // for the end after "shutdown" or broken output
  std::chrono::milliseconds stderr_settle{50};          // for the last stderr lines after broken output
  std::chrono::milliseconds watchdog_tick{30'000};
  std::chrono::milliseconds idle_limit{300'000};        // unused this long: stopped at the next tick
  std::chrono::milliseconds exit_lock_limit{8'000};     // the exit path's wait for the engine lock
  std::uint32_t processors = 0;                         // 0: available_cores()
};

// What one start needs.
struct WorkerLaunch {
  std::filesystem::path interpreter;
  std::filesystem::path script;
  std::filesystem::path models_dir;
  std::vector<std::filesystem::path> allowed_folders;
  std::filesystem::path working_dir;
  EngineLimits limits;
};

// The engine's standard output has ended.
struct EndOfOutput {
  bool operator==(const EndOfOutput&) const = default;
};

using WorkerOutput = std::variant<WorkerMessage, LineError, EndOfOutput>;

// The items read from the engine's standard output, in order. Its descriptor is readable
// while items wait, so a wait can race it against a notifier and a deadline in one poll().
class WorkerChannel {
 public:
  WorkerChannel();
  ~WorkerChannel();
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  void push(WorkerOutput item);
  std::optional<WorkerOutput> try_pop();
  int fd() const { return fd_; }

 private:
  std::mutex mutex_;
  std::deque<WorkerOutput> items_;
  int fd_;  // eventfd in semaphore mode: one count per waiting item
};

// The last lines of the engine's standard error.
class StderrRing {
 public:
  static constexpr std::size_t kCapacity = 40;
  void append(std::string line);
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// A running engine. Dropping it ends the process if it still runs. Its fields are used by
// whoever holds the engine lock.
struct DubbingWorker {
  WorkerInfo info;
  std::shared_ptr<WorkerChannel> messages;
  std::shared_ptr<StderrRing> stderr_ring;
  std::unique_ptr<ChildProcess> child;  // last of the process's parts: dropped first
  std::vector<std::filesystem::path> allowed_folders;
  std::chrono::milliseconds cancel_grace{};
  std::chrono::milliseconds inactivity_limit{};
  std::chrono::steady_clock::time_point last_use;
  std::uint64_t generation = 0;
  bool exited = false;  // the process is known to have ended or has been killed
};

// The scratch folder (created here), the models folder and, when given, the project folder
// (taken as given: the commands check it first). Failures: the folders' own texts, or
// "Could not prepare the scratch folder: " + the system's text.
Result<std::vector<std::filesystem::path>> prepare_worker_folders(const AppFolders& folders,
                                                                  const std::optional<std::filesystem::path>& project);
// The paths of a start: the runtime's interpreter ("Local dubbing is not installed. ..."
// when it is not there), the engine script in the resources ("The dubbing engine's worker
// script is missing ..."), the runtime folder as the working folder, the models folder.
Result<WorkerLaunch> worker_launch(const AppFolders& folders, std::vector<std::filesystem::path> allowed_folders,
                                   const EngineLimits& limits);
// The argument vector of a start: "-I", "-X", "utf8", the script, "--models" and its folder,
// then "--allow" and each folder.
std::vector<std::string> worker_arguments(const WorkerLaunch& launch);
// Starts the engine and waits for its "ready", racing `cancel` and the start limit; a
// cancel or any failure leaves no process behind.
Outcome<std::unique_ptr<DubbingWorker>> start_worker(const WorkerLaunch& launch, std::uint64_t generation,
                                                     const CancelNotifier& cancel);
// The line readers of both streams, set on a ProcessSpec: lines end at "\n" only, trailing CRs
// dropped, any length. Standard output: decoded as UTF-8 (invalid bytes as U+FFFD), blank
// lines skipped, each line parsed into the channel, then EndOfOutput. Standard error: each
// line to the program's standard error as "[dubbing worker] " + line, and into the ring.
void read_worker_stdout(ProcessSpec& spec, std::shared_ptr<WorkerChannel> channel);
void read_worker_stderr(ProcessSpec& spec, std::shared_ptr<StderrRing> ring);
// " Its last messages:\n" and the last ten non-blank lines (trimmed), at most 1500
// characters of them; empty when there are none.
std::string worker_stderr_tail(const StderrRing& ring);
std::string worker_stderr_tail(const DubbingWorker& worker);
// The output broke off: marks the engine exited, waits a little for its exit code and its
// last stderr lines, and answers message + " (exit code N)" when known + "." + the tail.
std::string await_worker_exit(DubbingWorker& worker, std::string_view message, const EngineLimits& limits = {});
// Marks the engine exited, kills its process group and reaps it; never fails.
void kill_worker_process(DubbingWorker& worker);
// The orderly stop of an engine already out of the slot: "shutdown-{generation}", then up to
// `exit_wait` for the end, then the kill. Never fails.
void shutdown_worker(DubbingWorker& worker, const EngineLimits& limits = {});

// The engine that serves the next request, taken with the engine lock held: an exited one
// is dropped, one with other folders is stopped when `require_folders` is set, and an empty
// slot gets a new engine of the next generation (pid and device recorded, its idle watchdog
// started). A failure leaves the slot empty.
struct EngineChoice {
  const std::vector<std::filesystem::path>* allowed_folders = nullptr;
  bool require_folders = false;
};
Outcome<DubbingWorker*> serve_engine(DubbingGroup& dubbing, const AppFolders& folders, const EngineChoice& choice,
                                     const CancelNotifier& cancel, const EngineLimits& limits = {});

// ===== engine requests =========================================================
// One request from a command to its answer: registered for cancelling, processor capacity
// for heavy work, the tool claim, the engine lock, the engine, the exchange, one retry after
// "out_of_memory", everything given back.

struct EngineRequest {
  std::string id;
  std::vector<std::filesystem::path> allowed_folders;
  Json params = Json::object();
  std::string op;
  bool require_folders = false;
  bool needs_compute = false;
};

// How one exchange failed: cancelled, the engine's own failure, or a text of this module.
struct ExchangeError {
  enum class Kind { Cancelled, Failure, Message } kind = Kind::Message;
  WorkerFailure failure;  // Failure
  std::string message;    // Message
};

// The output of the request, or its failure ("A dubbing request named "{id}" is already in
// progress.", the start and exchange texts, the engine's message); a cancel is a cancelled
// Outcome, whose sentence the command gives.
Outcome<Json> run_worker_request(Host& host, AppState& state, const EngineRequest& request,
                                 const EngineLimits& limits = {});
// "A dubbing request named "{id}" is already in progress." when the id is taken.
Result<JobHandle> register_dubbing_job(DubbingGroup& dubbing, const std::string& id);
// Cancels the request of that id, or every one; true when any was found.
bool cancel_dubbing_jobs(DubbingGroup& dubbing, const std::optional<std::string>& id);
// A thread share of the processors, or the GPU slot; when it has to wait, first a progress
// event of stage "waiting". Cancelled while waiting: a cancelled Outcome.
Outcome<CpuShareGrant> acquire_engine_share(Host& host, CpuShareLimiter& limiter, std::string_view id,
                                            std::string_view op, bool use_gpu, const CancelNotifier& cancel,
                                            std::uint32_t processors = 0);
// The engine lock, or none when `cancel` fires first.
std::optional<std::unique_lock<CancellableMutex>> lock_engine_or_cancel(DubbingGroup& dubbing,
                                                                        const CancelNotifier& cancel);
// Sends one request to the engine (the caller holds the engine lock) and follows its
// messages until its result, the cancel (a cancel line, then the kill after the grace) or
// the inactivity limit (the kill).
std::expected<Json, ExchangeError> exchange_worker_request(Host& host, DubbingWorker& worker, std::string_view wire_id,
                                                           std::string_view event_id, std::string_view op,
                                                           const Json& params, const CancelNotifier& cancel,
                                                           const EngineLimits& limits = {});

// ===== engine stops ============================================================

// One per engine: every tick, an engine of this generation unused for the idle limit is
// stopped in order; ends once its engine is gone. Never queues for the engine lock.
// `stop` ends it early (the group is going away).
void watch_worker_idle(DubbingGroup& dubbing, std::uint64_t generation, const EngineLimits& limits,
                       std::stop_token stop);
// Transcription wants the GPU: an idle engine on a GPU is stopped; a busy one is left (the
// GPU slot keeps them apart), as is one on the CPU. Never waits.
void release_gpu_from_worker(AppState& state);
void release_gpu_from_worker(DubbingGroup& dubbing, const EngineLimits& limits);
// The main window is gone: every request is cancelled, then the engine is stopped in order
// once the lock is free, or its process tree ended by pid when the lock stays busy.
void shutdown_worker_on_exit(DubbingGroup& dubbing, const EngineLimits& limits = {});
// SIGKILL to the process group led by `pid`; nothing for 0; failures ignored.
void kill_process_tree(std::uint32_t pid);

// ===== engine commands =========================================================
// What the engine commands do between the bridge and the request path: the checks in their
// order, the parameters of each operation, the unload sequence, the readers of the answers.

// "dub-N" from the shared counter, advanced only when an id is made (the first is "dub-1").
std::string next_dubbing_request_id(DubbingGroup& dubbing);
// The params of "separate": "input_wav", "out_dialogue", "out_background" (checked WAV
// paths inside the folders, in this order), then "shifts" when given. A shifts of 0 fails
// first: "Separation needs at least 1 shift."
Result<Json> build_separate_params(const SeparateRequest& request, const std::vector<std::filesystem::path>& folders);
// The params of "tts.generate": "engine", "text", "language" as sent, "reference_wav" and
// "out_wav" checked, "settings" (only those given). Blank text fails first ("There is no
// text to speak."), then a blank engine or language ("The dubbing engine and language must
// be named.").
Result<Json> build_generate_params(const GenerateLineRequest& request, const std::vector<std::filesystem::path>& folders);
// One ("tts.unload", {"engine": name}) per engine name, in order.
std::vector<std::pair<std::string, Json>> unload_engine_requests(const std::vector<std::string>& engines);

// The commands. An answer of the wrong shape: "The dubbing engine gave an answer this app
// does not understand ({reader's text}). Update the app or reinstall the dubbing engine."
Outcome<SeparateOutput> dubbing_separate(Host& host, AppState& state, const SeparateRequest& request,
                                         const EngineLimits& limits = {});
Outcome<GenerateLineOutput> dubbing_generate_line(Host& host, AppState& state, const GenerateLineRequest& request,
                                                  const EngineLimits& limits = {});
Outcome<WorkerInfo> dubbing_worker_health(Host& host, AppState& state, const EngineLimits& limits = {});
// Asks a running engine to free its models ("tts.unload" per engine, then "separate.unload"),
// stopping at the first failure; with no engine running, nothing is started or sent.
OutcomeStatus dubbing_worker_unload(Host& host, AppState& state, const EngineLimits& limits = {});

}  // namespace quillora
