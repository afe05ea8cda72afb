/*
 * Carries one transcription from request to saved subtitles. transcribe_video sets the order: it
 * claims the tools and the input, lets prepare collect paths and work-file names, extracts the
 * audio with FFmpeg, recognises it with whisper.cpp or a sherpa-onnx engine, and passes the SRT
 * text to the finishing step. Prepared is filled once and only read afterwards. The claims, the
 * work files and the chunks are locals of transcribe_video, so an early return gives them back
 * too. A failed or cancelled step ends the job at once with that step's error.
 */
#include "transcription/job.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <filesystem>

#include "audio_chunks.h"
#include "core/temp_file.h"
#include "tool_lookup.h"
#include "transcription/work_claims.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "paths.h"
#include "sherpa.h"
#include "subtitle_formats.h"
#include "transcription/cues.h"
#include "transcription/file_names.h"
#include "transcription/finishing.h"
#include "transcription.h"
#include "dubbing_worker.h"  // release_gpu_from_worker
#include "transcription/options.h"
#include "transcription/progress.h"
#include "transcription/whisper_run.h"
#include "types.h"
#include "utils.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxThreadsPerProcess = 8;
constexpr std::uint64_t kMaxProcesses = 4;
// The comparison with this limit is strict, so a file of exactly 180 s already takes the split
// path and asks for 180 / 90 = 2 processes.
constexpr double kShortAudioSeconds = 180;
constexpr double kSecondsPerProcess = 90;
constexpr std::string_view kExtractingStatus = "extracting_audio";
constexpr std::string_view kExtractingMessage = "Extracting audio from video...";

// Each list names both programs the job will run: FFmpeg for the extraction and the engine's own
// for the recognition. Whisper leaves the switch and shares the return at the end, which also
// gives the function a value on every path.
std::vector<std::string> tool_keys(TranscriptionEngine engine) {
  switch (engine) {
    case TranscriptionEngine::Qwen3Asr: return {"ffmpeg", "qwen3asr"};
    case TranscriptionEngine::Parakeet: return {"ffmpeg", "parakeet"};
    case TranscriptionEngine::Whisper: break;
  }
  return {"ffmpeg", "whisper"};
}

// The sherpa-onnx engine behind a transcription engine other than Whisper.
SherpaEngine sherpa_engine(TranscriptionEngine engine) {
  // The engine must not be Whisper, which would come out as Parakeet; both callers are on the
  // non-Whisper branch.
  return engine == TranscriptionEngine::Qwen3Asr ? SherpaEngine::Qwen3Asr : SherpaEngine::Parakeet;
}

