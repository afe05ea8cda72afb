#pragma once
// The dubbing engine: the rules every path passes before the engine, FFmpeg or the voice
// library may use it; the records the engine is asked and answers with; its line protocol.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/host.h"
#include "core/json.h"
#include "core/process.h"
#include "core/result.h"
#include "paths.h"

namespace quillora {

// ===== path rules ==============================================================
// Pure functions on the text of a path: nothing on disk is looked at (no existence test,
// no link resolution). A success is the path in normal form, which the caller uses from
// then on: separators single, "." parts gone, ".." resolved ("/a/./b/../c.wav" is
// "/a/c.wav"). The rules are the platform's (docs/dubbing-worker.md); every failure is a
// sentence for the user that quotes the caller's text:
//   "A dubbing file path is empty." (empty or only white space)
//   "The path "{text}" cannot be used for dubbing: {reason}." with the reasons
//     "it contains an invalid character" (a NUL),
//     "it must be a full path starting at a drive or the root folder",
//     "network and device paths are not allowed" (Windows),
//     "it climbs above the top folder" (a ".." with no name before it),
//     "a file name has a character Windows does not allow" (Windows: ? * : " < > |)
//   "The path "{text}" is outside the folders dubbing may use (the project folder and the app's own)."
//   ""{text}" is not a WAV file; dubbing reads and writes WAV audio."
// Allowed folders are paths in normal form; a path lies within a folder when the folder's
// parts are its leading parts (whole parts, so ".../p10/a.wav" is not within ".../p1"); a
// path equal to a folder lies within it; an empty list accepts nothing.

// Any full path that follows the rules.
Result<std::filesystem::path> check_dubbing_path(std::string_view text);
// check_dubbing_path, and inside one of the folders.
Result<std::filesystem::path> check_path_within(std::string_view text, const std::vector<std::filesystem::path>& folders);
// check_path_within, and naming a ".wav" file (any ASCII letter case).
Result<std::filesystem::path> require_wav_path(std::string_view text, const std::vector<std::filesystem::path>& folders);
// require_wav_path, as the text that goes into an engine request (bytes that are not
// UTF-8 become U+FFFD).
Result<std::string> checked_worker_file(std::string_view text, const std::vector<std::filesystem::path>& folders);
// For paths the program builds itself (folders under the application-data folder) or that
// a canonicalisation gave: the path as text (bytes that are not UTF-8 become U+FFFD),
// checked with check_dubbing_path.
Result<std::filesystem::path> checked_canonical_path(const std::filesystem::path& path);
// check_dubbing_path, and not a folder without a name ("/", "C:\"):
// "The dubbing project folder cannot be the root of a drive."
Result<std::filesystem::path> reject_drive_root(std::string_view text);
// A project folder: reject_drive_root, then inside the application-data folder's
// "dubbing_projects" (that folder itself included). Fails with "Could not find the app's
// data folder." when the folders name none, and with "The dubbing project folder must be
// inside the app's dubbing projects." in place of the outside text. Creates nothing.
Result<std::filesystem::path> resolve_dubbing_project(const AppFolders& folders, std::string_view text);

// ===== engine records ==========================================================
// What the page asks of the engine and what the engine answers. The two requests arrive as
// command arguments (their shapes, read by the command bridge, are in
// src/commands/dubbing_records.cpp); the answers come on the engine's lines and are read
// here with the same rules: a JSON object or an array of the values in field order, unknown
// keys skipped, null as absent for optional fields, and the JSON reader's wording
// ("missing field `message`", "invalid type: floating point `44100.0`, expected u32",
// "invalid length 4, expected struct WorkerInfo with 6 elements").

// The voice settings of one line; they travel to the engine unchanged.
struct TtsSettings {
  std::optional<double> exaggeration;
  std::optional<double> cfg_weight;
  std::optional<double> temperature;
  std::optional<std::uint64_t> seed;
  bool operator==(const TtsSettings&) const = default;
};

struct GenerateLineRequest {
  std::optional<std::string> request_id;
  std::string project_dir;
  std::string engine;
  std::string text;
  std::string language;
  std::string reference_wav;
  std::string out_wav;
  TtsSettings settings;
  bool operator==(const GenerateLineRequest&) const = default;
};

struct SeparateRequest {
  std::optional<std::string> request_id;
  std::string project_dir;
  std::string input_wav;
  std::string out_dialogue;
  std::string out_background;
  std::optional<std::uint32_t> shifts;
  bool operator==(const SeparateRequest&) const = default;
};

// The output of "separate".
struct SeparateOutput {
  std::string out_dialogue;
  std::string out_background;
  double duration_s = 0;
  std::uint32_t sample_rate = 0;
  std::string sha256_dialogue;
  std::string sha256_background;
  bool operator==(const SeparateOutput&) const = default;
};

// The output of "tts.generate".
struct GenerateLineOutput {
  std::string out_wav;
  double duration_s = 0;
  std::uint32_t sample_rate = 0;
  std::string sha256;
  bool operator==(const GenerateLineOutput&) const = default;
};

// What the engine says of itself when ready and in answer to "health".
struct WorkerInfo {
  std::string worker;
  std::string torch;
  std::string device;
  std::vector<std::string> engines;
  std::vector<std::string> ops;
  std::optional<double> cuda_memory_mb;
  bool operator==(const WorkerInfo&) const = default;
};

// The "error" object of a failed result. The codes "cancelled" and "out_of_memory" are
// acted on; any other is passed on by its message.
struct WorkerFailure {
  std::string code;
  std::string message;
  bool retryable = false;  // the engine's hint; false when not given
  bool operator==(const WorkerFailure&) const = default;
};

// Readers of the engine's answers; the failure is the reader's text.
Result<SeparateOutput> read_separate_output(const Json& value);
Result<GenerateLineOutput> read_generate_line_output(const Json& value);
Result<WorkerInfo> read_worker_info(const Json& value);
Result<WorkerFailure> read_worker_failure(const Json& value);
// The shapes those readers check, which the writers below also follow: what the front end's
// generated types describe.
struct RecordShape;
const RecordShape& separate_output_shape();
const RecordShape& generate_line_output_shape();
const RecordShape& worker_info_shape();

// Writers, keys in field order: the outputs and WorkerInfo as command results (a WorkerInfo
// without GPU memory leaves the key out), TtsSettings as the "settings" of "tts.generate"
// (only the settings given; none gives {}). Reals are written as reals (8192.0).
Json record_json(const SeparateOutput& output);
Json record_json(const GenerateLineOutput& output);
Json record_json(const WorkerInfo& info);
Json record_json(const TtsSettings& settings);

// ===== line protocol ===========================================================
// One JSON object per line in each direction, UTF-8, ended by "\n", protocol version 2 in
// the key "v". The program writes request lines
//   {"v":2,"type":"request","id":...,"op":...,"params":...}
// and cancel lines {"v":2,"type":"cancel","id":...} (compact, keys in that order); the
// engine writes "ready", "progress" and "result" messages.

inline constexpr std::uint64_t kWorkerProtocolVersion = 2;

// A request line without its line end; the params are written as given, keys in their order.
std::string format_worker_request(std::string_view id, std::string_view op, const Json& params);
// A cancel line without its line end.
std::string format_worker_cancel(std::string_view id);
// Writes the line, then "\n", to the engine's standard input. A failure (the engine's input
// has closed) is returned for the caller to judge; it never ends the program.
Status write_worker_line(ChildProcess& engine, std::string_view line);

// The engine has loaded and takes requests.
struct ReadyMessage {
  WorkerInfo info;
  bool operator==(const ReadyMessage&) const = default;
};

// Progress of a request: `fraction` within 0 to 1 when given.
struct ProgressMessage {
  std::string id;
  std::optional<double> fraction;
  std::optional<std::string> stage;
  bool operator==(const ProgressMessage&) const = default;
};

// The end of a request: its output ({} when the engine gave none) or its failure.
struct ResultMessage {
  std::string id;
  std::expected<Json, WorkerFailure> outcome;
  std::optional<double> elapsed_s;
  bool operator==(const ResultMessage&) const = default;
};

using WorkerMessage = std::variant<ReadyMessage, ProgressMessage, ResultMessage>;

// A line of another protocol version.
struct WrongVersion {
  std::uint64_t version = 0;
  bool operator==(const WrongVersion&) const = default;
};

// A line that cannot be read, with the reason ("no protocol version", "not JSON: ...").
struct InvalidLine {
  std::string text;
  bool operator==(const InvalidLine&) const = default;
};

using LineError = std::variant<WrongVersion, InvalidLine>;

// Reads one line of the engine's output (surrounding white space ignored). A key given twice
// refuses the line: "error: duplicate field `{key}`" inside the "error" object of a failed
// result, "not JSON: duplicate field `{key}` at line 1 column {n}" anywhere else.
std::expected<WorkerMessage, LineError> parse_worker_line(std::string_view line);

// Sends "dubbing-worker-progress" {"requestId", "op", "fraction" (null when none), "stage"
// (null when none)} to every window.
void emit_worker_progress(Host& host, std::string_view request_id, std::string_view op, std::optional<double> fraction,
                          std::optional<std::string_view> stage);

}  // namespace quillora
