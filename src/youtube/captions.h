#pragma once
// Captions: the tracks a video offers (from yt-dlp's description), the caption file a fetch
// left in its run folder, and YouTube's json3 timed text turned into SRT.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// One offered caption track.
struct CaptionTrack {
  std::string lang;  // the code yt-dlp lists it under, handed back to the fetch as it is
  std::string name;  // the chosen format entry's display name; "" when it has none
  bool automatic = false;  // from the automatic captions rather than the subtitles
};

// {"lang", "name", "auto"} in that order.
Json caption_track_json(const CaptionTrack& track);

// The tracks of a description's `subtitles` (manual) and `automatic_captions`: per language
// the json3 entry, else the vtt entry, else none; automatic tracks that are machine
// translations (a "tlang" query key in their address) are left out. Manual tracks first,
// each group sorted by code byte by byte.
std::vector<CaptionTrack> list_caption_tracks(const Json& description);

// The first entry of the folder, in listing order, whose extension (after the last ".") is
// exactly `extension`; none, also when the folder cannot be listed.
std::optional<std::filesystem::path> find_file_with_extension(const std::filesystem::path& folder,
                                                              std::string_view extension);

// SRT text from json3 timed text: an event per cue in event order, its segments' text
// trimmed; events marked `aAppend` and events without text are left out.
Result<std::string> parse_json3_captions(std::string_view text);

// The answer of a caption fetch from its run folder: the json3 file as SRT, else the vtt
// file's text unchanged, else "YouTube did not return that caption track. Try another
// language.".
Result<std::string> read_fetched_captions(const std::filesystem::path& folder);

}  // namespace quillora