bool file_exists(const fs::path& path) {
  // The error_code overload keeps a failed query from throwing; a path that cannot be examined
  // counts as absent.
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Step 1 of 2 is fixed here, while emit_transcribe_progress fixes step 2 of 2 for the recognition,
// so each phase must use its own emitter.
void emit_extracting(Host& host, const std::string& video, std::int32_t percentage, const std::string& message) {
  TranscribeProgressPayload payload{video, std::string(kExtractingStatus), 1, 2, percentage, message, std::nullopt};
  try {
    host.emit(kTranscribeProgressEvent, transcribe_progress_json(payload));
  } catch (...) {
    // A lost progress event does not stop the job.
  }
}

// Everything the job prepared before its first program run.
struct Prepared {
  TranscriptionEngine engine = TranscriptionEngine::Whisper;
  fs::path models_dir;
  fs::path temp_dir;
  fs::path ffmpeg;
  // This path and the next stay empty for a sherpa-onnx engine.
  fs::path whisper;
  fs::path whisper_model;
  // Set by prepare exactly when the engine is not Whisper; run_sherpa_engine dereferences it
  // without a check.
  std::optional<SherpaAsrInstall> sherpa;
  // In seconds; 0 stands for unknown, and the progress readers then send no percentages from time
  // stamps.
  double duration = 0;
  std::string stem;       // the input's file stem, for the default output name
  std::string work_stem;  // names the job's work files: audio_{work_stem}.wav, transcript_{work_stem}.srt
  TempFile audio;
  TempFile transcript;
};

// What the job needs before its first program runs, once the engine is known, the tools are
// claimed and the job is registered: the models and temp folders, FFmpeg and the engine's
// program and model, the media's duration, and the names of the work files.
Outcome<Prepared> prepare(const AppFolders& folders, const TranscribeRequest& request, TranscriptionEngine engine,
                          const CancelToken& cancel) {
  Prepared job;
  job.engine = engine;
  auto models = folders.data_subpath("models");
  if (!models) return fail(models.error());
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  job.models_dir = *models;
  job.temp_dir = *temp;
  std::error_code ec;
  fs::create_directories(job.temp_dir, ec);
  // A folder that already exists is not an error here, so only a real failure to create it ends
  // the job.
  if (ec) return fail(ec.message());

  // The program's own FFmpeg, else (on Linux) the system's.
  auto ffmpeg = find_tool_program(folders, "ffmpeg");
  if (!ffmpeg) return fail(ffmpeg.error());
  auto ffprobe = find_tool_program(folders, "ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  // The lookup has two layers: the checks above catch a lookup that failed, these two catch one
  // that worked but found no program.
  if (!*ffmpeg) return fail("FFmpeg not found. Please download FFmpeg from Settings first.");
  if (!*ffprobe) return fail("FFprobe not found. Please download FFmpeg from Settings first.");
  job.ffmpeg = (*ffmpeg)->path;

  // The engine's program and model are looked up before the extraction, so a missing model fails
  // the job at once and not after FFmpeg has worked through a long video.
  if (engine == TranscriptionEngine::Whisper) {
    auto whisper = installed_whisper_program(folders);
    if (!whisper) return fail(whisper.error());
    auto model = installed_whisper_model(folders, request.model);
    if (!model) return fail(model.error());
    job.whisper = *whisper;
    job.whisper_model = *model;
  } else {
    auto install = sherpa_engine_install(folders, sherpa_engine(engine));
    if (!install) return fail(install.error());
    job.sherpa = *install;
  }

  // Without a duration the job still runs, only without percentages.
  auto duration = probe_media_duration((*ffprobe)->path, request.video_path, cancel);
  job.duration = duration ? *duration : 0;
  // A failed probe was turned into duration 0 above, so a cancellation during the probe would go
  // unnoticed unless the token itself is asked here.
  if (cancel->woken()) return cancelled();

  job.stem = input_file_stem(request.video_path);
  job.work_stem = work_file_stem(request.video_path);
  job.audio = TempFile(job.temp_dir / fmt::format("audio_{}.wav", job.work_stem));
  // This name has to stay in step with transcript_stem in whisper_run_for: whisper.cpp is given
  // the path without its extension and adds ".srt" itself.
  job.transcript = TempFile(job.temp_dir / fmt::format("transcript_{}.srt", job.work_stem));
  return job;
}

// The audio extraction (its events say step 1 of 2): 16 kHz mono 16-bit PCM from the input.
OutcomeStatus extract_audio(Host& host, const TranscribeRequest& request, const Prepared& job, const CancelToken& cancel) {
  const std::string& video = request.video_path;
  emit_extracting(host, video, 0, std::string(kExtractingMessage));
  // The path is checked before FFmpeg starts, so an unusable temp folder name gives this sentence
  // and not an FFmpeg error.
  if (!is_valid_utf8(job.audio.path().native())) return fail("Audio path contains invalid UTF-8");

  auto gate = std::make_shared<ProgressGate>();
  ExtractionProgressReport report(host, video, gate, job.duration);
  ProcessSpec spec;
  spec.program = job.ffmpeg;
  // A request that leaves these open gets audio track 0 and the GPU switched on.
  spec.args = ffmpeg_extract_args(request.video_path, request.audio_track.value_or(0), request.use_gpu.value_or(true),
                                  job.audio.path());
  spec.cancel = cancel;
  // The handler holds a reference to the local report, which therefore has to be declared before
  // the run and outlive it.
  spec.on_stderr_line = [&report](std::string_view line) { report.on_line(line); };
  ProcessResult result = run_process(spec);

  // This covers runs that never started, were cancelled or could not be waited for. The exit
  // status is looked at only after it, so a cancelled FFmpeg is not reported as a failed
  // extraction.
  if (auto failure = unfinished_step_failure(result, "Failed to extract audio", "FFmpeg")) return fail(*failure);
  std::vector<std::string> lines = report.lines();
  if (!result.succeeded()) return fail(fmt::format("Audio extraction failed: {}", join_lines(lines)));
  // A successful exit status alone is not taken as proof of a result; the recognition needs the
  // file itself.
  if (!file_exists(job.audio.path())) {
    return fail(fmt::format(
        "Audio extraction completed but output file was not created.\nExpected: {}\n"
        "This may be due to invalid characters in the filename or filesystem issues.\nFFmpeg stderr: {}",
        lossy_utf8(job.audio.path().native()), lines.empty() ? std::string("No error output") : join_lines(lines)));
  }
  emit_extracting(host, video, 100, "Audio extracted successfully");
  return {};
}

// Called once the audio has been extracted, so a failed extraction leaves no new output folder
// behind. A path from the request is used as it stands, and only its missing parent folders are
// created.
Result<fs::path> output_path_for(const TranscribeRequest& request) {
  if (!request.output_path) return default_output_path(request.video_path, request.language);
  fs::path output = *request.output_path;
  fs::path parent = output.parent_path();
  // A bare name such as "talk.srt" has an empty parent, and there is no folder to create for it.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", lossy_utf8(parent.native()), ec.message()));
  }
  return output;
}

// Copies the request and the prepared paths into one value and settles the open options: timestamp
// optimisation and GPU default to on, voice detection and hallucination reduction to off. The line
// limits and parallel_jobs stay optional, as their defaults are applied where they are used.
WhisperRun whisper_run_for(const TranscribeRequest& request, const Prepared& job) {
  WhisperRun run;
  run.video = request.video_path;
  run.program = job.whisper;
  run.model = job.whisper_model;
  run.models_dir = job.models_dir;
  run.audio = job.audio.path();
  run.transcript_stem = job.temp_dir / fmt::format("transcript_{}", job.work_stem);
  run.expected_transcript = job.transcript.path();
  run.temp_dir = job.temp_dir;
  run.work_stem = job.work_stem;
  run.duration = job.duration;
  run.language = request.language;
  run.initial_prompt = request.initial_prompt;
  run.max_chars_per_line = request.max_chars_per_line;
  run.max_lines_per_subtitle = request.max_lines_per_subtitle;
  run.optimize_timestamps = request.optimize_whisper_timestamps.value_or(true);
  run.use_vad = request.use_vad.value_or(false);
  run.reduce_hallucinations = request.reduce_hallucinations.value_or(false);
  run.use_gpu = request.use_gpu.value_or(true);
  run.parallel_jobs = request.parallel_jobs;
  return run;
}

std::uint32_t cue_width(const TranscribeRequest& request) {
  std::uint64_t width = cue_line_width(request.max_chars_per_line, request.max_lines_per_subtitle);
  // The width is a 64-bit product, so it is capped before it is narrowed: 100000 characters times
  // 100000 lines would otherwise wrap round to an unrelated small width. Without limits in the
  // request it is 42 * 2 = 84.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX));
}

// The recognition with a sherpa-onnx engine (its events say step 2 of 2): silence-aligned
// chunks recognised in parallel.
// `chunks` is the caller's, so the chunk files live until the finishing step.
Outcome<std::string> run_sherpa_engine(Host& host, AppState& state, const TranscribeRequest& request,
                                      const Prepared& job, const CancelToken& cancel,
                                      std::vector<AudioChunk>& chunks) {
  const SherpaAsrInstall& install = *job.sherpa;
  std::string_view name = engine_display_name(install.engine);
  const std::string& video = request.video_path;

  CpuShareWaitOptions waiting;
  waiting.cancel = cancel.get();
  waiting.on_waiting = [&](std::string_view message) {
    emit_transcribe_progress(host, video, "waiting", 0, std::string(message));
  };
  CpuShareRequest share_request = CpuShareRequest::threads(available_cores(), request.parallel_jobs.value_or(1));
  CpuShareWaitResult share = wait_for_cpu_share(state.cpu_share, share_request, waiting);
  // The wait is given no time limit, so an end without a grant is answered as a cancellation.
  if (share.end != CpuShareWaitEnd::Granted) return cancelled();
  CpuShareGrant grant = std::move(share.grant);
  // At least one thread, because plan_chunks hands a count of 0 straight on for short audio.
  std::uint64_t threads = std::max<std::uint64_t>(grant.threads(), 1);

  // The clock starts after the wait for a share, so the logged time covers splitting and
  // recognition only.
  auto started = std::chrono::steady_clock::now();
  std::string message = fmt::format("Running {} transcription...", name);
  emit_transcribe_progress(host, video, "transcribing", 0, message);

  auto wav = check_wav_16k_mono(job.audio.path());
  // The extracted file's own sample count is preferred to the probed duration: 4,800,000 samples
  // at 16 kHz are 300 s. The probed value serves only when the WAV check fails.
  double audio_seconds = wav ? static_cast<double>(wav->samples) / 16000.0 : job.duration;
  ChunkPlan plan = plan_chunks(audio_seconds, threads);

  try {
    // Splitting reports trouble by throwing, while the rest of the job passes errors as values;
    // the handler below converts one into the other.
    chunks = split_audio(job.audio.path(), job.temp_dir, job.work_stem, job.duration, plan.processes);
  } catch (const std::exception& error) {
    return fail(fmt::format("Could not prepare the audio: {}", error.what()));
  }
  std::uint32_t per_process = plan.threads;
  // With fewer chunks than planned, the granted threads are spread again. A plan of 4 processes
  // with 4 threads on 16 threads becomes 8 threads each when only 2 chunks come back.
  if (chunks.size() < plan.processes) per_process = threads_per_chunk(threads, chunks.size());

  // The callback keeps its own copies of the video path and the message but only a reference to
  // the host.
  auto progress = std::make_shared<ChunkProgress>(chunks, [&host, video, message](std::int32_t percent) {
    emit_transcribe_progress(host, video, "transcribing", percent, message);
  });
  auto runs = run_sherpa_chunks(install, job.temp_dir, job.work_stem, chunks, per_process, progress, *cancel);
  if (!runs) return fail(runs.error());

  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logf("sherpa", "{}: {:.0f} s of audio in {:.1f} s ({} process(es) x {} thread(s))", name, audio_seconds, elapsed,
       chunks.size(), per_process);
  // The share is given back before the text work below, which does not need the granted threads.
  grant.reset();

  std::vector<AsrSegment> segments;
  for (auto& output : *runs) {
    for (auto& segment : output.segments) segments.push_back(std::move(segment));
  }
  // A stable sort keeps segments with equal starts in chunk order. std::strong_order ranks even a
  // floating-point NaN, where a plain < would break the ordering the sort relies on.
  std::stable_sort(segments.begin(), segments.end(), [](const AsrSegment& a, const AsrSegment& b) {
    return std::strong_order(a.start, b.start) < 0;
  });
  // No speech is a failure, so no empty subtitle file gets written.
  if (segments.empty()) return fail(fmt::format("{} found no speech in this file.", name));
  return entries_to_srt(segments_to_cues(segments, cue_width(request)));
}

}  // namespace

