// The mix run: the plan checked, FFmpeg claimed, the filter script built on the command's own
// thread, then FFmpeg over it with progress; Debian's FFmpeg 5.1 knows only the older spelling
// of the script option, so an "Unrecognized option" failure is run once more with it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/blocking_step.h"
#include "core/host.h"
#include "core/job_registry.h"
#include "core/progress_payload.h"
#include "core/text.h"
#include "dubbing_mix.h"
#include "dubbing_worker.h"
#include "embed.h"
#include "paths.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// Sent by mix_dubbed_audio before mix starts, so it covers the checks, the tool claim and the
// script building; kMixing accompanies the events read from FFmpeg's own progress.
constexpr std::string_view kPreparing = "Preparing…";
constexpr std::string_view kMixing = "Mixing the dub into the soundtrack…";
constexpr std::string_view kMixReady = "The dubbed audio is ready.";
constexpr std::string_view kNotFiveOne =
    "The original's audio is not laid out as 5.1, so its centre channel cannot be found. Mix it as stereo instead.";

// Every path that reaches FFmpeg passes the dubbing path rules: the source a full path, the
// lines and stems WAV files inside the app's dubbing projects. The plan from here on names
// them in normal form.
Result<MixPlan> checked_paths(const AppFolders& folders, MixPlan plan) {
  // The source may lie in any folder, since only the general path rules apply to it; the WAV files
  // below must also lie inside the one allowed folder.
  auto source = check_dubbing_path(plan.source);
  if (!source) return fail(source.error());
  plan.source = source->string();
  auto projects = folders.data_subpath("dubbing_projects");
  if (!projects) return fail("Could not find the app's data folder.");
  auto projects_folder = checked_canonical_path(*projects);
  if (!projects_folder) return fail(projects_folder.error());
  const std::vector<fs::path> allowed = {*projects_folder};
  // Overwrites the string it is given with the normal form, so FFmpeg later gets exactly the text
  // that was checked. The plan was taken by value, so the caller's copy keeps its own spelling.
  auto checked_wav = [&](std::string& path) -> Status {
    auto checked = require_wav_path(path, allowed);
    if (!checked) return fail(checked.error());
    path = checked->string();
    return {};
  };
  for (MixClip& clip : plan.clips) {
    if (auto checked = checked_wav(clip.path); !checked) return fail(checked.error());
  }
  if (plan.stems) {
    if (auto checked = checked_wav(plan.stems->dialogue); !checked) return fail(checked.error());
    if (auto checked = checked_wav(plan.stems->background); !checked) return fail(checked.error());
  }
  return plan;
}

// The tool claim, both temporary paths and the job are locals, so every return, early or late,
// gives them up. The cheap checks come first: a bad plan or path fails before FFmpeg is claimed.
Outcome<MixResult> mix(const ProgressEvents& sink, AppState& state, const MixPlan& asked) {
  if (auto valid = validate_mix_plan(asked); !valid) return fail(valid.error());
  auto plan = checked_paths(state.folders, asked);
  if (!plan) return fail(plan.error());
  auto tools = state.tool_locks.claim_tools({"ffmpeg"});
  if (!tools) return fail(tools.error());
  auto ffmpeg = installed_ffmpeg_path(state.folders);
  if (!ffmpeg) return fail(ffmpeg.error());
  // Two mixes started in one millisecond get names of their own.
  const std::string stamp = next_run_stamp().text();
  auto script = temp_path(state.folders, "dub_mix_" + stamp + ".ffgraph");
  if (!script) return fail(script.error());
  auto output = temp_path(state.folders, "dub_mix_" + stamp + ".flac");
  if (!output) return fail(output.error());
  // The key is made from the caller's spelling of the source, not the normal form. Asked for
  // "/a/./b.mkv", FFmpeg reads "/a/b.mkv" but the job is "dubbing-mix:/a/./b.mkv", so a lookup
  // must start from the same text as the request.
  JobHandle job = register_job(state.media_jobs, mix_job_key(asked.source));

  // Two layers can fail: the outer result is the step itself, the inner one is build_mix_graph's
  // answer, which is passed on without the prefix.
  auto built = run_blocking_step([&] { return build_mix_graph(*plan, script->path()); });
  if (!built) return fail("The mix could not be prepared: " + built.error());
  if (!*built) return fail(built->error());

  // Made outside the loop, so a second run goes on with the same gate as the first.
  auto gate = std::make_shared<ProgressGate>(-1);
  // Runs at most twice: the second pass sets older_spelling, which rules out another retry. Both
  // passes use the same script and output path, and "-y" lets the second overwrite whatever the
  // first left there.
  for (bool older_spelling = false;; older_spelling = true) {
    auto run = run_tool_process(*ffmpeg, mix_ffmpeg_args(*plan, script->path(), older_spelling, output->path()), job,
                                read_mix_progress(sink, gate, plan->duration), ToolRunOptions{.raise_open_file_limit = true});
    // The error is moved on whole rather than rebuilt with fail, so a cancelled run stays distinct
    // from a failed one.
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->exit_code == 0) {
      // Reached only on exit code 0: the file must outlive this function because its path is the
      // result. The script's path is not disarmed.
      output->disarm();
      // The seconds are the planned duration, which "-t" also imposes on the output; the finished
      // file is not measured.
      return MixResult{lossy_utf8(output->path().native()), static_cast<std::uint32_t>(channel_count(plan->layout)),
                       plan->duration};
    }
    const std::string said = lossy_utf8(run->stderr_bytes);
    const bool retry = !older_spelling && said.find("Unrecognized option") != std::string::npos;
    if (!retry) return fail(explain_mix_failure(said, run->exit_code, plan->layout));
  }
}

}  // namespace

