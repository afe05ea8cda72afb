// One engine request from a command to its answer, and the exchange of its lines.
#include <fmt/format.h>

#include "core/log.h"
#include "dependencies/dubbing_runtime.h"  // read_runtime_variant
#include "dubbing_worker.h"
#include "dubbing_worker/engine_wait.h"

namespace quillora {
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kStoppedUnexpectedly = "The dubbing engine stopped unexpectedly";

std::unexpected<ExchangeError> exchange_message(std::string text) {
  return std::unexpected(ExchangeError{ExchangeError::Kind::Message, {}, std::move(text)});
}
std::unexpected<ExchangeError> exchange_cancelled() { return std::unexpected(ExchangeError{ExchangeError::Kind::Cancelled, {}, {}}); }

CpuShareRequest share_request(bool use_gpu, std::uint32_t processors) {
  if (use_gpu) return CpuShareRequest::gpu();
  return CpuShareRequest::threads(processors > 0 ? processors : available_cores(), 1);
}

// The capacity that fits the engine: the GPU slot for an engine off the CPU.
bool grant_fits(const CpuShareGrant& grant, const DubbingWorker& engine) {
  bool on_gpu = engine.info.device != "cpu";
  return (grant.kind() == CpuShareGrant::Kind::Gpu) == on_gpu;
}

// The first guess of the capacity, before the engine says where it runs: the last engine's
// device, else the runtime's build.
bool first_guess_gpu(const DubbingGroup& dubbing, const AppFolders& folders) {
  // serve_engine stores 1 or 2 once an engine has started, and the value outlives that engine. A
  // wrong guess is put right later: run_worker_request compares the share with the real device and
  // swaps it.
  switch (dubbing.engine_device.load()) {
    case 1: return false;
    case 2: return true;
    default: return read_runtime_variant(folders);
  }
}

// A failure passes on only its message and loses its code here, so out_of_memory has to look at
// the outcome before this conversion.
Outcome<Json> request_answer(std::expected<Json, ExchangeError> outcome) {
  if (outcome) return std::move(*outcome);
  ExchangeError& error = outcome.error();
  switch (error.kind) {
    case ExchangeError::Kind::Cancelled: return cancelled();
    case ExchangeError::Kind::Failure: return fail(std::move(error.failure.message));
    case ExchangeError::Kind::Message: break;
  }
  return fail(std::move(error.message));
}

bool out_of_memory(const std::expected<Json, ExchangeError>& outcome) {
  return !outcome && outcome.error().kind == ExchangeError::Kind::Failure && outcome.error().failure.code == "out_of_memory";
}

// After "out_of_memory": the other model family is unloaded (its answer does not matter),
// then the request is sent once more, unless it was cancelled meanwhile.
std::expected<Json, ExchangeError> retry_after_out_of_memory(Host& host, DubbingWorker& engine, const EngineRequest& request,
                                                             const Json& params, const JobHandle& job, DubbingGroup& dubbing,
                                                             const EngineLimits& limits) {
  const CancelNotifier& cancel = *job.notifier();
  std::string unload_op = "separate.unload";
  Json unload_params = Json::object();
  if (request.op == "separate") {
    unload_op = "tts.unload";
    unload_params["engine"] = engine.info.engines.empty() ? std::string() : engine.info.engines.front();
  }
  (void)exchange_worker_request(host, engine, request.id + "-unload", request.id, unload_op, unload_params, cancel, limits);
  if (job_superseded(job, dubbing.dubbing_jobs)) return exchange_cancelled();
  // A wire id of its own, such as "a1-retry" for request "a1", keeps late lines of the first try
  // from being taken for this one, while progress is still reported under "a1". If the engine
  // ended during the unload, this call returns at once with the "not running" message.
  return exchange_worker_request(host, engine, request.id + "-retry", request.id, request.op, params, cancel, limits);
}

}  // namespace

// An id that is still in use is refused. run_worker_request calls this first, so a duplicate is
// turned away before it takes capacity or the engine lock.
Result<JobHandle> register_dubbing_job(DubbingGroup& dubbing, const std::string& id) {
  auto job = dubbing.dubbing_jobs.try_register_job(id);
  if (!job) return fail(fmt::format("A dubbing request named \"{}\" is already in progress.", id));
  return std::move(*job);
}

bool cancel_dubbing_jobs(DubbingGroup& dubbing, const std::optional<std::string>& id) {
  if (id) return cancel_job(dubbing.dubbing_jobs, *id);
  return dubbing.dubbing_jobs.cancel_all();
}

