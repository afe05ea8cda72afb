// The codec of one stream, asked of ffprobe.
#include <fmt/format.h>

#include "core/process.h"
#include "core/text.h"
#include "subtitles.h"

namespace quillora {
namespace {

// Finds a subtitle stream's codec by running ffprobe on the video and reading its JSON answer.
// ffprobe_codec_query selects one stream and passes the output to codec_from_probe, which parses
// it through read_probe and looks at the first stream alone. A failed run, an unreadable answer or
// a stream of another type all end as none, so the caller can try another way of detection.
struct ProbedStream {
  std::optional<std::string> codec_name;
  std::optional<std::string> codec_type;
  std::optional<std::string> codec_id;
};

// A member that is absent or null is none; any other type than text makes the answer unreadable.
bool read_optional_text(const Json& stream, const char* key, std::optional<std::string>& out) {
  auto it = stream.find(key);
  if (it == stream.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The streams of an answer {"streams": [...]}; none when the answer has another shape.
std::optional<std::vector<ProbedStream>> read_probe(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& answer = *parsed;
  auto streams = answer.find("streams");
  if (streams == answer.end() || !streams->is_array()) return std::nullopt;
  std::vector<ProbedStream> out;
  for (const Json& element : *streams) {
    // One malformed element rejects the whole answer, even when the streams before it were
    // readable.
    if (!element.is_object()) return std::nullopt;
    ProbedStream stream;
    if (!read_optional_text(element, "codec_name", stream.codec_name) ||
        !read_optional_text(element, "codec_type", stream.codec_type) ||
        !read_optional_text(element, "codec_id", stream.codec_id))
      return std::nullopt;
    out.push_back(std::move(stream));
  }
  return out;
}

}  // namespace

std::optional<std::string> codec_from_probe(std::string_view ffprobe_json) {
  auto streams = read_probe(ffprobe_json);
  if (!streams || streams->empty()) return std::nullopt;
  const ProbedStream& first = streams->front();
  // Comparing an empty optional with text counts as unequal, so a stream without a codec_type is
  // refused here too.
  if (first.codec_type != "subtitle") return std::nullopt;
  // The name wins over the id; an empty name counts as missing and falls through to codec_id,
  // which yields a codec only if normalize_codec_id knows it.
  if (first.codec_name && !first.codec_name->empty()) return to_lower_ascii(*first.codec_name);
  if (first.codec_id) return normalize_codec_id(*first.codec_id);
  return std::nullopt;
}

std::optional<std::string> ffprobe_codec_query(const std::filesystem::path& ffprobe,
                                               const std::filesystem::path& video, std::int32_t track_index) {
  ProcessSpec spec;
  spec.program = ffprobe;
  spec.args = {"-v", "error", "-select_streams", fmt::format("{}", track_index), "-show_entries",
               "stream=codec_name,codec_type,codec_id", "-of", "json", video.string()};
  // The JSON arrives on standard output, so without the capture there would be nothing to parse
  // below.
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 0;
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) return std::nullopt;
  return codec_from_probe(result.stdout_text);
}

}  // namespace quillora
