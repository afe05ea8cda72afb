// The engine commands: their checks in order, the parameters of each operation, the unload
// sequence and the readers of the engine's answers.
#include <fmt/format.h>

#include "core/text.h"
#include "dubbing_worker.h"

namespace quillora {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the reader's text in brackets: a reply without its checksum reads "... does not understand
// (missing field `sha256`). Update the app ...".
template <class T>
Outcome<T> understood(Result<T> read) {
  if (read) return std::move(*read);
  return fail(fmt::format(
      "The dubbing engine gave an answer this app does not understand ({}). Update the app or reinstall the dubbing engine.",
      read.error()));
}

bool blank(std::string_view text) { return trim(text).empty(); }

// The request id the page chose, else a new one.
std::string request_id_of(DubbingGroup& dubbing, const std::optional<std::string>& chosen) {
  // The counter moves only when the page sent no id. An empty string still counts as chosen, since
  // only presence is tested.
  return chosen ? *chosen : next_dubbing_request_id(dubbing);
}

// Sets `params[key]` to the checked engine path of `text`; false with the failure in `error`.
Status put_worker_file(Json& params, const char* key, std::string_view text, const std::vector<fs::path>& folders) {
  // The key is set only after the check passes, so a refused path never enters the params.
  auto checked = checked_worker_file(text, folders);
  if (!checked) return fail(checked.error());
  params[key] = *checked;
  return ok();
}

// A heavy request of a command that carries a project folder: the folder checked, the
// folders prepared, the params built, the request run.
template <class Request, class BuildParams>
Outcome<Json> run_project_request(Host& host, AppState& state, const Request& request, std::string op,
                                  BuildParams build_params, const EngineLimits& limits) {
  // The project must be checked first, because prepare_worker_folders takes it as given and the
  // result becomes the list of folders the engine is allowed.
  auto project = resolve_dubbing_project(state.folders, request.project_dir);
  if (!project) return fail(project.error());
  auto folders = prepare_worker_folders(state.folders, *project);
  if (!folders) return fail(folders.error());
  // Taken before the params are built, so a refused request still uses up a number: if "dub-4"
  // fails on its shifts, the next generated id is "dub-5".
  std::string id = request_id_of(state.dubbing, request.request_id);
  auto params = build_params(request, *folders);
  if (!params) return fail(params.error());
  // The fields are filled by position, with op after params. The two trues are require_folders,
  // which replaces an engine started with other folders, and needs_compute, which makes the
  // request wait for processor capacity.
  return run_worker_request(host, state, EngineRequest{id, *folders, std::move(*params), std::move(op), true, true}, limits);
}

}  // namespace

std::string next_dubbing_request_id(DubbingGroup& dubbing) { return "dub-" + std::to_string(++dubbing.dubbing_request_seq); }

Result<Json> build_separate_params(const SeparateRequest& request, const std::vector<fs::path>& folders) {
  // Absent and 0 differ: an absent count passes and leaves the key out below, while 0 is refused
  // before any path is looked at.
  if (request.shifts && *request.shifts == 0) return fail("Separation needs at least 1 shift.");
  Json params = Json::object();
  if (auto put = put_worker_file(params, "input_wav", request.input_wav, folders); !put) return fail(put.error());
  if (auto put = put_worker_file(params, "out_dialogue", request.out_dialogue, folders); !put) return fail(put.error());
  if (auto put = put_worker_file(params, "out_background", request.out_background, folders); !put) return fail(put.error());
  if (request.shifts) params["shifts"] = *request.shifts;
  return params;
}

Result<Json> build_generate_params(const GenerateLineRequest& request, const std::vector<fs::path>& folders) {
  // Blankness is judged on trimmed text, but the text is sent untrimmed: "  Hi " passes and keeps
  // its spaces.
  if (blank(request.text)) return fail("There is no text to speak.");
  if (blank(request.engine) || blank(request.language)) return fail("The dubbing engine and language must be named.");
  Json params = Json::object();
  params["engine"] = request.engine;
  params["text"] = request.text;
  params["language"] = request.language;
  if (auto put = put_worker_file(params, "reference_wav", request.reference_wav, folders); !put) return fail(put.error());
  if (auto put = put_worker_file(params, "out_wav", request.out_wav, folders); !put) return fail(put.error());
  // The key is present even when no setting was chosen; its value is then {}.
  params["settings"] = record_json(request.settings);
  return params;
}

