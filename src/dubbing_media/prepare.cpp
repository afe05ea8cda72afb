// The soundtrack of a video written as "source/separation_input.wav" in its dubbing project:
// FFprobe reads the chosen track, FFmpeg writes it (the centre channel alone when the layout has
// one) under a temporary name, the header is checked, and the file takes its final name.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <system_error>

#include "core/job_registry.h"
#include "core/process.h"
#include "core/text.h"
#include "dubbing_media.h"
#include "dubbing_worker.h"
#include "embed.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReading = "Reading the soundtrack…";
constexpr std::string_view kReady = "The soundtrack is ready.";
constexpr std::string_view kFfprobeMissing = "FFprobe is not installed. Download it from Settings → Dependencies first.";
// 65536 bytes, the bound on how much of FFprobe's error output is kept for the failure message.
constexpr std::size_t kProbeErrorBound = std::size_t{64} << 10;
// Used both to ask FFmpeg for the rate and to check the written header, so the two cannot drift
// apart.
constexpr std::uint32_t kSeparationRate = 44100;

// The array size must match the number of names. A larger size would leave empty entries at the
// end, and layout_has_centre would then find a centre in the empty layout that read_track_probe
// gives when FFprobe names none.
constexpr std::array<std::string_view, 22> kCentreLayouts = {
    "3.0",       "3.1",       "4.0",       "4.1",       "5.0",        "5.1",        "6.0",         "6.1",
    "7.0",       "7.1",       "5.1.2",     "5.1.4",     "7.1.2",      "7.1.4",      "5.0(side)",   "5.1(side)",
    "6.1(back)", "7.0(front)", "7.1(wide)", "7.1(wide-side)", "hexagonal", "octagonal"};

// A text that reads as a finite number above 0.
std::optional<double> positive_seconds(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(std::string(key));
  // FFprobe's JSON writes durations as text, so a value of another type counts as absent.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto value = parse_real(found->get_ref<const std::string&>());
  // Zero, negative and infinite lengths become no value, which lets read_track_probe try its next
  // source and keeps them out of the progress percentage.
  if (!value || !std::isfinite(*value) || !(*value > 0)) return std::nullopt;
  return value;
}

