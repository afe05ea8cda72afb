#pragma once
// The final mix of a dubbing project: the plan the page sends, its validation, and the
// loudness matching and ducking computations the mix's filter graph rests on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/progress_payload.h"
#include "core/result.h"
#include "subtitles.h"

namespace quillora {

class Host;
class ProgressGate;
struct AppState;

// ===== plan ==================================================================

enum class MixLayout { Mono, Stereo, Surround51, Surround51Side };

// "mono", "stereo", "surround51", "surround51_side": the keys the plan names.
std::optional<MixLayout> mix_layout_from_key(std::string_view key);
// FFmpeg's name of the layout ("5.1(side)") and its channel count.
std::string_view ffmpeg_layout_name(MixLayout layout);
int channel_count(MixLayout layout);

// One dubbed line.
struct MixClip {
  std::string path;                   // the line's WAV
  double start = 0;                   // seconds into the original
  double duration = 0;                // seconds as spoken, before the tempo change
  double tempo = 1.0;                 // plays for duration / tempo seconds
  std::optional<double> window_end;   // the line's window in the original ends here
};

struct StemSource {
  std::string dialogue;
  std::string background;
};

struct MixLevels {
  double dub_db = 0;
  double background_db = 0;
  double dialogue_db = -60;
};

struct MixPlan {
  std::string source;              // FFmpeg input 0
  std::uint32_t audio_stream = 0;  // "0:a:{n}"
  MixLayout layout = MixLayout::Stereo;
  double duration = 0;             // the output is exactly this long
  std::vector<MixClip> clips;      // a clip's index is its identity in the graph
  double duck_db = 0;
  bool keep_original = true;
  std::optional<StemSource> stems;
  MixLevels levels;
};

inline constexpr std::size_t kMaxMixClips = 1500;

// The checks that run before anything is read or started; the first failure's sentence.
Status validate_mix_plan(const MixPlan& plan);

// ===== loudness matching and ducking =========================================

// How a signal steps back for the dub: padding before and after each line, and the length
// of each fade.
struct DuckProfile {
  double lead = 0;
  double tail = 0;
  double ramp = 0;
};
inline constexpr DuckProfile kOriginalDuck{0.1, 0.2, 0.15};   // the original soundtrack
inline constexpr DuckProfile kDialogueDuck{0.08, 0.12, 0.06}; // the separated dialogue stem

struct DuckInterval {
  double start = 0;
  double end = 0;
  bool operator==(const DuckInterval&) const = default;
};

// Per-line gains in dB (plan order) that make each dubbed line about as loud as the original
// speech it replaces, measured on the separated dialogue stem; lines without a measurable
// level take the median of the others.
Result<std::vector<double>> line_gain_corrections(const MixPlan& plan, const std::filesystem::path& dialogue_stem);

// The padded spans of the lines, sorted and merged where they come within two ramps.
std::vector<DuckInterval> duck_intervals(std::span<const MixClip> clips, const DuckProfile& profile);

// An FFmpeg filter that lowers a signal by `depth_db` inside the intervals, with linear ramps
// at their edges.
std::string gain_steps_expression(std::span<const DuckInterval> intervals, double depth_db, double ramp);

// ===== filter graph ==========================================================

// The text with a backslash before every character of `characters`.
std::string escape_filter_path(std::string_view text, std::string_view characters);
// A file path as the graph names it: escaped for a filter argument (\ ' :), then for the
// graph (\ ' [ ] , ;).
std::string mix_graph_path(std::string_view path);
// "amovie=filename=...,aresample=48000,aformat=..." with ",volume={gain}dB" when it matters.
std::string stem_input_chain(std::string_view wav_path, std::string_view layout_name, double gain_db);
// The background chain "[bg]" and the leftover dialogue chain "[dlg]" of a plan with stems.
std::vector<std::string> stem_chains(const MixPlan& plan, std::string_view layout_name);
// "[c{i}]" for each index; "[lane0]" .. "[lane{k-1}]".
std::string filter_label_list(std::span<const std::size_t> indices);
std::string lane_label_list(std::size_t lanes);

// The filter script of a valid plan (chains joined by ";\n", one final "\n"). It checks that
// the source, every line and (when the dub is matched to them) the stems exist, and reads the
// WAVs only to match the lines' loudness.
Result<std::string> mix_graph_text(const MixPlan& plan);
// The same, written to `script_path`.
Status build_mix_graph(const MixPlan& plan, const std::filesystem::path& script_path);

// ===== mix run ===============================================================

inline constexpr std::string_view kMixProgressEvent = "dubbing-mix-progress";

// Where a mix reports: kMixProgressEvent to the invoking window, each payload
// {source, status, percentage (null when none), message} with the plan's `source` as given.
ProgressEvents mix_progress_events(Host* host, std::string window, std::string source);

struct MixResult {
  std::string path;        // the written FLAC file
  std::uint32_t channels = 0;
  double seconds = 0;      // the plan's duration
};

Json mix_result_json(const MixResult& result);

// "dubbing-mix:{source}", the key of a mix in the media jobs.
std::string mix_job_key(std::string_view source);

// FFmpeg's arguments for the script: "-/filter_complex", or the older "-filter_complex_script".
std::vector<std::string> mix_ffmpeg_args(const MixPlan& plan, const std::filesystem::path& script, bool older_spelling,
                                         const std::filesystem::path& output);

// The sentence for a failed FFmpeg run of a mix.
std::string explain_mix_failure(std::string_view error_output, std::optional<std::int32_t> exit_code, MixLayout layout);

// A "-progress" line handler that sends "mixing" with the whole percentage of `duration` each
// time it rises past the gate's last one; both attempts of a run share the gate.
ToolLineHandler read_mix_progress(ProgressEvents events, std::shared_ptr<ProgressGate> gate, double duration);

// The whole mix into a FLAC file in the app's "temp" folder, with its events ("error" with the
// answer's sentence last on a failure, `cancelled_sentence` for a cancel).
Outcome<MixResult> mix_dubbed_audio(Host& host, AppState& state, const std::string& window, const MixPlan& plan,
                                    std::string_view cancelled_sentence);

}  // namespace quillora
