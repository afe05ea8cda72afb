// Reference clips cut out of a project WAV: every path and clip is checked before FFmpeg runs,
// then one FFmpeg run per clip joins its faded parts into a mono WAV under a temporary name,
// which is read back and given its final name.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "core/blocking_step.h"
#include "core/job_registry.h"
#include "core/text.h"
#include "dubbing_media.h"
#include "dubbing_worker.h"
#include "embed.h"
#include "tool_lookup.h"
#include "types.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCutting = "Cutting clips…";
constexpr std::string_view kClipsReady = "The clips are ready.";
// How far a part may run past the end of the source, in seconds.
constexpr double kClipEndTolerance = 0.001;

std::string seconds_text(double value) { return fixed_decimals(value, 2); }
// Four decimals keep tenths of a millisecond in the filter graph, where a fade can be shorter than
// the 0.01 s that seconds_text could still show.
std::string graph_time(double value) { return fixed_decimals(value, 4); }

// Bytes of audio divided by bytes per frame, with an incomplete last frame dropped: 16-bit stereo
// has 4 bytes a frame, so 10 bytes hold 2 frames. The floor of 1 keeps a header with 0 channels or
// under 8 bits from dividing by zero.
std::uint64_t whole_frames(const WavInfo& info) {
  const std::uint64_t frame = std::max<std::uint64_t>(1, std::uint64_t{info.bits_per_sample} / 8 * info.channels);
  return info.data_len / frame;
}

// Stops at the first faulty part. The finiteness test has to come first, since a comparison with
// NaN is false and would let it through both later checks. A part of zero length is refused along
// with a reversed one.
Status check_parts(const ClipRequest& clip, double source_seconds) {
  const std::string named = "Clip \"" + clip.id + "\"";
  for (const ClipPart& part : clip.parts) {
    if (!std::isfinite(part.start_s) || part.start_s < 0 || !std::isfinite(part.end_s)) {
      return fail(named + " has a start or end that is not a time in the recording.");
    }
    if (part.start_s >= part.end_s) {
      return fail(fmt::format("{} ends ({} s) before it starts ({} s).", named, seconds_text(part.end_s),
                              seconds_text(part.start_s)));
    }
    // With a 10 s source an end of 10.0005 s passes and one of 10.01 s does not, so a rounded end
    // time is no fault.
    if (part.end_s > source_seconds + kClipEndTolerance) {
      return fail(fmt::format("{} runs to {} s, past the end of the recording ({} s).", named, seconds_text(part.end_s),
                              seconds_text(source_seconds)));
    }
  }
  return {};
}

// The source's header on the command's own thread, a throw turned into its description.
Result<double> source_seconds(const fs::path& source, std::string_view as_passed) {
  auto read = run_blocking_step([&] { return read_wav(source); });
  // Two layers of failure: the outer one is a throw inside the step, the inner one is read_wav's
  // own answer, which is told with the path as the request spelled it.
  if (!read) return fail("The audio could not be read: " + read.error());
  if (!*read) return fail(fmt::format("{} could not be read ({}).", as_passed, read->error().text));
  return wav_seconds(**read);
}

// One clip into its final file; answers the clip's row.
Outcome<CutClip> cut_clip(const fs::path& ffmpeg, const fs::path& source, const ClipRequest& clip, const fs::path& output,
                          const JobHandle& job) {
  const fs::path folder = output.parent_path();
  std::error_code error;
  // The temporary file sits in this same folder, so the folder must exist before FFmpeg opens its
  // output. A folder that is already there is not an error.
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("Could not create {}: {}", lossy_utf8(folder.native()), error.message()));
  // From here until finish_temp_output, each early return drops temp and so deletes whatever
  // FFmpeg had written.
  TempOutput temp = temp_output_path(output);
  auto run = run_tool_process(ffmpeg, cut_clip_args(source, clip, temp.path()), job);
  // The error is handed on whole instead of being rebuilt from its text, so that a cancel still
  // reaches emit_ending as a cancel.
  if (!run) return std::unexpected(std::move(run.error()));
  const std::string quoted = "\"" + clip.id + "\"";
  if (run->exit_code != 0) return fail(describe_ffmpeg_failure(run->stderr_text, run->exit_code, "cut clip " + quoted));
  auto written = read_wav(temp.path());
  if (!written) return fail(fmt::format("Clip {} could not be read back ({}).", quoted, written.error().text));
  // A zero exit code does not prove there is audio: in a 10 s source, a part from 10.0 to 10.0005
  // s passes the checks but lies after the last sample.
  if (whole_frames(*written) == 0) return fail(fmt::format("Clip {} came out empty; its time range holds no audio.", quoted));
  if (auto saved = finish_temp_output(temp, output); !saved) return fail(saved.error());
  return CutClip{clip.id, wav_seconds(*written)};
}

