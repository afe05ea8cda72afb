// `diarize_audio`: the steps of one speaker detection run, from the request's checks to the
// sorted turns.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <span>

#include "audio_chunks.h"
#include "core/host.h"
#include "core/job_registry.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "diarization.h"
#include "paths.h"
#include "sherpa.h"
#include "subtitles.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJobKeyPrefix = "diarize:";
constexpr std::string_view kPreparingMessage = "Preparing the audio...";
constexpr std::string_view kDetectingMessage = "Detecting speakers...";
constexpr std::string_view kFinishedMessage = "Speaker detection finished";
// Speaker detection gains little from more threads than this, and leaves the rest to others.
constexpr std::uint32_t kMaxThreads = 8;
constexpr std::size_t kFfmpegFailureLines = 4;
constexpr std::size_t kProgramFailureLines = 12;

// Numbers the scratch files of this process's runs: diarize_{pid}_{n}.
std::atomic<std::uint32_t> scratch_counter{0};

// The run's scratch files in "temp", each deleted when the run ends.
struct Scratch {
  TempFile audio;    // {stem}.wav: FFmpeg's 16 kHz mono output
  TempFile options;  // {stem}.cfg: the program's option file
};

Status check_request(const DiarizeRequest& request) {
  if (request.num_speakers && *request.num_speakers == 0) return fail("The number of speakers must be at least 1.");
  if (request.threshold && !(std::isfinite(*request.threshold) && *request.threshold > 0)) {
    return fail("The speaker threshold must be a number above 0.");
  }
  return {};
}

Result<Scratch> make_scratch(const AppFolders& folders) {
  std::string stem = fmt::format("diarize_{}_{}", getpid(), scratch_counter.fetch_add(1));
  auto audio = temp_path(folders, stem + ".wav");
  if (!audio) return fail(audio.error());
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  return Scratch{std::move(*audio), TempFile(*temp / (stem + ".cfg"))};
}

// The last `count` lines of a program's error output, decoded with invalid bytes replaced;
// lines end at "\n" (a "\r" before it dropped), and a final line end starts no new line.
std::string last_output_lines(std::string_view bytes, std::size_t count) {
  std::string text = lossy_utf8(bytes);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return join_lines(std::span(lines).last(std::min(count, lines.size())));
}

std::string last_lines(const std::vector<std::string>& lines, std::size_t count) {
  return join_lines(std::span(lines).last(std::min(count, lines.size())));
}

