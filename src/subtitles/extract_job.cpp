// The extraction job: the codec, the output plan, and the roads out of the file (the
// Matroska reader, mkvextract, FFmpeg with its one retry and hand-over), each long run
// registered under the job key only while it runs.
#include <poll.h>

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/cancel.h"
#include "core/job_registry.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "core/tool_locks.h"
#include "paths.h"
#include "subtitles.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// Takes one subtitle track out of a video and writes it to a file, trying several ways in turn.
// extract_subtitle_track builds an ExtractionJob, whose run() refuses outputs that would land on
// the video, claims the tools, finds the programs, settles the codec and plans the output before
// roads() picks a way. For an MKV with a plain copy plan the index reader goes first; mkvextract
// and FFmpeg follow as codec and container allow. The roads depend on codec_, image_based_,
// is_mkv_ and plan_, so these must be set before roads() runs.
constexpr std::string_view kTag = "extract_subtitle";
constexpr std::string_view kFfmpegFailed = "FFmpeg extraction failed";

bool exists_at(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw on file system errors; a path that cannot be
  // examined counts as missing.
  return fs::exists(fs::path(path), error);
}

// Judges by the file name alone, ignoring case: "Film.MKV" counts, while Matroska content under
// another extension does not.
bool ends_with_mkv(std::string_view path) { return to_lower_ascii(path).ends_with(".mkv"); }

// ["a", "b \"c\""]: each argument quoted, backslashes and quotes escaped.
std::string quoted_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : args[i]) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