// A missing, zero, negative or fractional count gives no value, which read_track_probe reports as
// a track that cannot be read.
std::optional<std::uint32_t> channel_count_of(const Json& stream) {
  auto found = stream.find("channels");
  if (found == stream.end()) return std::nullopt;
  std::uint64_t count = 0;
  if (found->is_number_unsigned()) {
    count = found->get<std::uint64_t>();
  } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    count = static_cast<std::uint64_t>(found->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  const auto low = static_cast<std::uint32_t>(count & 0xFFFF'FFFFu);
  if (low == 0) return std::nullopt;
  return low;
}

Outcome<ProbedTrack> probe_track(const fs::path& ffprobe, const fs::path& video, std::uint32_t audio_track,
                                 const JobHandle& job) {
  ProcessSpec spec;
  spec.program = ffprobe;
  // The "a:N" selector counts audio streams from 0 and limits the answer to that one stream, which
  // is why read_track_probe can take the first entry of "streams". The container's length is asked
  // for as well, since a stream may carry none of its own.
  spec.args = {"-v", "error", "-select_streams", "a:" + std::to_string(audio_track), "-print_format", "json",
               "-show_entries", "stream=channels,channel_layout,duration:format=duration", video.native()};
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 0;
  spec.stderr_capture_bytes = kProbeErrorBound;
  // A cancel stops a probe that hangs on an input that never ends.
  spec.cancel = job.notifier();
  ProcessResult result = run_process(spec);
  // Sorts out the runs that gave no usable result of their own: a failed start has its text in
  // start_error, and a cancel must stay a cancel. The remaining outcomes go on to succeeded(),
  // whose failure is told with FFprobe's error output.
  switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Failed to run FFprobe: {}", result.start_error));
    case ProcessOutcome::Cancelled:
      return cancelled();
    case ProcessOutcome::TimedOut:
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled:
      break;
  }
  if (!result.succeeded()) {
    return fail(fmt::format("FFprobe could not read the video: {}", trim(lossy_utf8(result.stderr_text))));
  }
  auto track = read_track_probe(result.stdout_text, audio_track);
  if (!track) return fail(track.error());
  return *track;
}

// Tracks count from 0 in the request and from 1 in the message. The sum is made in 64 bits, so the
// highest 32-bit track number does not wrap round to 0.
std::string no_track_text(std::uint32_t audio_track) {
  return fmt::format("The video has no audio track {} that FFmpeg can read.", std::uint64_t{audio_track} + 1);
}

// Steps from the first check to the file in place; the caller sends the first and last events.
Outcome<PreparedMedia> prepare(const ProgressEvents& sink, AppState& state, const PrepareMediaRequest& request) {
  auto project = resolve_dubbing_project(state.folders, request.project_dir);
  if (!project) return fail(project.error());
  // A full path: a relative one would be read against the program's folder, and FFprobe takes
  // a bare argument beginning with "-" as an option.
  auto video = check_dubbing_path(request.video_path);
  if (!video) return fail(video.error());
  std::error_code error;
  // The error_code forms do not throw, so a path that cannot be looked up is answered as not
  // found. A directory also exists, hence the second test.
  if (!fs::exists(*video, error) || fs::is_directory(*video, error)) return fail("The video could not be found.");
  auto output = require_wav_path((*project / "source" / "separation_input.wav").string(), {*project});
  if (!output) return fail(output.error());

  auto tools = state.tool_locks.claim_tools({"ffmpeg"});
  if (!tools) return fail(tools.error());
  auto ffmpeg = installed_ffmpeg_path(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  // An error means that the search itself failed; an empty result means that no FFprobe was found,
  // which has its own sentence.
  auto ffprobe = find_tool_program(state.folders, "ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  if (!*ffprobe) return fail(std::string(kFfprobeMissing));

  const fs::path folder = output->parent_path();
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("Could not create {}: {}", lossy_utf8(folder.native()), error.message()));

  // Registered before the probe, so that one cancel can stop either FFprobe or the FFmpeg run that
  // follows. A request refused by the checks above never registers.
  JobHandle job = register_job(state.media_jobs, media_job_key(*project));
  auto track = probe_track((*ffprobe)->path, *video, request.audio_track, job);
  if (!track) return std::unexpected(std::move(track.error()));
  // This one answer decides both FFmpeg's channel filter and the channel count expected in the
  // written file, so the two must keep using the same value.
  const bool separates_centre = layout_has_centre(track->layout);

  TempOutput temp = temp_output_path(*output);
  // The probed duration is what the progress handler counts as 100 percent.
  auto run = run_tool_process(*ffmpeg, separation_input_args(*video, request.audio_track, separates_centre, temp.path()),
                              job, read_media_progress(sink, track->duration, std::string(kReading)));
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->exit_code != 0) return fail(describe_ffmpeg_failure(run->stderr_text, run->exit_code, "read the video's audio"));

  auto written = read_wav(temp.path());
  if (!written) return fail(fmt::format("FFmpeg's audio could not be read back ({}).", written.error().text));
  // A "5.1" track is expected back as 1 channel and a "stereo" track as 2, its own count.
  if (auto checked = check_separation_input(*written, separates_centre ? 1 : track->channels); !checked) {
    return fail(checked.error());
  }
  // The rename comes last, so a separation_input.wav from an earlier run stays in place until the
  // new one has passed its check.
  if (auto saved = finish_temp_output(temp, *output); !saved) return fail(saved.error());
  // The count and layout describe the video's track, not the written file: a "5.1" track answers 6
  // channels with separates_centre true, while its WAV is mono.
  return PreparedMedia{track->duration, track->channels, track->layout, separates_centre, output->string()};
}

}  // namespace

Json prepared_media_json(const PreparedMedia& prepared) {
  Json value = Json::object();
  value["duration_s"] = prepared.duration_s;
  value["channels"] = prepared.channels;
  value["channel_layout"] = prepared.channel_layout;
  value["separates_centre"] = prepared.separates_centre;
  value["separation_input"] = prepared.separation_input;
  return value;
}