Outcome<CpuShareGrant> acquire_engine_share(Host& host, CpuShareLimiter& limiter, std::string_view id, std::string_view op,
                                            bool use_gpu, const CancelNotifier& cancel, std::uint32_t processors) {
  CpuShareWaitOptions options;
  options.cancel = &cancel;
  options.on_waiting = [&](std::string_view) { emit_worker_progress(host, id, op, std::nullopt, "waiting"); };
  CpuShareWaitResult waited = wait_for_cpu_share(limiter, share_request(use_gpu, processors), options);
  // Any end of the wait other than a grant is returned as a cancellation.
  if (waited.end != CpuShareWaitEnd::Granted) return cancelled();
  return std::move(waited.grant);
}

std::optional<std::unique_lock<CancellableMutex>> lock_engine_or_cancel(DubbingGroup& dubbing, const CancelNotifier& cancel) {
  if (!dubbing.engine_mutex.lock_or_cancel(cancel)) return std::nullopt;
  // lock_or_cancel has already taken the mutex, so the guard only takes over its release.
  return std::unique_lock<CancellableMutex>(dubbing.engine_mutex, std::adopt_lock);
}

std::expected<Json, ExchangeError> exchange_worker_request(Host& host, DubbingWorker& worker, std::string_view wire_id,
                                                           std::string_view event_id, std::string_view op,
                                                           const Json& params, const CancelNotifier& cancel,
                                                           const EngineLimits& limits) {
  // The caller must hold the engine lock: requests share one channel, and two readers would take
  // each other's lines. An engine that is killed or ends during the exchange is marked as exited,
  // and the caller has to drop it.
  if (worker.exited) return exchange_message("The dubbing engine is not running.");
  if (!write_worker_line(*worker.child, format_worker_request(wire_id, op, params)))
    return exchange_message(await_worker_exit(worker, kStoppedUnexpectedly, limits));
  Clock::time_point last_message = Clock::now();
  std::optional<Clock::time_point> cancel_deadline;
  for (;;) {
    // Worked out again on every turn, because each item taken from the channel, even an invalid
    // line, restarts the silence limit.
    Clock::time_point silence_deadline = last_message + worker.inactivity_limit;
    Clock::time_point deadline = cancel_deadline ? std::min(*cancel_deadline, silence_deadline) : silence_deadline;
    // Once the cancel line is sent the notifier is left out: it is still woken, so every wait
    // would return Cancelled at once and the engine's answer would not be read.
    WaitEnd end = wait_for_output(*worker.messages, cancel_deadline ? nullptr : &cancel, deadline);
    if (end == WaitEnd::Cancelled) {
      (void)write_worker_line(*worker.child, format_worker_cancel(wire_id));
      // Cancelling is a request to the engine, which gets cancel_grace to answer. A success that
      // arrives in that time is still returned as a success; if the grace period runs out first,
      // the engine is killed.
      cancel_deadline = Clock::now() + worker.cancel_grace;
      continue;
    }
    if (end == WaitEnd::Deadline) {
      Clock::time_point now = Clock::now();
      // The grace period is checked first, so when both limits have passed the caller sees a
      // cancellation and not a report of a hung engine.
      if (cancel_deadline && now >= *cancel_deadline) {
        kill_worker_process(worker);
        return exchange_cancelled();
      }
      if (now < silence_deadline) continue;
      kill_worker_process(worker);
      auto minutes = std::chrono::ceil<std::chrono::minutes>(worker.inactivity_limit).count();
      return exchange_message(fmt::format("The dubbing engine stopped responding (nothing for {} minutes) and was stopped. Try again.{}",
                                          minutes, worker_stderr_tail(worker)));
    }
    std::optional<WorkerOutput> item = worker.messages->try_pop();
    if (!item) continue;
    last_message = Clock::now();
    if (std::holds_alternative<EndOfOutput>(*item))
      return exchange_message(await_worker_exit(worker, kStoppedUnexpectedly, limits));
    if (auto* error = std::get_if<LineError>(&*item)) {
      if (auto* invalid = std::get_if<InvalidLine>(error)) log_line("dubbing", "ignored a worker line: " + invalid->text);
      continue;
    }
    const WorkerMessage& message = std::get<WorkerMessage>(*item);
    if (auto* progress = std::get_if<ProgressMessage>(&message)) {
      if (progress->id == wire_id)
        emit_worker_progress(host, event_id, op, progress->fraction,
                             progress->stage ? std::optional<std::string_view>(*progress->stage) : std::nullopt);
      continue;
    }
    // Results with another id match nothing here and the loop goes on, so a late answer to an
    // earlier request is dropped.
    if (auto* result = std::get_if<ResultMessage>(&message); result && result->id == wire_id) {
      if (result->outcome) return *result->outcome;
      // The engine's own "cancelled" code becomes the Cancelled kind, or request_answer would
      // report it as a failure.
      if (result->outcome.error().code == "cancelled") return exchange_cancelled();
      return std::unexpected(ExchangeError{ExchangeError::Kind::Failure, result->outcome.error(), {}});
    }
  }
}