std::string_view kind_name(MkvextractOutputKind kind) {
  switch (kind) {
    case MkvextractOutputKind::Pgs: return "Pgs";
    case MkvextractOutputKind::SubRip: return "SubRip";
    case MkvextractOutputKind::Ass: return "Ass";
    case MkvextractOutputKind::VobSub: return "VobSub";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on that path
  // too.
  return "SubRip";
}

// --- The programs ----------------------------------------------------------------------

struct Programs {
  fs::path ffmpeg;
  fs::path ffprobe;
  std::optional<fs::path> mkvextract;
};

// The program's path; none when it is not installed (and not on PATH, where that counts).
Result<std::optional<fs::path>> program_path(const AppFolders& folders, std::string_view id) {
  // There are two layers to tell apart: a failed lookup is passed on as an error, while a lookup
  // that found nothing is a success holding none.
  auto found = find_tool_program(folders, id);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<fs::path>();
  return std::optional<fs::path>((*found)->path);
}

Result<Programs> find_programs(const AppFolders& folders) {
  auto ffmpeg = program_path(folders, "ffmpeg");
  if (!ffmpeg) return fail(ffmpeg.error());
  auto ffprobe = program_path(folders, "ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  // Lookup errors were returned above, so an empty optional here means the program is simply
  // absent, and the user gets a message to act on.
  if (!*ffmpeg) return fail("FFmpeg not found. Please download FFmpeg from Settings first.");
  if (!*ffprobe) return fail("FFprobe not found. Please download FFmpeg from Settings first.");
  Programs programs{**ffmpeg, **ffprobe, std::nullopt};
  // mkvextract is optional: without it its road produces nothing and the job goes on.
  if (auto mkvextract = program_path(folders, "mkvextract"); mkvextract && *mkvextract)
    programs.mkvextract = **mkvextract;
  return programs;
}

// --- Sample detection ------------------------------------------------------------------

struct SampleCandidate {
  std::string_view format;
  std::string_view extension;
};

constexpr SampleCandidate kSampleCandidates[] = {{"ass", "ass"}, {"srt", "srt"}, {"vtt", "vtt"}};

// Three subtitle frames copied into a sample per candidate format, named by the subtitle
// reader; every sample is deleted whatever happens.
std::optional<std::string> detect_codec_by_sample(const AppFolders& folders, const fs::path& ffmpeg,
                                                  const ExtractRequest& request) {
  // One stem serves all candidates of this call; their differing extensions keep the sample names
  // apart.
  std::string stem = sample_file_stem(unix_time_ms(), request.track_index);
  std::string stream_map = ffmpeg_stream_map(request.track_index);
  for (const SampleCandidate& candidate : kSampleCandidates) {
    auto sample = temp_path(folders, fmt::format("{}.{}", stem, candidate.extension));
    if (!sample) return std::nullopt;  // the TempFile deletes the sample when it goes
    ProcessSpec spec;
    spec.program = ffmpeg;
    spec.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", request.video_path, "-map", stream_map,
                 "-c:s", "copy", "-frames:s", "3", "-f", std::string(candidate.format), "-y",
                 sample->path().string()};
    spec.stderr_tail_lines = 0;
    ProcessResult result = run_process(spec);
    // The other candidates would use the same program, so a failure to start ends the detection. A
    // run that starts but fails only moves on to the next candidate.
    if (result.outcome == ProcessOutcome::FailedToStart) return std::nullopt;
    std::error_code error;
    auto size = fs::file_size(sample->path(), error);
    // The error must be ruled out before the size counts: on failure file_size returns the largest
    // value, which would pass as a non-empty sample.
    if (result.succeeded() && !error && size > 0) {
      if (auto format = detected_format_name(sample->path())) {
        logf(kTag, "Sample in {} format detected as {}", candidate.format, *format);
        return format;
      }
    }
  }
  return std::nullopt;
}

// --- The Matroska step -----------------------------------------------------------------

// The reader's run on its own thread: its answer, or what it threw.
struct CuesRun {
  // The waiting thread sets stop for the reader, and the reader wakes done for the waiting thread.
  // The answer and the panic text have no lock of their own, so they may be read only after the
  // join.
  std::atomic<bool> stop{false};
  CancelNotifier done;
  std::optional<CuesOutcome<std::size_t>> answer;
  std::optional<std::string> panic;
};

// Completed means the reader's files are the result, Cancelled ends the job, and NextRoad lets
// roads() try the next tool.
enum class CuesStep { Completed, Cancelled, NextRoad };

// Waits for the reader's end or the job's cancel, whichever comes first. A cancel sets the
// stop flag and still waits for the thread, which stops before its next read: no file is
// written after the job has answered, and a reader that had already written its files
// completes the job with them.
void blocking_join_or_cancel(CuesRun& run, std::thread& thread, const CancelToken& cancel) {
  pollfd fds[2] = {{cancel->fd(), POLLIN, 0}, {run.done.fd(), POLLIN, 0}};
  // Both flags are tested before each poll, so a wake that came before the wait began is noticed
  // without blocking.
  while (!run.done.woken() && !cancel->woken()) {
    // A signal may interrupt poll, and then the loop simply waits again. Any other poll error
    // leaves the loop, and the reader is told to stop below unless it has finished.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
  }
  if (!run.done.woken()) {
    run.stop.store(true);
    run.stop.notify_all();
  }
  // Joined on every path, because the thread holds references to the caller's locals and
  // destroying a joinable std::thread ends the program.
  thread.join();
}

CuesStep matroska_step(AppState& state, const std::string& key, const ExtractRequest& request,
                       const MkvextractOutputPlan& plan, const CuesTrackReader& reader) {
  // The handle lives until this function returns, so the job can be cancelled through the registry
  // during the whole read.
  JobHandle job = register_job(state.extract_jobs, key);
  CuesRun run;
  // Converting a negative index to size_t would wrap to a huge number, so it becomes 0.
  std::size_t stream_index = request.track_index < 0 ? 0 : static_cast<std::size_t>(request.track_index);
  std::thread thread([&run, &reader, &request, &plan, stream_index] {
    // An exception that left the thread's function would terminate the program; caught here, it
    // becomes text, and the job can go on to the next road.
    try {
      run.answer = reader(request.video_path, stream_index, plan.kind, plan.path, run.stop);
    } catch (const std::exception& e) {
      run.panic = e.what();
    } catch (...) {
      run.panic = "an unknown exception";
    }
    // Comes last, after the answer or the panic text is stored, and runs on the exception paths
    // too; otherwise the waiting side could sit in poll until a cancel.
    run.done.wake();
  });
  blocking_join_or_cancel(run, thread, job.notifier());

  // A finished answer is checked before the cancel, so a cancel that arrives after the files are
  // written still reports Completed.
  if (run.answer) {
    if (const auto* blocks = std::get_if<std::size_t>(&*run.answer)) {
      logf(kTag, "Read {} {} blocks through the Matroska index", *blocks, kind_name(plan.kind));
      return CuesStep::Completed;
    }
  }
  // Must come before the fallback below: a reader stopped by the cancel has no block count and
  // would otherwise send the job on to the next tool.
  if (job.cancelled()) return CuesStep::Cancelled;
  if (run.panic) {
    logf(kTag, "Index reader panicked, extracting the slow way: {}", *run.panic);
  } else if (run.answer) {
    if (const auto* error = std::get_if<ReadError>(&*run.answer))
      logf(kTag, "Index read failed, extracting the slow way: {}", error->text);
  }
  return CuesStep::NextRoad;
}

// --- FFmpeg ----------------------------------------------------------------------------

// One FFmpeg run registered under the job key while it runs.
Outcome<ToolRunOutput> run_registered(AppState& state, const std::string& key, const fs::path& ffmpeg,
                                      const std::vector<std::string>& args) {
  // A named local keeps the registration alive until the tool has ended.
  JobHandle job = register_job(state.extract_jobs, key);
  return run_tool_process(ffmpeg, args, job);
}

// Turns FFmpeg's error text into one sentence for the user. The checks run from specific to
// general and the first match wins: a text with both "unsupported" and "invalid" gets the image
// sentence, because that test comes first.
std::string final_sentence(std::string_view error_text, bool image_hint, std::int32_t track_index) {
  std::string lower = to_lower_ascii(error_text);
  auto has = [&lower](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
  if (has("permission denied") || has("access denied"))
    return "Permission denied: Cannot write to the selected location. Please choose a different folder.";
  if (auto cause = ffmpeg_failure_cause(error_text, track_index)) return std::move(*cause);
  // The image_hint comes from the retry lookup and selects this sentence even when the text has
  // neither phrase.
  if (has("subtitle codec") || has("unsupported") || image_hint)
    return fmt::format(
        "FFmpeg extraction failed: {}\n\nThis appears to be an image-based subtitle. PGS subtitles are extracted as "
        ".sup files; VobSub subtitles as .sub+.idx pairs. Both can be converted to text on the Convert screen.",
        error_text);
  if (has("no such filter") || has("invalid"))
    return fmt::format(
        "FFmpeg extraction failed: {}\n\nThis subtitle codec may not be supported. Try extracting with a different "
        "tool or check if the track is valid.",
        error_text);
  return fmt::format("FFmpeg error: {}", error_text);
}

// --- The job ---------------------------------------------------------------------------

class ExtractionJob {
 public:
  // The request and the state are kept as references, so both must outlive the job. A reader
  // supplied in the hooks replaces read_track_via_cues.
  ExtractionJob(Host& host, const std::string& window, AppState& state, const ExtractRequest& request,
                const ExtractHooks& hooks)
      : state_(state),
        request_(request),
        key_(extract_job_key(request.video_path, request.track_index)),
        progress_{&host, window, request.video_path, request.track_index},
        reader_(hooks.cues_reader ? hooks.cues_reader : CuesTrackReader(read_track_via_cues)) {}

  Outcome<std::string> run() {
    // Checked before the tools are claimed or a program runs, so a refused request has started no
    // process.
    if (auto refused = refuse_output_onto_video(); !refused) return fail(refused.error());
    // The claim is a local held until run() returns, so it spans the probing as well as every
    // road.
    auto claim = state_.tool_locks.claim_tools({"ffmpeg", "mkvextract"});
    if (!claim) return fail(claim.error());
    auto programs = find_programs(state_.folders);
    if (!programs) return fail(programs.error());
    programs_ = std::move(*programs);

    logf(kTag, "Starting extraction for video: {}, track: {}, output: {}", request_.video_path,
         request_.track_index, request_.output_path);
    codec_ = ffprobe_codec_query(programs_.ffprobe, request_.video_path, request_.track_index);
    // Sampling starts FFmpeg up to three times, so it runs only when ffprobe gave no codec.
    if (!codec_) codec_ = detect_codec_by_sample(state_.folders, programs_.ffmpeg, request_);
    if (codec_) logf(kTag, "Detected codec: Some(\"{}\")", *codec_);
    else log_line(kTag, "Detected codec: None");
    // An undetected codec becomes "", which is in no table, so the job starts out as not
    // image-based.
    image_based_ = is_image_codec(codec_.value_or(""));
    is_mkv_ = ends_with_mkv(request_.video_path);
    progress_.send(progress_.start(request_.output_path, image_based_));

    plan_ = plan_subtitle_output(codec_, request_.output_path);
    return roads();
  }

 private:
  // The job may write the asked path or the same name as ".sup", ".ass", or ".sub" with its
  // ".idx"; none of them may be the video.
  Status refuse_output_onto_video() const {
    const std::string& output = request_.output_path;
    fs::path video(request_.video_path);
    // The empty entry stands for the path exactly as asked. With output "a.srt" and video "a.sup",
    // the asked path differs from the video but the "sup" candidate names it, so the job is
    // refused.
    for (std::string_view extension : {"", "sup", "ass", "sub", "idx"}) {
      std::string candidate = extension.empty() ? output : path_with_extension(output, extension);
      if (auto refused = refuse_output_onto_input(candidate, {video}); !refused) return refused;
    }
    return ok();
  }

  // `ffmpeg_errors`: what the FFmpeg run that wrote the file said, where one did. A file that
  // ends early yields what it holds, and the completion says so.
  Outcome<std::string> completed(std::string path, bool image_based, std::string_view ffmpeg_errors = {}) {
    if (ffmpeg_saw_early_end(ffmpeg_errors)) {
      logf(kTag, "The video ends early; FFmpeg said: {}", trim(ffmpeg_errors));
      emit_extract_progress(progress_, path, image_based, early_end_message(path, image_based));
    } else {
      extraction_done_message(progress_, path, image_based);
    }
    return path;
  }

  Outcome<std::string> roads() {
    const std::string codec = codec_.value_or("");
    // The index reader takes part only in plain copies; a track planned for conversion goes past
    // it to FFmpeg.
    if (is_mkv_ && plan_.codec_argument == "copy") {
      if (auto cues_plan = mkvextract_output_plan(codec, plan_.output)) {
        switch (matroska_step(state_, key_, request_, *cues_plan, reader_)) {
          case CuesStep::Completed: return completed(cues_plan->path, image_based_);
          case CuesStep::Cancelled: return cancelled();
          case CuesStep::NextRoad: break;
        }
      }
    }
    // Reached for VobSub after the index reader passed. If mkvextract yields no path, the job
    // falls through to the stream copy below; an error from it ends the job.
    if (image_based_ && is_vobsub_codec(codec) && is_mkv_) {
      log_line(kTag, "VobSub from MKV — mkvextract is the only tool that writes the .idx");
      auto handed = mkvextract(codec, plan_.output);
      if (!handed) return std::unexpected(std::move(handed.error()));
      if (*handed) return completed(**handed, true);
    }
    // PGS is let through because it can be stream-copied from other containers; the remaining
    // image codecs stop here before FFmpeg is started.
    if (image_based_ && !is_pgs_codec(codec) && !is_mkv_) {
      std::string sentence(kImageTrackNeedsMkv);
      logf(kTag, "Final error message: {}", sentence);
      progress_.send(progress_.error(sentence));
      return fail(std::move(sentence));
    }
    // A codec that was never detected also has image_based_ false, so codec_ is tested as well;
    // unknown codecs go to the stream copy with its retry.
    if (!image_based_ && codec_) return known_text_run();
    return stream_copy();
  }

  Outcome<std::optional<std::string>> mkvextract(const std::string& codec, const std::string& output) {
    MkvextractRequest request;
    request.program = programs_.mkvextract;
    // The registry is handed over so that the mkvextract run can be registered there, as
    // run_registered does for FFmpeg.
    request.jobs = &state_.extract_jobs;
    request.video = request_.video_path;
    request.track_index = request_.track_index;
    request.codec = codec;
    request.output = output;
    request.progress = progress_;
    return extract_with_mkvextract(request);
  }

  // A text codec FFmpeg knows: copied, or converted to SubRip. A zero exit without a file at
  // the planned output is a failure like any other exit.
  Outcome<std::string> known_text_run() {
    auto args = ffmpeg_subtitle_convert_args(request_.video_path, ffmpeg_stream_map(request_.track_index),
                                             plan_.output, plan_.codec_argument);
    auto run = run_registered(state_, key_, programs_.ffmpeg, args);
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->exit_code == 0 && exists_at(plan_.output)) return completed(plan_.output, false, run->stderr_text);
    // A recognised cause replaces the raw text in the answer, so the raw text is logged first;
    // otherwise it would be lost.
    if (auto cause = ffmpeg_failure_cause(run->stderr_text, request_.track_index)) {
      logf(kTag, "FFmpeg said: {}", trim(run->stderr_text));
      return fail(std::move(*cause));
    }
    return fail(fmt::format("{}: {}", kFfmpegFailed, run->stderr_text));
  }

  Outcome<std::string> stream_copy() {
    // How much of the input FFmpeg examines depends on whether the track is known to be an image
    // or its codec is unknown.
    std::string_view probe = image_based_ ? kProbeSizeImage : kProbeSizeUnknownCodec;
    auto args = ffmpeg_subtitle_copy_args(request_.video_path, ffmpeg_stream_map(request_.track_index),
                                          plan_.output, probe, image_based_);
    logf(kTag, "FFmpeg args: {}", quoted_list(args));
    Outcome<ToolRunOutput> run;
    {
      auto estimator = estimate_extract_progress_task(progress_, plan_.output);
      run = run_registered(state_, key_, programs_.ffmpeg, args);
      // Stopped before the result is examined, on success and failure alike, so that estimates do
      // not run on past the final message.
      estimator->stop();
    }
    if (!run) return std::unexpected(std::move(run.error()));
    std::string error_text(trim(run->stderr_text));
    if (run->exit_code == 0 && exists_at(plan_.output)) return completed(plan_.output, image_based_, error_text);

    // The hint is read from the error text. It names the extension, probe size and error tolerance
    // for a second run and says whether the stream looks image-based.
    auto hint = ffmpeg_retry_for(error_text);
    bool image_hint = hint && hint->image_based;
    // A track already known to be an image skips the retry and goes straight to the hand-over.
    if (hint && !image_based_) {
      auto retried = retry(*hint);
      // True for a runner failure and for a written path, both of which end the job here. A retry
      // that ran without producing a file falls through, possibly with image_based_ changed.
      if (!retried || *retried) {
        if (!retried) return std::unexpected(std::move(retried.error()));
        return std::move(**retried);
      }
    }
    // FFmpeg may fail without a word, so an empty text is replaced to give the message some
    // content.
    return hand_over_or_fail(error_text.empty() ? std::string(kFfmpegFailed) : error_text, image_hint);
  }

  // The one retry: the path written, none when it failed too (the stream may now count as
  // image-based), or the runner's failure.
  Outcome<std::optional<std::string>> retry(const FfmpegRetry& hint) {
    // Starts from the path asked for, not the planned one: "out/a.srt" with the extension "sup"
    // becomes "out/a.sup".
    std::string output = path_with_extension(request_.output_path, hint.extension);
    logf(kTag, "{} → {}", hint.notice, output);
    progress_.send(progress_.notice(std::string(hint.notice)));
    auto args = ffmpeg_subtitle_copy_args(request_.video_path, ffmpeg_stream_map(request_.track_index), output,
                                          hint.probe_size, hint.error_tolerant);
    auto run = run_registered(state_, key_, programs_.ffmpeg, args);
    if (!run) return std::unexpected(std::move(run.error()));
    // The completion is announced from here, so the caller only returns the path and must not
    // announce it again.
    if (run->exit_code == 0 && exists_at(output)) {
      (void)completed(output, hint.image_based, run->stderr_text);
      return std::optional<std::string>(output);
    }
    logf(kTag, "Retry failed: {}", trim(run->stderr_text));
    // This lets hand_over_or_fail try mkvextract for an MKV, which it does only for image tracks.
    if (hint.image_based) image_based_ = true;
    return std::optional<std::string>();
  }

  Outcome<std::string> hand_over_or_fail(const std::string& error_text, bool image_hint) {
    // The hand-over needs all three: an image track, an MKV and an error text that points to
    // muxing. Anything else goes directly to the final message.
    if (image_based_ && is_mkv_ && is_ffmpeg_mux_error(error_text)) {
      log_line(kTag, "FFmpeg muxing failed; retrying with mkvextract.");
      auto handed = mkvextract(codec_.value_or(""), plan_.output);
      if (!handed) return std::unexpected(std::move(handed.error()));
      if (*handed) return completed(**handed, true);
    }
    std::string sentence = final_sentence(error_text, image_hint, request_.track_index);
    // Logged separately only when the sentence does not quote the error text; otherwise the next
    // log line already contains it.
    if (sentence.find(error_text) == std::string::npos) logf(kTag, "FFmpeg said: {}", error_text);
    logf(kTag, "Final error message: {}", sentence);
    progress_.send(progress_.error(sentence));
    return fail(std::move(sentence));
  }

  AppState& state_;
  const ExtractRequest& request_;
  std::string key_;
  ExtractProgressContext progress_;
  CuesTrackReader reader_;
  Programs programs_;
  std::optional<std::string> codec_;
  bool image_based_ = false;
  bool is_mkv_ = false;
  SubtitleOutputPlan plan_;
};

}  // namespace

// Tells apart calls made in the same millisecond. Two calls in a row with 1000 and track 2 give
// "detect_1000_2" and then "detect_1000_2_1"; the count restarts when the time changes. It ignores
// the track, so a call for another track in that millisecond also gets a suffix.
std::string sample_file_stem(std::uint64_t unix_ms, std::int32_t track_index) {
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint64_t repeats = 0;
  std::uint64_t repeat = 0;
  {
    // Concurrent jobs share the time and the counter, so both are read and changed under one lock;
    // the formatting needs only local values.
    std::lock_guard lock(mutex);
    if (unix_ms != last_ms) {
      last_ms = unix_ms;
      repeats = 0;
    } else {
      repeat = ++repeats;
    }
  }
  if (repeat == 0) return fmt::format("detect_{}_{}", unix_ms, track_index);
  return fmt::format("detect_{}_{}_{}", unix_ms, track_index, repeat);
}

Outcome<std::string> extract_subtitle_track(Host& host, const std::string& window, AppState& state,
                                            const ExtractRequest& request, const ExtractHooks& hooks) {
  // The job is a temporary that lasts until run() returns, so the references it holds to the
  // arguments stay valid throughout.
  return ExtractionJob(host, window, state, request, hooks).run();
}

}  // namespace quillora