// Resolves the paths and checks all clips before claiming the tools, so a bad request starts no
// FFmpeg run. The clips are then cut in request order, and the first failure ends the job. Clips
// finished before it keep their final files, though the answer holds just the error.
Outcome<std::vector<CutClip>> cut_clips(const ProgressEvents& sink, AppState& state, const CutClipsRequest& request) {
  auto project = resolve_dubbing_project(state.folders, request.project_dir);
  if (!project) return fail(project.error());
  auto source = require_wav_path(request.source_wav, {*project});
  if (!source) return fail(source.error());
  // Filled in the order of request.clips, so outputs[i] belongs to clips[i] in the loop below.
  std::vector<fs::path> outputs;
  for (const ClipRequest& clip : request.clips) {
    auto output = clip_output_path(clip, *project);
    if (!output) return fail(output.error());
    outputs.push_back(std::move(*output));
  }
  auto length = source_seconds(*source, request.source_wav);
  if (!length) return fail(length.error());
  if (auto checked = check_clip_requests(request.clips, *length); !checked) return fail(checked.error());

  auto tools = state.tool_locks.claim_tools({"ffmpeg"});
  if (!tools) return fail(tools.error());
  auto ffmpeg = installed_ffmpeg_path(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  JobHandle job = register_job(state.media_jobs, media_job_key(*project));

  std::vector<CutClip> cut;
  const std::size_t count = request.clips.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto clip = cut_clip(*ffmpeg, *source, request.clips[i], outputs[i], job);
    if (!clip) return std::unexpected(std::move(clip.error()));
    cut.push_back(std::move(*clip));
    // Counts finished clips, multiplying before the integer division: three clips report 33, 66
    // and 100. The count cannot be 0, since check_clip_requests refuses an empty list. Even 100 is
    // still "working"; cut_dubbing_clips sends the ending.
    sink.emit("working", static_cast<std::int32_t>((i + 1) * 100 / count), kCutting);
  }
  return cut;
}

}  // namespace

Json cut_clips_json(const std::vector<CutClip>& clips) {
  Json list = Json::array();
  for (const CutClip& clip : clips) {
    Json row = Json::object();
    row["id"] = clip.id;
    row["duration_s"] = clip.duration_s;
    list.push_back(std::move(row));
  }
  return list;
}

// Mono 16-bit audio of 132300 bytes at 44100 Hz is 66150 frames, so 1.5 s.
double wav_seconds(const WavInfo& info) {
  return static_cast<double>(whole_frames(info)) / static_cast<double>(info.sample_rate);
}

Status check_clip_requests(const std::vector<ClipRequest>& clips, double source_seconds) {
  if (clips.empty()) return fail("There are no clips to cut.");
  std::set<std::string> ids;
  std::set<std::string> outputs;
  for (const ClipRequest& clip : clips) {
    // Trimming serves just this test for a blank id; the duplicate test below compares the ids
    // exactly as passed.
    if (trim(clip.id).empty()) return fail("A clip has no id.");
    if (!ids.insert(clip.id).second) return fail("Two clips are called \"" + clip.id + "\".");
    // Each clip is renamed over its output path, so a second clip with the same path would replace
    // the first.
    if (!outputs.insert(clip.out_path).second) return fail("Two clips would be written to " + clip.out_path + ".");
    if (clip.parts.empty()) return fail("Clip \"" + clip.id + "\" has no part of the recording to cut.");
    if (auto parts = check_parts(clip, source_seconds); !parts) return parts;
  }
  return {};
}

Result<fs::path> clip_output_path(const ClipRequest& clip, const fs::path& project) {
  return require_wav_path(clip.out_path, {project});
}

// Builds one filter chain per part, labelled [p0], [p1] and so on, then a concat that takes the
// labels in part order. The parts must be non-empty and already checked, as no time is tested
// here.
std::vector<std::string> cut_clip_args(const fs::path& source, const ClipRequest& clip, const fs::path& output) {
  std::string graph;
  std::string labels;
  for (std::size_t k = 0; k < clip.parts.size(); ++k) {
    const ClipPart& part = clip.parts[k];
    const double length = part.end_s - part.start_s;
    // The fade is 10 ms, or half of a part shorter than 20 ms, so the two fades never overlap. A 2
    // s part fades out from 1.99 s; a 12 ms part fades in for 6 ms and out from 6 ms.
    const double fade = std::min(0.5 * length, 0.01);
    const std::string label = "[p" + std::to_string(k) + "]";
    // atrim keeps the source's timestamps, so asetpts moves the part back to 0; without it the
    // fade times, which count from the part's start, would miss.
    graph += fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS,afade=t=in:st=0:d={},afade=t=out:st={}:d={}{};",
                         graph_time(part.start_s), graph_time(part.end_s), graph_time(fade), graph_time(length - fade),
                         graph_time(fade), label);
    labels += label;
  }
  graph += labels + "concat=n=" + std::to_string(clip.parts.size()) + ":v=0:a=1[out]";
  // The output's temporary name ends in ".tmp", from which FFmpeg could not tell the format, hence
  // "-f wav". No "-ar" is given, so the source's rate stays.
  return {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", source.native(), "-filter_complex", graph, "-map",
          "[out]", "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", output.native()};
}

// Wraps cut_clips in its first and last events. The first has no percentage, as no clip is done
// yet, and the ending is sent on success, failure and cancel alike.
Outcome<std::vector<CutClip>> cut_dubbing_clips(Host& host, AppState& state, const std::string& window,
                                                const CutClipsRequest& request, std::string_view cancelled_sentence) {
  const ProgressEvents sink = media_progress_events(&host, window, request.project_dir);
  sink.emit("working", std::nullopt, kCutting);
  Outcome<std::vector<CutClip>> result = cut_clips(sink, state, request);
  sink.emit_ending(result ? nullptr : &result.error(), kClipsReady, cancelled_sentence);
  return result;
}

}  // namespace quillora