// A split always leaves at least 4 threads per process, because the count is capped at threads /
// 4. For 600 s on 16 threads the length asks for 6 processes, the threads allow 4 and the limit is
// 4, so the plan is 4 processes with 4 threads. For 200 s on 8 threads it is 2 with 4. Under 4
// threads nothing is split.
ChunkPlan plan_chunks(double audio_seconds, std::uint64_t threads) {
  if (audio_seconds < kShortAudioSeconds) {
    return {1, static_cast<std::uint32_t>(std::min(threads, kMaxThreadsPerProcess))};
  }
  std::uint64_t quarter = threads / 4;
  std::uint64_t processes = 1;
  if (quarter > 0) {
    double by_length = std::floor(audio_seconds / kSecondsPerProcess);
    // The quotient is capped before the cast, since converting a double too large for the integer
    // type is undefined. A NaN length fails the >= 1 test and gives one process.
    std::uint64_t wanted = by_length >= 1 ? static_cast<std::uint64_t>(std::min(by_length, 1e9)) : 1;
    processes = std::min({wanted, quarter, kMaxProcesses});
  }
  return {static_cast<std::uint32_t>(processes), threads_per_chunk(threads, processes)};
}

std::uint32_t threads_per_chunk(std::uint64_t threads, std::size_t chunks) {
  // Avoids a division by zero, and gives one thread each where the division would round down to
  // none. Otherwise the remainder stays idle: 10 threads for 3 chunks are 3 each.
  if (chunks == 0 || chunks > threads) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(threads / chunks, kMaxThreadsPerProcess));
}

