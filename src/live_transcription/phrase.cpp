// `transcribe_live_phrase`: one phrase of microphone audio through whisper.cpp.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "audio_chunks.h"
#include "core/process.h"
#include "core/text.h"
#include "live_transcription.h"
#include "dubbing_worker.h"  // release_gpu_from_worker
#include "paths.h"
#include "transcription.h"
#include "types.h"
#include "utils.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// 30 seconds of 16 kHz mono 16-bit PCM.
constexpr std::size_t kMaxPhraseBytes = 960'000;
constexpr std::uint64_t kMaxGpuThreads = 16;
// whisper.cpp's standard error kept for the failure sentence.
constexpr std::size_t kStderrBound = std::size_t{1} << 20;
constexpr std::string_view kUnreadableAudio = "The recorded audio could not be read.";
constexpr std::string_view kWhisperBusy =
    "Whisper is busy transcribing a file. Start live transcription again once it has finished.";

bool is_sherpa_model(std::string_view model) { return model == "parakeet" || model == "qwen3-asr"; }

// "live_{pid}_{n}.wav", n from one process-wide counter.
std::string next_scratch_name() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("live_{}_{}.wav", static_cast<long>(getpid()), counter.fetch_add(1));
}

// The program and model of the phrase, or the sentence that says which is missing.
struct WhisperFiles {
  fs::path program;
  fs::path model;
};

Result<WhisperFiles> whisper_files(const AppFolders& folders, const std::string& model) {
  auto program = installed_whisper_program(folders);
  if (!program) return fail(program.error());
  auto model_path = installed_whisper_model(folders, model);
  if (!model_path) return fail(model_path.error());
  return WhisperFiles{*program, *model_path};
}

std::vector<std::string> live_whisper_args(const WhisperFiles& files, const fs::path& audio,
                                           const LivePhraseRequest& request, bool on_gpu, std::uint64_t threads) {
  std::vector<std::string> args = {"-m",  files.model.string(), "-l",  request.language, "-f", audio.string(),
                                   "-nt", "-np",                "-bs", "1",              "-bo", "1",
                                   "--max-context", "0",        "-t",  std::to_string(threads)};
  if (!on_gpu) args.push_back("-ng");
  std::optional<std::string> prompt =
      request.initial_prompt ? clean_initial_prompt(*request.initial_prompt) : std::nullopt;
  if (prompt) args.insert(args.end(), {"--prompt", *prompt});
  return args;
}

// How the wait for whisper.cpp ended.
enum class ChildEnd { Output, StartFailed, WaitFailed, TimedOut, Cancelled };

struct ChildOutput {
  ChildEnd end = ChildEnd::Output;
  ProcessResult result;  // exit code and both streams; the system's text when it failed to start or wait
};

// Runs the child and waits for whichever comes first: its complete output (exit, and both
// streams read to their end), the job's cancellation, or the time limit counted from its start.
// The process layer races exit against cancel in one wait and kills the group on either.
ChildOutput child_output_or_cancel(ProcessSpec spec, std::chrono::milliseconds limit) {
  spec.timeout = limit;
  spec.capture_stdout = true;
  spec.stderr_capture_bytes = kStderrBound;
  ChildOutput output;
  output.result = run_process(spec);
  switch (output.result.outcome) {
    case ProcessOutcome::Cancelled: output.end = ChildEnd::Cancelled; break;
    case ProcessOutcome::TimedOut: output.end = ChildEnd::TimedOut; break;
    case ProcessOutcome::WaitFailed: output.end = ChildEnd::WaitFailed; break;
    case ProcessOutcome::FailedToStart: output.end = ChildEnd::StartFailed; break;
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled: output.end = ChildEnd::Output; break;
  }
  return output;
}