ProgressEvents mix_progress_events(Host* host, std::string window, std::string source) {
  return ProgressEvents{host, std::move(window), kMixProgressEvent, "source", std::move(source)};
}

Json mix_result_json(const MixResult& result) {
  Json value = Json::object();
  value["path"] = result.path;
  value["channels"] = result.channels;
  value["seconds"] = result.seconds;
  return value;
}

std::string mix_job_key(std::string_view source) { return "dubbing-mix:" + std::string(source); }

std::vector<std::string> mix_ffmpeg_args(const MixPlan& plan, const fs::path& script, bool older_spelling,
                                         const fs::path& output) {
  // Order matters to FFmpeg: what follows "-i" and its path applies to the output, so "-t" limits
  // the written file, not the reading of the source. Progress goes to standard output and errors
  // to standard error, which keeps the text searched after a failure free of progress lines. FLAC
  // takes 24-bit audio in 32-bit samples, hence "s32" with 24 raw bits.
  return {"-hide_banner", "-nostdin", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-y", "-i", plan.source,
          older_spelling ? "-filter_complex_script" : "-/filter_complex", script.native(), "-map", "[out]", "-t",
          fixed_decimals(plan.duration, 3), "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24",
          "-compression_level", "5", "-f", "flac", output.native()};
}

std::string explain_mix_failure(std::string_view error_output, std::optional<std::int32_t> exit_code, MixLayout layout) {
  const std::string lower = to_lower_ascii(error_output);
  const bool surround = layout == MixLayout::Surround51 || layout == MixLayout::Surround51Side;
  // Only a 5.1 plan gets the special sentence, as its advice to mix in stereo would not help a
  // plan that is not surround. The search uses the lowercased copy; the general description gets
  // the original text.
  if (surround && (lower.find("channelsplit") != std::string::npos || lower.find("channel layout") != std::string::npos)) {
    return std::string(kNotFiveOne);
  }
  return describe_ffmpeg_failure(error_output, exit_code, "mix the audio");
}

ToolLineHandler read_mix_progress(ProgressEvents events, std::shared_ptr<ProgressGate> gate, double duration) {
  return ffmpeg_progress_reader(std::move(events), std::move(gate), duration, "mixing", std::string(kMixing));
}

Outcome<MixResult> mix_dubbed_audio(Host& host, AppState& state, const std::string& window, const MixPlan& plan,
                                    std::string_view cancelled_sentence) {
  const ProgressEvents sink = mix_progress_events(&host, window, plan.source);
  // No fraction is known yet, hence nullopt. The stage is the same "mixing" that read_mix_progress
  // uses.
  sink.emit("mixing", std::nullopt, kPreparing);
  Outcome<MixResult> result = mix(sink, state, plan);
  // Sent for success, failure and cancel alike, after mix has returned and given back its claim.
  // The error pointer points into result, so this must come before result is returned.
  sink.emit_ending(result ? nullptr : &result.error(), kMixReady, cancelled_sentence);
  return result;
}

}  // namespace quillora
