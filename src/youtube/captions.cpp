// Caption tracks, caption files and json3 timed text.
#include "youtube/captions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/text.h"
#include "subtitle_formats.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Ties a member of yt-dlp's description to the `automatic` flag that the tracks found under it
// carry.
struct CaptionSource {
  std::string_view member;
  bool automatic;
};

// Manual tracks come first.
constexpr CaptionSource kSources[] = {{"subtitles", false}, {"automatic_captions", true}};

// The caption data formats read, in order of preference.
constexpr std::string_view kPreferredFormats[] = {"json3", "vtt"};

// The formats form the outer loop, so a json3 entry wins even when a vtt entry is listed before
// it. The pointer aims into `entries` and is good only while that array lives; null means neither
// format is offered.
const Json* chosen_format(const Json& entries) {
  for (std::string_view wanted : kPreferredFormats) {
    for (const Json& entry : entries) {
      if (json_string(entry, "ext") == wanted) return &entry;
    }
  }
  return nullptr;
}

// The key is matched with its leading separator, as first or later query key, so a key that merely
// ends in "tlang" does not count. An entry without an address counts as not translated.
bool is_machine_translation(const Json& entry) {
  std::string url = json_string(entry, "url").value_or("");
  return url.find("&tlang=") != std::string::npos || url.find("?tlang=") != std::string::npos;
}

// A number member as a double; 0 when missing or not a number.
double number_or_zero(const Json& object, std::string_view key) { return json_number(object, key).value_or(0.0); }

// The conversion takes seconds, so 1500 goes in as 1.5.
std::int64_t to_ms(double milliseconds) { return seconds_to_srt_ms(milliseconds / 1000.0); }

// The text of an event's segments, trimmed; none when it has no segment list.
std::optional<std::string> event_text(const Json& event) {
  // `event` must be an object here; parse_json3_captions skips the others before calling.
  auto segs = event.find("segs");
  if (segs == event.end() || !segs->is_array()) return std::nullopt;
  std::string text;
  for (const Json& seg : *segs) {
    if (auto piece = json_string(seg, "utf8")) text += *piece;
  }
  // Trimming waits until the pieces are joined, so spaces between segments survive: "Hello" and "
  // world" give "Hello world".
  return std::string(trim(text));
}

// The whole file as UTF-8 text.
Result<std::string> read_caption_file(const fs::path& path) {
  auto sentence = [](std::string_view reason) { return fmt::format("Could not read the downloaded captions: {}", reason); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(sentence(system_error_text(errno)));
  std::string text;
  char buffer[1 << 16];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, n);
  // fread answers 0 both at the end of the file and on a failure; without this check a half-read
  // file would pass as complete.
  if (std::ferror(file.get())) return fail(sentence(system_error_text(errno)));
  if (!is_valid_utf8(text)) return fail(sentence("the file is not valid UTF-8 text"));
  return text;
}

}  // namespace

Json caption_track_json(const CaptionTrack& track) {
  return Json{{"lang", track.lang}, {"name", track.name}, {"auto", track.automatic}};
}

std::vector<CaptionTrack> list_caption_tracks(const Json& description) {
  std::vector<CaptionTrack> tracks;
  if (!description.is_object()) return tracks;
  for (const CaptionSource& source : kSources) {
    auto languages = description.find(std::string(source.member));
    if (languages == description.end() || !languages->is_object()) continue;
    for (const auto& [lang, entries] : languages->items()) {
      if (!entries.is_array() || entries.empty()) continue;
      const Json* entry = chosen_format(entries);
      // A language offered in neither json3 nor vtt is left out, since read_fetched_captions could
      // not use what a fetch brings.
      if (!entry) continue;
      // A translated automatic track is skipped without trying the language's other entries.
      if (source.automatic && is_machine_translation(*entry)) continue;
      tracks.push_back({lang, json_string(*entry, "name").value_or(""), source.automatic});
    }
  }
  // With manual "en" and "de" and an automatic "de", the order becomes manual "de", manual "en",
  // automatic "de".
  std::stable_sort(tracks.begin(), tracks.end(), [](const CaptionTrack& a, const CaptionTrack& b) {
    if (a.automatic != b.automatic) return !a.automatic;
    return a.lang < b.lang;
  });
  return tracks;
}

std::optional<fs::path> find_file_with_extension(const fs::path& folder, std::string_view extension) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    std::string name = it->path().filename().string();
    std::size_t dot = name.rfind('.');
    // A name with no dot, or with its only dot in front, has no extension: ".json3" is passed
    // over, while "x.en.json3" gives "json3".
    if (dot == std::string::npos || dot == 0) continue;
    std::string_view found(std::string_view(name).substr(dot + 1));
    if (is_valid_utf8(found) && found == extension) return it->path();
  }
  return std::nullopt;
}

Result<std::string> parse_json3_captions(std::string_view text) {
  auto data = parse_json(text);
  if (!data) return fail(fmt::format("Could not read the caption data YouTube returned: {}", data.error()));
  auto events = data->is_object() ? data->find("events") : data->end();
  // An empty event list passes this check and ends at the empty-track failure below.
  if (!data->is_object() || events == data->end() || !events->is_array())
    return fail("The caption data YouTube returned had no events.");

  std::vector<TimedCue> cues;
  for (const Json& event : *events) {
    if (!event.is_object() || event.contains("aAppend")) continue;
    auto cue_text = event_text(event);
    if (!cue_text || cue_text->empty()) continue;
    double start = number_or_zero(event, "tStartMs");
    // json3 gives a start and a length, SRT needs an end: start 1500 with duration 2000 ends at
    // 3500. Without a duration the cue ends where it starts.
    double end = start + number_or_zero(event, "dDurationMs");
    cues.push_back({to_ms(start), to_ms(end), std::move(*cue_text)});
  }
  if (cues.empty()) return fail("That caption track turned out to be empty.");
  return cues_to_srt(cues);
}

Result<std::string> read_fetched_captions(const fs::path& folder) {
  // Once a json3 file is found its outcome is final: a read or parse failure is returned and a vtt
  // file beside it is not tried.
  if (auto json3 = find_file_with_extension(folder, "json3")) {
    auto text = read_caption_file(*json3);
    if (!text) return fail(text.error());
    return parse_json3_captions(*text);
  }
  if (auto vtt = find_file_with_extension(folder, "vtt")) return read_caption_file(*vtt);
  return fail("YouTube did not return that caption track. Try another language.");
}

}  // namespace quillora