// The share of the phrase: the GPU slot, or threads on the processor. None when cancelled
// (the outcome) or when nothing was granted within the limit (the busy sentence).
Outcome<CpuShareGrant> wait_for_share(AppState& state, bool on_gpu, const CancelToken& cancel,
                                      std::chrono::milliseconds limit) {
  if (on_gpu) release_gpu_from_worker(state);
  CpuShareRequest request = on_gpu ? CpuShareRequest::gpu() : CpuShareRequest::threads(available_cores(), 1);
  CpuShareWaitOptions waiting;
  waiting.cancel = cancel.get();
  waiting.give_up_after = limit;
  CpuShareWaitResult share = wait_for_cpu_share(state.cpu_share, request, waiting);
  switch (share.end) {
    case CpuShareWaitEnd::Granted: return std::move(share.grant);
    case CpuShareWaitEnd::Cancelled: return cancelled();
    case CpuShareWaitEnd::GaveUp: break;
  }
  return fail(std::string(kWhisperBusy));
}

// Registers the phrase, waking the one that held the key: it answers as stopped instead of
// running on where no cancel could reach it. Registrations of live phrases take turns, so
// the wake-up and the registration are one step among them.
JobHandle register_live_phrase(JobRegistry& jobs) {
  static std::mutex turns;
  std::lock_guard lock(turns);
  cancel_job(jobs, live_phrase_key());
  return register_job(jobs, live_phrase_key());
}

}  // namespace

const std::string& live_phrase_key() {
  static const std::string key("\0live-phrase", 12);
  return key;
}

bool cancel_live_phrase(AppState& state) { return cancel_job(state.transcription_jobs, live_phrase_key()); }

Outcome<std::string> transcribe_live_phrase(AppState& state, const LivePhraseRequest& request,
                                            const LivePhraseLimits& limits) {
  if (is_sherpa_model(request.model)) {
    return fail("Live transcription uses a Whisper model. Choose one in the model list.");
  }
  // The front end sends one phrase at a time; a phrase still running is stopped.
  JobHandle job = register_live_phrase(state.transcription_jobs);
  const CancelToken& cancel = job.notifier();

  auto pcm = decode_audio_hex(request.audio_hex);
  if (!pcm) return fail(pcm.error());
  if (pcm->empty() || pcm->size() % 2 != 0 || pcm->size() > kMaxPhraseBytes) return fail(std::string(kUnreadableAudio));

  bool on_gpu = request.use_gpu.value_or(true);
  auto share = wait_for_share(state, on_gpu, cancel, limits.share_wait);
  if (!share) return fail(share.error());
  CpuShareGrant grant = std::move(*share);

  auto tools = state.tool_locks.claim_tools({"whisper"});
  if (!tools) return fail(tools.error());
  auto files = whisper_files(state.folders, request.model);
  if (!files) return fail(files.error());

  auto scratch = temp_path(state.folders, next_scratch_name());
  if (!scratch) return fail(scratch.error());
  if (auto written = write_pcm16_wav(scratch->path(), *pcm); !written) {
    return fail(fmt::format("Could not save the recording: {}", written.error()));
  }
  if (!is_valid_utf8(files->model.native())) return fail("Model path contains invalid UTF-8");
  if (!is_valid_utf8(scratch->path().native())) return fail("Audio path contains invalid UTF-8");

  std::uint64_t threads = on_gpu ? std::clamp<std::uint64_t>(available_cores(), 1, kMaxGpuThreads)
                                 : std::max<std::uint64_t>(grant.threads(), 1);
  ProcessSpec spec;
  spec.program = files->program;
  spec.args = live_whisper_args(*files, scratch->path(), request, on_gpu, threads);
  spec.cancel = cancel;
  if (on_gpu) select_vulkan_device(files->program, spec);
  if (cancel->woken()) return cancelled();

  ChildOutput output = child_output_or_cancel(std::move(spec), limits.run);
  grant.reset();
  const ProcessResult& result = output.result;
  switch (output.end) {
    case ChildEnd::Cancelled: return cancelled();
    case ChildEnd::TimedOut: return timed_out("Whisper took too long to answer.");
    case ChildEnd::StartFailed:
    case ChildEnd::WaitFailed: return fail(fmt::format("Failed to run Whisper: {}", result.start_error));
    case ChildEnd::Output: break;
  }
  if (!result.succeeded()) {
    return fail(fmt::format("Transcription failed.\nStderr: {}", trim(lossy_utf8(result.stderr_text))));
  }
  return clean_live_text(result.stdout_text);
}

}  // namespace quillora
