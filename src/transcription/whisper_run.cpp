/*
 * Runs whisper.cpp over the extracted audio and answers the transcript text together with a GPU
 * start-up failure line, if one was printed. run_whisper checks the paths and the VAD model, waits
 * for a CPU or GPU share, builds the arguments, may pick a Vulkan device, starts the program and
 * reads the .srt file it wrote. The device choice is remembered for the life of the process in a
 * map behind a mutex, shared by all jobs. The installed_* lookups come earlier, while the job is
 * being prepared.
 */
#include "transcription/whisper_run.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/log.h"
#include "core/text.h"
#include "dependencies.h"
#include "transcription/options.h"
#include "transcription/progress.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultCharsPerLine = 42;
constexpr std::uint32_t kDefaultLinesPerSubtitle = 2;
// Applies to GPU runs, whose grant is not a thread count: 24 cores give 16 threads, 8 cores give
// 8.
constexpr std::uint64_t kMaxGpuThreads = 16;
constexpr std::string_view kVisibleDevices = "GGML_VK_VISIBLE_DEVICES";
constexpr auto kHelpTimeLimit = std::chrono::seconds(10);

bool utf8_path(const fs::path& path) { return is_valid_utf8(path.native()); }

// --- Vulkan device choice --------------------------------------------------------------

using VulkanKey = std::pair<std::string, std::int64_t>;

// A static inside a function is created on first use, and the language makes that creation
// thread-safe. Hold this mutex for every access to the map below.
std::mutex& vulkan_cache_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Keyed by program path and modification time, so a program replaced at the same path is listed
// afresh. An entry holding no value is an answer too: the listing was done and no device needs to
// be chosen.
std::map<VulkanKey, std::optional<std::uint64_t>>& vulkan_device_cache() {
  static std::map<VulkanKey, std::optional<std::uint64_t>> cache;
  return cache;
}

