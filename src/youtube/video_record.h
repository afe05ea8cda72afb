#pragma once
// The `YoutubeVideo` record answered by the probe, read from yt-dlp's description.
#include <string>

#include "core/json.h"

namespace quillora {

// {id, title, uploader, duration, thumbnail, webpageUrl, language, liveStatus, isMusic,
// tracks}. `link_id` stands in for a description without an id; `watch_url` is the address
// that was handed to yt-dlp, never the site's own.
Json youtube_video_record(const Json& description, const std::string& link_id, const std::string& watch_url);

}  // namespace quillora