std::vector<std::pair<std::string, Json>> unload_engine_requests(const std::vector<std::string>& engines) {
  std::vector<std::pair<std::string, Json>> requests;
  // Engines named "a" and "b" give two requests, {"engine":"a"} then {"engine":"b"}; an empty list
  // gives none.
  for (const std::string& name : engines) requests.emplace_back("tts.unload", Json{{"engine", name}});
  return requests;
}

Outcome<SeparateOutput> dubbing_separate(Host& host, AppState& state, const SeparateRequest& request,
                                         const EngineLimits& limits) {
  auto output = run_project_request(host, state, request, "separate", build_separate_params, limits);
  // Moving the error on keeps a cancel a cancel; fail would turn it into an ordinary failure with
  // a text.
  if (!output) return std::unexpected(std::move(output.error()));
  return understood(read_separate_output(*output));
}

Outcome<GenerateLineOutput> dubbing_generate_line(Host& host, AppState& state, const GenerateLineRequest& request,
                                                  const EngineLimits& limits) {
  auto output = run_project_request(host, state, request, "tts.generate", build_generate_params, limits);
  if (!output) return std::unexpected(std::move(output.error()));
  return understood(read_generate_line_output(*output));
}

Outcome<WorkerInfo> dubbing_worker_health(Host& host, AppState& state, const EngineLimits& limits) {
  std::string id = next_dubbing_request_id(state.dubbing);
  auto folders = prepare_worker_folders(state.folders, std::nullopt);
  if (!folders) return fail(folders.error());
  // With both flags false, a running engine answers whatever folders it was started with, and no
  // processor share is awaited. The folders still matter when the slot is empty, since this
  // request then starts an engine with them.
  auto output = run_worker_request(host, state, EngineRequest{id, *folders, Json::object(), "health", false, false}, limits);
  if (!output) return std::unexpected(std::move(output.error()));
  return understood(read_worker_info(*output));
}

// Does not go through run_worker_request, which would start an engine just to empty it. It
// therefore registers, claims and locks by itself, and clears the slot if the engine ends.
OutcomeStatus dubbing_worker_unload(Host& host, AppState& state, const EngineLimits& limits) {
  DubbingGroup& dubbing = state.dubbing;
  std::string id = next_dubbing_request_id(dubbing);
  auto job = register_dubbing_job(dubbing, id);
  if (!job) return fail(job.error());
  auto claim = state.tool_locks.claim_tools({"dubbing-runtime"});
  if (!claim) return fail(claim.error());
  std::optional<ToolUseGuard> tool_claim(std::move(*claim));
  // The job's notifier serves this wait and every exchange below, so one cancel by id ends the
  // unload wherever it stands.
  auto lock = lock_engine_or_cancel(dubbing, *job->notifier());
  if (!lock) return cancelled();
  // Read only once the lock is held, since another holder may replace or drop the engine until
  // then.
  DubbingWorker* engine = dubbing.engine.get();
  if (!engine || engine->exited) return {};

  auto requests = unload_engine_requests(engine->info.engines);
  requests.emplace_back("separate.unload", Json::object());
  OutcomeStatus outcome;
  for (std::size_t i = 0; i < requests.size() && outcome; ++i) {
    const auto& [op, params] = requests[i];
    // Each exchange needs its own wire id while progress keeps the command's id. With two engines,
    // "dub-7" sends "dub-7-0", "dub-7-1" and, for separate.unload, "dub-7-2".
    auto exchanged = exchange_worker_request(host, *engine, id + "-" + std::to_string(i), id, op, params,
                                             *job->notifier(), limits);
    if (exchanged) continue;
    ExchangeError& error = exchanged.error();
    if (error.kind == ExchangeError::Kind::Cancelled) outcome = cancelled();
    else outcome = fail(error.kind == ExchangeError::Kind::Failure ? error.failure.message : error.message);
  }
  // An exchange may have killed the engine, after a cancel or a long silence. The slot is emptied
  // and the pid zeroed together, so a later kill by pid cannot hit a process that reused the
  // number.
  if (engine->exited) {
    dubbing.engine.reset();
    dubbing.engine_pid = 0;
  } else {
    // Also reached after a failure the engine survived; the idle watchdog counts from this moment.
    engine->last_use = Clock::now();
  }
  // Released in reverse order of taking, so whoever claims the tool next does not find the engine
  // still locked by this call.
  lock->unlock();
  tool_claim.reset();
  return outcome;
}

}  // namespace quillora