std::int64_t modification_time(const fs::path& program) {
  std::error_code ec;
  auto time = fs::last_write_time(program, ec);
  // A time that cannot be read still gives a usable key; the path alone then tells programs apart.
  if (ec) return 0;  // the epoch
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The program's "--help" text: both streams, invalid bytes replaced, one after the other.
// None when the job was cancelled meanwhile (the run is stopped at once).
std::optional<std::string> help_text(const fs::path& program, const CancelToken& cancel) {
  std::vector<std::string> stderr_lines;
  ProcessSpec spec;
  spec.program = program;
  spec.args = {"--help"};
  spec.capture_stdout = true;
  spec.stdin_data = std::string();
  spec.timeout = kHelpTimeLimit;
  spec.cancel = cancel;
  spec.on_stderr_line = [&stderr_lines](std::string_view line) { stderr_lines.emplace_back(line); };
  ProcessResult result = run_process(spec);
  // Cancellation and failure are kept apart: no value tells the caller to remember nothing, while
  // the empty text below parses to "no device to choose", which is remembered. A non-zero exit
  // status is not a failure here, and its text is used.
  if (result.outcome == ProcessOutcome::Cancelled) return std::nullopt;
  if (result.outcome == ProcessOutcome::FailedToStart || result.outcome == ProcessOutcome::WaitFailed ||
      result.outcome == ProcessOutcome::TimedOut) {
    return std::string();
  }
  std::string text = lossy_utf8(result.stdout_text);
  // Without this line break the last line of standard output would run into the first of standard
  // error, and parse_vulkan_devices, which looks at line starts, could miss a device.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + lossy_utf8(join_lines(stderr_lines));
}

std::optional<std::uint64_t> decimal_index(std::string_view text) {
  return parse_integer<std::uint64_t>(trim(text), SignRule::Plus);
}

// --- The run ---------------------------------------------------------------------------

Result<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(system_error_text(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The input stream is checked and not the string stream: copying an empty file sets the fail bit
  // on the latter only, so an empty transcript reads as empty text.
  if (in.bad()) return fail(system_error_text(errno));
  std::string text = std::move(bytes).str();
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// The transcript whisper.cpp wrote: the expected file, else the first ".srt" in the temp
// folder whose name carries the work stem.
Result<fs::path> find_whisper_srt(const WhisperRun& run) {
  std::error_code ec;
  if (fs::exists(run.expected_transcript, ec)) return run.expected_transcript;
  // A folder that cannot be opened or read ends the loop through ec, and the search then fails
  // with the "not found" sentence below.
  for (fs::directory_iterator it(run.temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    // Requiring the work stem keeps the search from picking up the transcript of another input
    // that lies in the same temp folder.
    if (is_valid_utf8(name) && name.size() >= 4 && name.ends_with(".srt") &&
        name.find(run.work_stem) != std::string::npos) {
      return it->path();
    }
  }
  return fail(fmt::format("Transcription completed but SRT file not found. Expected: {}",
                          lossy_utf8(run.expected_transcript.native())));
}

CpuShareRequest share_request(const WhisperRun& run) {
  // A GPU run asks for the GPU slot and ignores parallel_jobs, which only divides processor
  // threads.
  if (run.use_gpu) return CpuShareRequest::gpu();
  return CpuShareRequest::threads(available_cores(), run.parallel_jobs.value_or(1));
}

}  // namespace

Result<fs::path> installed_whisper_program(const AppFolders& folders) {
  auto program = dependency_binary_path(folders, "whisper");
  if (!program) return fail(program.error());
  std::error_code ignored;
  if (!fs::exists(*program, ignored)) return fail("Whisper not found. Please download Whisper from Settings first.");
  return *program;
}

Result<fs::path> installed_whisper_model(const AppFolders& folders, const std::string& model) {
  // Built up front because two checks below answer it: a name with separators and a missing file
  // look the same to the user.
  std::string not_found =
      fmt::format("Whisper model '{}' not found. Please download it from Settings first.", lossy_utf8(model));
  // The model name becomes part of a file name; a name with separators would reach
  // outside the models folder, so it names no installed model.
  if (model.find_first_of("/\\") != std::string::npos) return fail(not_found);
  auto path = whisper_model_path(folders, model);
  if (!path) return fail(path.error());
  std::error_code ignored;
  if (!fs::exists(*path, ignored)) return fail(not_found);
  return *path;
}

std::optional<Failure> unfinished_step_failure(const ProcessResult& result, std::string_view start_failure,
                                              std::string_view program) {
  // No value means only that the program ran to an end of its own, possibly with an error status
  // or by a signal. Callers still have to check succeeded() afterwards.
  switch (result.outcome) {
    case ProcessOutcome::FailedToStart: return Failure(fmt::format("{}: {}", start_failure, result.start_error));
    case ProcessOutcome::WaitFailed: return Failure(fmt::format("Failed to wait for {}: {}", program, result.start_error));
    // The text is empty because the ending itself says what happened.
    case ProcessOutcome::Cancelled: return Failure(Ending::Cancelled, {});
    // Neither step of a transcription runs under a time limit: a long recording takes hours
    // on a processor and only the user can tell when it is not worth waiting for, so today
    // no step ends this way. Were a limit set, running out of it is not the user's cancel:
    // the job fails with this sentence, so the user learns that the program gave up rather
    // than being told that they stopped it themselves.
    case ProcessOutcome::TimedOut: return Failure(Ending::TimedOut, fmt::format("{} did not finish in time", program));
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled: break;
  }
  return std::nullopt;
}

std::uint64_t cue_line_width(std::optional<std::uint32_t> max_chars_per_line,
                             std::optional<std::uint32_t> max_lines_per_subtitle) {
  // The first factor is widened to 64 bits before multiplying, so two 32-bit limits cannot
  // overflow the product. The defaults give 42 * 2 = 84 characters for a whole cue, not for one
  // line.
  return std::uint64_t{max_chars_per_line.value_or(kDefaultCharsPerLine)} *
         max_lines_per_subtitle.value_or(kDefaultLinesPerSubtitle);
}

Result<std::optional<fs::path>> whisper_vad_model(const WhisperRun& run) {
  // Three answers are possible: success without a path when VAD is off, success with the model's
  // path, and failure when VAD is on but its model is missing. The job does not quietly run
  // without VAD in that last case.
  if (!run.use_vad) return std::optional<fs::path>();
  fs::path model = run.models_dir / "ggml-silero-vad.bin";
  std::error_code ec;
  if (!fs::exists(model, ec)) {
    return fail(
        "Voice Activity Detection is enabled, but the Silero VAD model is not installed.\n"
        "Install it from Settings → Speech Engines, or turn VAD off in Settings → General.");
  }
  return std::optional<fs::path>(model);
}

std::vector<std::string> whisper_args(const WhisperRun& run, const std::optional<fs::path>& vad_model, bool on_cpu,
                                      std::uint64_t threads) {
  // "-of" takes the output path without an extension and "-osrt" adds ".srt", which yields
  // expected_transcript. "-pp" makes whisper.cpp print the "progress = 45%" lines that the
  // standard error reader looks for.
  std::vector<std::string> args = {"-m", run.model.string(), "-l", run.language, "-f", run.audio.string(),
                                   "-of", run.transcript_stem.string(), "-osrt", "-pp"};
  // A prompt of nothing but white space is cleaned to no value and is then treated as if none had
  // been given, also in the context choice below.
  std::optional<std::string> prompt = run.initial_prompt ? clean_initial_prompt(*run.initial_prompt) : std::nullopt;
  if (prompt) args.insert(args.end(), {"--prompt", *prompt});
  if (run.optimize_timestamps) {
    // The length limit is for the whole cue, both lines together, and "-sow" makes whisper.cpp
    // split at words and not inside them.
    args.insert(args.end(),
                {"-ml", std::to_string(cue_line_width(run.max_chars_per_line, run.max_lines_per_subtitle)), "-sow"});
  }
  if (vad_model) args.insert(args.end(), {"--vad", "-vm", vad_model->string()});
  // With a context of 0, whisper.cpp does not carry earlier text into the next window. A prompt
  // without reduce_hallucinations is the one case that keeps the program's own default.
  if (!prompt || run.reduce_hallucinations) args.insert(args.end(), {"--max-context", "0"});
  if (on_cpu) args.push_back("-ng");
  args.insert(args.end(), {"-t", std::to_string(threads)});
  return args;
}

// Looks for the first listed device with "uma: 0", meaning memory of its own and not shared with
// the processor. From "ggml_vulkan: 1 = Some GPU | uma: 0 | fp16: 1" it answers 1. Lines with the
// prefix but no "=", such as a device count, are passed over.
std::optional<std::uint64_t> parse_vulkan_devices(std::string_view text) {
  constexpr std::string_view kPrefix = "ggml_vulkan:";
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // After a last line without a line break the rest becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.starts_with(kPrefix)) continue;
    std::string_view rest = trim(line.substr(kPrefix.size()));
    std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) continue;
    auto index = decimal_index(rest.substr(0, equals));
    if (!index || rest.substr(equals + 1).find("uma: 0") == std::string_view::npos) continue;
    // Device 0 is what whisper.cpp takes by itself, so there is nothing to override, and the
    // search stops without looking at later devices.
    if (*index == 0) return std::nullopt;
    return index;
  }
  return std::nullopt;
}

void select_vulkan_device(const fs::path& program, ProcessSpec& spec) {
  // A device list already set in the environment wins, and the program is not even asked for its
  // devices.
  if (std::getenv(std::string(kVisibleDevices).c_str())) return;
  if (read_whisper_variant(program.parent_path()) != "vulkan") return;
  VulkanKey key{program.string(), modification_time(program)};
  // The outer optional tells whether the cache had an entry, the inner one whether that entry
  // names a device; flattening them would repeat the listing for each run that needs no override.
  std::optional<std::optional<std::uint64_t>> cached;
  {
    // The lock covers only the lookup, as the listing can take up to 10 seconds and would hold up
    // other jobs. Two jobs may therefore both list the same program, and the later one overwrites
    // the entry.
    std::lock_guard lock(vulkan_cache_mutex());
    if (auto it = vulkan_device_cache().find(key); it != vulkan_device_cache().end()) cached = it->second;
  }
  std::optional<std::uint64_t> device;
  if (cached) {
    device = *cached;
  } else {
    // A cancelled listing says nothing about the build: nothing is remembered, and the
    // job ends before its run starts.
    auto help = help_text(program, spec.cancel);
    if (!help) return;
    device = parse_vulkan_devices(*help);
    std::lock_guard lock(vulkan_cache_mutex());
    vulkan_device_cache()[key] = device;
  }
  if (!device) return;
  logf("transcribe", "Vulkan: using dedicated GPU {} rather than device 0", *device);
  spec.env_set[std::string(kVisibleDevices)] = std::to_string(*device);
}

Outcome<WhisperOutput> run_whisper(Host& host, CpuShareLimiter& limiter, const CancelToken& cancel,
                                  const WhisperRun& run) {
  // These checks and the VAD check come before the wait, so a run that cannot work does not queue
  // for a share first.
  if (!utf8_path(run.model)) return fail("Model path contains invalid UTF-8");
  if (!utf8_path(run.audio)) return fail("Audio path contains invalid UTF-8");
  if (!utf8_path(run.transcript_stem)) return fail("Output path contains invalid UTF-8");
  auto vad_model = whisper_vad_model(run);
  if (!vad_model) return fail(vad_model.error());

  CpuShareRequest request = share_request(run);
  CpuShareWaitOptions waiting;
  waiting.cancel = cancel.get();
  waiting.on_waiting = [&](std::string_view message) {
    emit_transcribe_progress(host, run.video, "waiting", 0, std::string(message));
  };
  CpuShareWaitResult share = wait_for_cpu_share(limiter, request, waiting);
  // The wait has no time limit here, so only the job's cancellation ends it ungranted.
  if (share.end != CpuShareWaitEnd::Granted) return cancelled();
  CpuShareGrant grant = std::move(share.grant);
  // The kind of grant, not the request, decides between processor and GPU from here on, so "-ng"
  // and the thread count agree with what was given.
  bool on_cpu = grant.kind() == CpuShareGrant::Kind::Threads;
  std::uint64_t threads = on_cpu ? std::max<std::uint64_t>(grant.threads(), 1)
                                 : std::min<std::uint64_t>(available_cores(), kMaxGpuThreads);

  const std::string message = "Running Whisper transcription...";
  emit_transcribe_progress(host, run.video, "transcribing", 0, message);

  // One gate for both readers: if standard error has already reported 45, a segment time worth 40
  // on standard output sends no event.
  auto gate = std::make_shared<ProgressGate>();
  WhisperOutputReport out(WhisperOutputReport::Kind::SegmentTimes, host, run.video, gate, run.duration);
  WhisperOutputReport err(WhisperOutputReport::Kind::Percent, host, run.video, gate, run.duration);
  ProcessSpec spec;
  spec.program = run.program;
  spec.args = whisper_args(run, *vad_model, on_cpu, threads);
  spec.cancel = cancel;
  // Both handlers refer to the local reports, which must outlive run_process.
  spec.on_stdout_line = [&out](std::string_view line) { out.on_line(line); };
  spec.on_stderr_line = [&err](std::string_view line) { err.on_line(line); };
  // Has to follow the setting of spec.cancel, because the device listing runs under the same
  // token.
  if (run.use_gpu) select_vulkan_device(run.program, spec);
  // A job cancelled during the device listing does not start the program: one that ends at
  // once could otherwise finish before the process layer sees the cancellation.
  if (spec.cancel && spec.cancel->woken()) return cancelled();
  ProcessResult result = run_process(spec);
  // Released as soon as the program has ended, so that reading the transcript does not hold the
  // slot.
  grant.reset();

  if (auto failure = unfinished_step_failure(result, "Failed to run Whisper", "Whisper")) return fail(*failure);
  std::vector<std::string> out_lines = out.lines();
  std::vector<std::string> err_lines = err.lines();
  // Also reached when a signal ended the program; both streams go into the message.
  if (!result.succeeded()) {
    return fail(fmt::format("Transcription failed.\nStdout: {}\nStderr: {}", join_lines(out_lines),
                            join_lines(err_lines)));
  }
  // Looked up after a successful run: whisper.cpp can fail to start the GPU and still finish on
  // the processor, and this line is how the user hears of it.
  std::optional<std::string> gpu_failure = run.use_gpu ? find_gpu_failure_line(err_lines) : std::nullopt;

  auto found = find_whisper_srt(run);
  if (!found) return fail(found.error());
  auto text = read_text_file(*found);
  if (!text) return fail(fmt::format("Failed to read the transcript: {}", text.error()));
  // A transcript found under another name is not covered by the job's own TempFile, so it is
  // removed here once its text has been read. The expected file is left to the job.
  if (*found != run.expected_transcript) {
    std::error_code ignored;
    fs::remove(*found, ignored);
  }
  return WhisperOutput{std::move(*text), std::move(gpu_failure)};
}

}  // namespace quillora