// 16 kHz mono 16-bit PCM of the input into the scratch WAV, with FFmpeg under the "ffmpeg"
// claim (given back when this returns).
OutcomeStatus extract_audio(Host& host, AppState& state, const DiarizeRequest& request, const Scratch& scratch,
                            const JobHandle& job) {
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  auto ffmpeg = installed_ffmpeg_path(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  emit_diarize_progress(host, request.audio_path, "preparing", 0, kPreparingMessage);
  if (!is_valid_utf8(scratch.audio.path().native())) return fail("The scratch folder's path is not valid UTF-8.");

  auto args = ffmpeg_extract_args(request.audio_path, std::nullopt, false, scratch.audio.path());
  auto run = run_tool_process(*ffmpeg, args, job);
  if (!run) return fail(run.error());
  if (run->exit_code != 0) {
    return fail(fmt::format("FFmpeg could not read the audio of this file.\n{}",
                            last_output_lines(run->stderr_bytes, kFfmpegFailureLines)));
  }
  return {};
}

// A share of at most 8 threads; "waiting" is reported only when the first try must wait.
Outcome<CpuShareGrant> take_cpu_share(Host& host, AppState& state, const DiarizeRequest& request,
                                      const JobHandle& job) {
  std::uint32_t processors = request.processors.value_or(available_cores());
  CpuShareRequest share = CpuShareRequest::threads(std::min(processors, kMaxThreads), 1);
  CpuShareWaitOptions waiting;
  waiting.cancel = job.notifier().get();
  waiting.on_waiting = [&](std::string_view message) {
    emit_diarize_progress(host, request.audio_path, "waiting", 0, message);
  };
  CpuShareWaitResult result = wait_for_cpu_share(state.cpu_share, share, waiting);
  if (result.end != CpuShareWaitEnd::Granted) return cancelled();
  return std::move(result.grant);
}

// The diarization program on the scratch WAV, from its own folder, both streams read for
// turns and progress. Answers the turns of standard output, then those of standard error,
// and the other lines likewise, once the program has exited with code 0.
Outcome<DiarizationOutput> run_program(Host& host, const DiarizationInstall& install, const Scratch& scratch,
                                       const DiarizeRequest& request, std::uint32_t threads, const JobHandle& job) {
  fs::path folder = install.program.parent_path();
  if (folder.empty()) folder = ".";
  auto report = [&host, &request](std::int32_t percentage) {
    emit_diarize_progress(host, request.audio_path, "diarizing", percentage, kDetectingMessage);
  };
  DiarizationOutputReader out(report);
  DiarizationOutputReader err(report);

  ProcessSpec spec;
  spec.program = install.program;
  spec.args = {"--config=" + relative_path(folder, scratch.options.path()),
               relative_path(folder, scratch.audio.path())};
  spec.working_dir = folder;
  spec.cancel = job.notifier();
  spec.on_stdout_line = [&out](std::string_view line) { out.on_line(line); };
  spec.on_stderr_line = [&err](std::string_view line) { err.on_line(line); };
  auto started = std::chrono::steady_clock::now();
  ProcessResult result = run_process(spec);

  switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
      return fail(fmt::format("Failed to run speaker detection: {}", result.start_error));
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Failed to wait for speaker detection: {}", result.start_error));
    case ProcessOutcome::Cancelled:
    case ProcessOutcome::TimedOut: return cancelled();  // no time limit is set: only the job's cancel ends it early
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled: break;
  }

  DiarizationOutput output = out.output();
  DiarizationOutput errors = err.output();
  output.turns.insert(output.turns.end(), errors.turns.begin(), errors.turns.end());
  output.other_lines.insert(output.other_lines.end(), errors.other_lines.begin(), errors.other_lines.end());
  if (!result.succeeded()) {
    return fail(fmt::format("Speaker detection failed.\n{}", last_lines(output.other_lines, kProgramFailureLines)));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logf("diarization", "{} turn(s) in {:.1f} s ({} thread(s))", output.turns.size(), seconds, threads);
  return output;
}

}  // namespace

void emit_diarize_progress(Host& host, const std::string& audio, std::string_view status, std::int32_t percentage,
                           std::string_view message) {
  Json payload{
      {"audio", audio}, {"status", std::string(status)}, {"percentage", percentage}, {"message", std::string(message)}};
  try {
    host.emit(kDiarizeProgressEvent, payload);
  } catch (...) {
    // A lost progress event does not stop the job.
  }
}

Outcome<std::vector<SpeakerTurn>> diarize_audio(Host& host, AppState& state, const DiarizeRequest& request) {
  if (auto checked = check_request(request); !checked) return fail(checked.error());
  JobHandle job = state.transcription_jobs.register_job_replacing(std::string(kJobKeyPrefix) + request.audio_path);

  auto scratch = make_scratch(state.folders);
  if (!scratch) return fail(scratch.error());
  if (auto extracted = extract_audio(host, state, request, *scratch, job); !extracted) return fail(extracted.error());

  auto grant = take_cpu_share(host, state, request, job);
  if (!grant) return fail(grant.error());
  auto claim = state.tool_locks.claim_tools({"diarization"});
  if (!claim) return fail(claim.error());
  auto install = diarization_install(state.folders);
  if (!install) return fail(install.error());

  auto threads = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(grant->threads(), 1, kMaxThreads));
  std::string options = diarization_config(request.num_speakers, request.threshold, threads);
  if (auto written = write_file_atomically(scratch->options.path(), options); !written) {
    return fail(fmt::format("Could not prepare speaker detection: {}", written.error()));
  }

  emit_diarize_progress(host, request.audio_path, "diarizing", 0, kDetectingMessage);
  auto output = run_program(host, *install, *scratch, request, threads, job);
  grant->reset();
  if (!output) return fail(output.error());
  if (output->turns.empty()) return fail("No speech was found in this audio.");

  emit_diarize_progress(host, request.audio_path, "completed", 100, kFinishedMessage);
  return sort_speaker_turns(std::move(output->turns));
}

bool cancel_diarization(AppState& state, const std::string& audio_path) {
  return cancel_job(state.transcription_jobs, std::string(kJobKeyPrefix) + audio_path);
}

}  // namespace quillora
