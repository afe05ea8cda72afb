// yt-dlp's description of a video as the probe's `YoutubeVideo`.
#include "youtube/video_record.h"

#include <algorithm>

#include "core/text.h"
#include "youtube/captions.h"

namespace quillora {
namespace {

std::string text_or_empty(const Json& description, std::string_view key) {
  return json_string(description, key).value_or("");
}

// `uploader` when the description has that member, else `channel`; "" when the chosen
// member is not a text.
std::string uploader(const Json& description) {
  // Presence decides, not content: {"uploader": null, "channel": "A"} gives "" and does not fall
  // back to "A".
  std::string_view chosen = description.contains("uploader") ? "uploader" : "channel";
  return text_or_empty(description, chosen);
}

// A textual `live_status` wins over the `is_live` flag, even when the two disagree: "was_live"
// with is_live true stays "was_live". Without that text, the flag can only yield "is_live" or "".
std::string live_status(const Json& description) {
  if (auto status = json_string(description, "live_status")) return *status;
  return json_bool(description, "is_live").value_or(false) ? "is_live" : "";
}

bool is_music(const Json& description) {
  auto categories = description.find("categories");
  if (categories == description.end() || !categories->is_array()) return false;
  return std::ranges::any_of(*categories, [](const Json& category) {
    // The type is tested first because get<std::string>() throws on anything but a text. The whole
    // name must match, in any ASCII case: "MUSIC" counts, "Music videos" does not.
    return category.is_string() && to_lower_ascii(category.get<std::string>()) == "music";
  });
}

}  // namespace

Json youtube_video_record(const Json& description, const std::string& link_id, const std::string& watch_url) {
  static const Json kNoDescription = Json::object();
  // Anything but an object is read as an empty one, so every field takes its default: null gives
  // the link's id, "Untitled" and a duration of 0.0. The fallback is static so that both branches
  // are lvalues and `d` refers to the description without copying it.
  const Json& d = description.is_object() ? description : kNoDescription;
  Json tracks = Json::array();
  for (const CaptionTrack& track : list_caption_tracks(d)) tracks.push_back(caption_track_json(track));
  return Json{{"id", json_string(d, "id").value_or(link_id)},
              {"title", json_string(d, "title").value_or("Untitled")},
              {"uploader", uploader(d)},
              {"duration", json_number(d, "duration").value_or(0.0)},
              {"thumbnail", text_or_empty(d, "thumbnail")},
              {"webpageUrl", watch_url},
              {"language", text_or_empty(d, "language")},
              {"liveStatus", live_status(d)},
              {"isMusic", is_music(d)},
              {"tracks", std::move(tracks)}};
}

}  // namespace quillora