// Takes things in a fixed order: the job id, a share of capacity if the request needs one, the
// tool claim, then the engine lock. They are held by local objects, so an early return gives them
// back.
Outcome<Json> run_worker_request(Host& host, AppState& state, const EngineRequest& request, const EngineLimits& limits) {
  DubbingGroup& dubbing = state.dubbing;
  auto job = register_dubbing_job(dubbing, request.id);
  if (!job) return fail(job.error());
  const CancelNotifier& cancel = *job->notifier();

  std::optional<CpuShareGrant> grant;
  if (request.needs_compute) {
    auto share = acquire_engine_share(host, state.cpu_share, request.id, request.op, first_guess_gpu(dubbing, state.folders),
                                      cancel, limits.processors);
    if (!share) return std::unexpected(std::move(share.error()));
    grant = std::move(*share);
  }
  auto claim = state.tool_locks.claim_tools({"dubbing-runtime"});
  if (!claim) return fail(claim.error());
  std::optional<ToolUseGuard> tool_claim(std::move(*claim));

  // The engine, with capacity that fits it. Capacity is never awaited with the engine lock
  // held: a request holding a share and queued on the lock would wait on this one forever.
  std::unique_lock<CancellableMutex> lock;
  DubbingWorker* engine = nullptr;
  for (;;) {
    auto locked = lock_engine_or_cancel(dubbing, cancel);
    if (!locked) return cancelled();
    lock = std::move(*locked);
    auto served = serve_engine(dubbing, state.folders, EngineChoice{&request.allowed_folders, request.require_folders},
                               cancel, limits);
    if (!served) return std::unexpected(std::move(served.error()));
    engine = *served;
    // A request without a share takes whatever engine is served. The loop is left only with the
    // lock held.
    if (!grant || grant_fits(*grant, *engine)) break;
    bool on_gpu = engine->info.device != "cpu";
    // The unfitting share goes back first. If the guess was the GPU and the engine reports "cpu",
    // the GPU slot is freed and CPU threads are then asked for without waiting, which may be done
    // under the lock.
    grant.reset();
    CpuShareGrant at_once = try_acquire_cpu_share(state.cpu_share, share_request(on_gpu, limits.processors));
    if (at_once.granted()) {
      grant = std::move(at_once);
      break;
    }
    lock.unlock();
    auto share = acquire_engine_share(host, state.cpu_share, request.id, request.op, on_gpu, cancel, limits.processors);
    if (!share) return std::unexpected(std::move(share.error()));
    // Back to the top with the new share: while the lock was free another request may have
    // replaced the engine, so it is fetched and compared again.
    grant = std::move(*share);
  }

  Json params = request.params;
  // The share decides the thread count and overwrites a "threads" value already in the request.
  // With a GPU share the params go out unchanged.
  if (grant && grant->kind() == CpuShareGrant::Kind::Threads && grant->threads() > 0 && params.is_object())
    params["threads"] = grant->threads();
  auto outcome = exchange_worker_request(host, *engine, request.id, request.id, request.op, params, cancel, limits);
  if (out_of_memory(outcome) && request.needs_compute && !engine->exited && !job_superseded(*job, dubbing.dubbing_jobs))
    outcome = retry_after_out_of_memory(host, *engine, request, params, *job, dubbing, limits);

  if (engine->exited) {
    dubbing.engine.reset();
    dubbing.engine_pid = 0;
  } else {
    // Set before the unlock, because the idle watchdog reads it under the lock and would otherwise
    // count the request's own running time as idle.
    engine->last_use = Clock::now();
  }
  grant.reset();
  lock.unlock();
  tool_claim.reset();
  return request_answer(std::move(outcome));
}

}  // namespace quillora