bool cancel_transcribe(AppState& state, const std::string& video_path) {
  // The key is the same video path that transcribe_video registers, so both must be given the
  // identical string.
  return cancel_job(state.transcription_jobs, video_path);
}

Outcome<std::string> transcribe_video(Host& host, AppState& state, const TranscribeRequest& request) {
  auto engine = parse_engine(request.engine, request.model);
  if (!engine) return fail(engine.error());
  // Locals go in reverse order of declaration: the prepared work files first, then the job handle,
  // the work-files claim and last this tool claim. Moving a declaration changes what is still held
  // while the others are cleaned up.
  auto tools = state.tool_locks.claim_tools(tool_keys(*engine));
  if (!tools) return fail(tools.error());
  // The claim outlives the job key (given back at cancel time) and the work files below.
  std::optional<WorkFilesClaim> work_files = WorkFilesClaim::take(request.video_path);
  if (!work_files) return fail("This file is already being transcribed.");
  std::optional<JobHandle> job_handle = state.transcription_jobs.try_register_job(request.video_path);
  if (!job_handle) return fail("This file is already being transcribed.");
  const CancelToken& cancel = job_handle->notifier();

  auto prepared = prepare(state.folders, request, *engine, cancel);
  if (!prepared) return fail(prepared.error());
  Prepared& job = *prepared;

  if (auto extracted = extract_audio(host, request, job, cancel); !extracted) return fail(extracted.error());

  auto output = output_path_for(request);
  if (!output) return fail(output.error());

  std::vector<AudioChunk> chunks;
  std::string srt;
  std::optional<std::string> gpu_failure;
  if (*engine == TranscriptionEngine::Whisper) {
    if (request.use_gpu.value_or(true)) release_gpu_from_worker(state);
    auto result = run_whisper(host, state.cpu_share, cancel, whisper_run_for(request, job));
    if (!result) return fail(result.error());
    srt = std::move(result->srt);
    // Only the Whisper branch sets this; after a sherpa-onnx run it stays empty.
    gpu_failure = std::move(result->gpu_failure_line);
  } else {
    auto result = run_sherpa_engine(host, state, request, job, cancel, chunks);
    if (!result) return fail(result.error());
    srt = std::move(*result);
  }
  // Lets go of the chunks, and with them their files, before the finishing step; after a Whisper
  // run the list is empty anyway.
  chunks.clear();

  // The values follow the field order of FinishOptions. The last two are both bool, so swapping
  // them would still compile.
  FinishOptions finish{request.max_chars_per_line, request.max_lines_per_subtitle,
                       request.post_process_subtitles.value_or(true), request.split_long_subtitles.value_or(false)};
  return finish_transcription(host, request.video_path, srt, *output, finish, gpu_failure);
}

}  // namespace quillora
