// ffprobe's JSON answer turned into the `VideoFile` record.
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/text.h"
#include "video.h"

namespace quillora {
namespace {

// A member that is a JSON text, else none.
std::optional<std::string> text_member(const Json& object, const char* key) {
  // tag() hands over whatever "tags" holds, so a value that is not an object has to be dealt with
  // here.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Text such as "N/A", "nan" or "inf" gives none, which lets each caller choose its own fallback.
std::optional<double> read_number(std::string_view text) {
  auto value = parse_real(trim(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A JSON integer that fits a signed 32-bit value, else 0 (missing, a fraction, out of range).
std::int64_t int_member(const Json& object, const char* key, std::int64_t low, std::int64_t high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  // Unsigned values are tested apart, because one above the signed 64-bit maximum could turn
  // negative if read as signed. The cast of the upper bound needs it to be non-negative.
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(high) ? 0 : static_cast<std::int64_t>(value);
  }
  auto value = it->get<std::int64_t>();
  // Out of range means 0, not the nearest bound: with the 32-bit limits, 1920 stays 1920 and
  // 4294967296 becomes 0.
  return value < low || value > high ? 0 : value;
}

// The fallback is in capitals, unlike the "Unknown" that video_file_from_probe starts with. That
// difference lets a first stream without a codec name still count as the one chosen.
std::string codec_name(const Json& stream) {
  auto name = text_member(stream, "codec_name");
  return name ? to_upper_ascii(*name) : "UNKNOWN";
}

// The stream must be a JSON object; the caller makes sure of that by reading its type first.
std::optional<std::string> tag(const Json& stream, const char* key) {
  auto tags = stream.find("tags");
  if (tags == stream.end()) return std::nullopt;
  return text_member(*tags, key);
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Only a size written as JSON text is read; a missing one, a bare JSON number or unreadable text
// gives 0.
std::uint64_t size_of(const Json& format) {
  auto text = text_member(format, "size");
  if (!text) return 0;
  return parse_integer<std::uint64_t>(trim(*text)).value_or(0);
}

// A missing rate and an unreadable one differ: the first gives "Unknown", the second "0 kbps". As
// an example, "1205959" is 1205.959 thousand and gives "1206 kbps".
std::string bitrate_of(const Json& format) {
  auto text = text_member(format, "bit_rate");
  if (!text) return "Unknown";
  auto value = read_number(*text);
  if (!value) return "0 kbps";
  // Half-way values go to the even neighbour (the default rounding mode).
  return fmt::format("{} kbps", static_cast<long long>(std::nearbyint(*value / 1000.0)));
}

// The rate is a fraction: "30000/1001" gives "29.97 fps". A missing rate counts as "0/1" and gives
// "0.00 fps", while "0/0" gives "Unknown" because of its zero divisor.
std::string framerate_of(const Json& stream) {
  std::string rate = text_member(stream, "r_frame_rate").value_or("0/1");
  auto slash = rate.find('/');
  if (slash == std::string::npos) return "Unknown";
  double numerator = read_number(std::string_view(rate).substr(0, slash)).value_or(0);
  double divisor = read_number(std::string_view(rate).substr(slash + 1)).value_or(1);
  if (!(divisor > 0)) return "Unknown";
  return fmt::format("{:.2f} fps", numerator / divisor);
}

std::string file_name_of(const std::string& file_path) {
  std::string name = std::filesystem::path(file_path).filename().string();
  // A path that ends in a slash has an empty file name and so becomes "Unknown".
  return name.empty() || !is_valid_utf8(name) ? "Unknown" : name;
}

}  // namespace

Result<Json> video_file_from_probe(const std::string& file_path, std::string_view ffprobe_json) {
  // Bytes that are not UTF-8, which may occur in tags, are replaced first so that they do not make
  // the parse fail.
  auto parsed = parse_json(lossy_utf8(ffprobe_json));
  if (!parsed) return fail(fmt::format("Failed to parse ffprobe output: {}", parsed.error()));
  Json probe = std::move(*parsed);
  // The checks run in this order, so an answer lacking both parts is reported as having no
  // streams. The code below relies on both having the right type.
  if (!probe.is_object() || !probe.contains("streams") || !probe["streams"].is_array()) return fail("No streams found");
  if (!probe.contains("format") || !probe["format"].is_object()) return fail("No format info found");
  const Json& format = probe["format"];

  std::string video_codec = "Unknown", audio_codec = "Unknown", resolution = "Unknown", framerate = "Unknown";
  int video_streams = 0, audio_streams = 0;
  // Made as arrays from the start, so that a file without such tracks gets an empty list and not
  // null.
  Json audio_tracks = Json::array(), subtitle_tracks = Json::array();
  int position = 0;
  for (const Json& stream : probe["streams"]) {
    // An entry that is not an object gets an empty type and matches no branch, but it still takes
    // up a position.
    std::string type = stream.is_object() ? text_member(stream, "codec_type").value_or("") : "";
    if (type == "subtitle") {
      // The index is the place among all streams, not among the subtitles: after one video and one
      // audio stream, the first subtitle has index 2.
      subtitle_tracks.push_back(Json{{"index", position},
                                     {"codec", codec_name(stream)},
                                     {"language", tag(stream, "language").value_or("und")},
                                     {"title", optional_text(tag(stream, "title"))},
                                     {"is_embedded", true}});
    } else if (type == "video") {
      ++video_streams;
      // Only the first video stream describes the file. codec_name() answers in capitals, so
      // "Unknown" cannot come back and later streams only raise the count.
      if (video_codec == "Unknown") {
        video_codec = codec_name(stream);
        resolution = fmt::format("{}x{}", int_member(stream, "width", INT32_MIN, INT32_MAX),
                                 int_member(stream, "height", INT32_MIN, INT32_MAX));
        framerate = framerate_of(stream);
      }
    } else if (type == "audio") {
      ++audio_streams;
      auto disposition = stream.find("disposition");
      // Each level is tested before it is read, so a missing or oddly typed disposition means the
      // track is not the default.
      bool is_default = disposition != stream.end() && disposition->is_object() && disposition->contains("default") &&
                        (*disposition)["default"].is_number_integer() && (*disposition)["default"].get<std::int64_t>() == 1;
      audio_tracks.push_back(Json{{"language", tag(stream, "language").value_or("und")},
                                  {"title", optional_text(tag(stream, "title"))},
                                  {"codec", codec_name(stream)},
                                  {"channels", int_member(stream, "channels", INT64_MIN, INT64_MAX)},
                                  {"default", is_default}});
      // Kept from the first audio stream only, in the same way as the video codec.
      if (audio_codec == "Unknown") audio_codec = codec_name(stream);
    }
    // Must advance for every stream, whatever its type, or the subtitle indexes would no longer
    // match ffprobe's order.
    ++position;
  }

  Json info = {{"path", file_path},
               {"filename", file_name_of(file_path)},
               {"size", size_of(format)},
               {"duration", read_number(text_member(format, "duration").value_or("")).value_or(0.0)},
               {"format", text_member(format, "format_name").value_or("unknown")},
               {"video_codec", video_codec},
               {"audio_codec", audio_codec},
               {"resolution", resolution},
               {"framerate", framerate},
               {"bitrate", bitrate_of(format)}};
  return Json{{"info", std::move(info)},
              {"video_streams", video_streams},
              {"audio_streams", audio_streams},
              {"audio_tracks", std::move(audio_tracks)},
              {"subtitle_tracks", std::move(subtitle_tracks)},
              {"status", "ready"}};
}

}  // namespace quillora
