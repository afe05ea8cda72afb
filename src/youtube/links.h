#pragma once
// What the commands read from the user: the video id of a pasted link, the caption track
// code, and the watch-page address rebuilt from the id (the only form of the link that
// reaches yt-dlp).
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

// The 11-character video id of a bare id (white space around it allowed), a watch link
// (other query keys may come before "v="), a short link, or a shorts, embed, live or /v/
// link. Fails with "Enter a YouTube link." for an empty text and with the link-format
// sentence for anything else.
Result<std::string> parse_youtube_video_id(std::string_view text);

// The link-format sentence: "That does not look like a YouTube link. Paste a link such as …".
std::string youtube_link_format_sentence();

// The trimmed caption code when it is letters, digits, "_" and "-" not starting with either
// of the last two. Fails with "Choose a caption track first." or "'{lang}' is not a valid
// caption track.".
Result<std::string> require_caption_choice(std::string_view lang);

// "{watch host}/watch?v={id}", the host being the `youtube_watch` endpoint.
std::string youtube_watch_url(std::string_view video_id);

}  // namespace quillora