// Reads the first listed stream; audio_track serves just the error text. A missing stream or
// channel count fails as "no audio track", and an unusable length fails too, but a missing layout
// does not.
Result<ProbedTrack> read_track_probe(std::string_view answer, std::uint32_t audio_track) {
  auto json = parse_json(answer);
  if (!json) return fail(fmt::format("Failed to read FFprobe's answer: {}", json.error()));
  const Json* stream = nullptr;
  if (json->is_object()) {
    auto streams = json->find("streams");
    if (streams != json->end() && streams->is_array() && !streams->empty()) stream = &streams->front();
  }
  if (!stream || !stream->is_object()) return fail(no_track_text(audio_track));
  auto channels = channel_count_of(*stream);
  if (!channels) return fail(no_track_text(audio_track));

  std::optional<double> duration;
  // The container's length is preferred and the stream's own is the fallback, so the call fails
  // when neither is a positive number.
  if (json->is_object() && json->contains("format")) duration = positive_seconds((*json)["format"], "duration");
  if (!duration) duration = positive_seconds(*stream, "duration");
  if (!duration) return fail("The video's length could not be read.");

  // The layout stays empty unless FFprobe names one; layout_has_centre then answers false and all
  // channels are kept.
  ProbedTrack track{*channels, *duration, ""};
  auto layout = stream->find("channel_layout");
  if (layout != stream->end() && layout->is_string()) track.layout = layout->get<std::string>();
  return track;
}

// Compares the whole name exactly, so an unlisted layout such as "stereo" counts as having no
// centre.
bool layout_has_centre(std::string_view layout) {
  return std::ranges::find(kCentreLayouts, layout) != kCentreLayouts.end();
}

// The order matters to FFmpeg: options apply to the next file named, so the map, filter and codec
// stand between the input and the output. "-progress pipe:1" writes progress lines to standard
// output for the handler from read_media_progress, while "-nostats" silences the usual status
// line.
std::vector<std::string> separation_input_args(const fs::path& video, std::uint32_t audio_track, bool separates_centre,
                                               const fs::path& output) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-nostats", "-progress", "pipe:1",
                                   "-y",           "-i",       video.native(), "-vn", "-sn", "-dn", "-map",
                                   "0:a:" + std::to_string(audio_track)};
  // Makes one output channel from the front-centre channel alone. Without this filter no channel
  // count is set, so the track keeps its own.
  if (separates_centre) args.insert(args.end(), {"-af", "pan=mono|c0=FC"});
  // The format is named because the temporary file's ".tmp" ending does not tell it.
  args.insert(args.end(), {"-ar", std::to_string(kSeparationRate), "-c:a", "pcm_s16le", "-f", "wav", output.native()});
  return args;
}

// The gate starts at -1, below any percentage, so 0 already counts as a rise: readings of 0, 0 and
// 1 send 0 and 1.
ToolLineHandler read_media_progress(ProgressEvents events, double duration, std::string message) {
  return ffmpeg_progress_reader(std::move(events), std::make_shared<ProgressGate>(-1), duration, "working",
                                std::move(message));
}

Status check_separation_input(const WavInfo& written, std::uint32_t expected_channels) {
  // A 16-bit sample takes 2 bytes, so stereo needs at least 4 bytes of data. A file with a good
  // header but no audio fails here.
  const bool whole_frame = written.data_len >= std::uint64_t{2} * written.channels;
  if (written.sample_rate == kSeparationRate && written.bits_per_sample == 16 && !written.is_float &&
      written.channels == expected_channels && whole_frame) {
    return {};
  }
  return fail(fmt::format("FFmpeg wrote {} channels at {} Hz, not the {} channels at {} Hz that were asked for.",
                          written.channels, written.sample_rate, expected_channels, kSeparationRate));
}

// Sends the first event before any check, so even a request refused at once has a start and an
// ending. prepare sends nothing but the percentages between them.
Outcome<PreparedMedia> prepare_dubbing_media(Host& host, AppState& state, const std::string& window,
                                             const PrepareMediaRequest& request, std::string_view cancelled_sentence) {
  const ProgressEvents sink = media_progress_events(&host, window, request.project_dir);
  sink.emit("working", std::nullopt, kReading);
  Outcome<PreparedMedia> result = prepare(sink, state, request);
  sink.emit_ending(result ? nullptr : &result.error(), kReady, cancelled_sentence);
  return result;
}

}  // namespace quillora
