#pragma once
// YouTube through yt-dlp: a pasted link looked up (`youtube_probe`), its audio downloaded for
// speech recognition (`youtube_download_audio`), or one of its caption tracks fetched as
// subtitle text (`youtube_fetch_transcript`). The program never talks to the site itself:
// it runs the installed yt-dlp ("ytdlp") and reads what it prints or writes into a run
// folder under the application-data "temp" folder.
//
// Each command claims its tools first (a refused claim answers the refusal and sends no
// event), then sends one "youtube-progress" event when it starts and one when it ends
// ("completed" with its message, or "error" with the failure sentence, both at 100).
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

class Host;
struct AppState;

inline constexpr std::string_view kYoutubeProgressEvent = "youtube-progress";

// The `YoutubeVideo` record of the link's video: id, title, uploader, duration, thumbnail,
// webpageUrl, language, liveStatus, isMusic and its caption tracks, in that key order.
// Claims "ytdlp".
Result<Json> youtube_probe(Host& host, AppState& state, const std::string& url);

// The full path of the downloaded audio file, kept in "temp/youtube_audio_{id}" for the
// caller. Claims "ytdlp", "ffmpeg" and "whisper" (the audio goes on to a transcription).
Result<std::string> youtube_download_audio(Host& host, AppState& state, const std::string& url);

// The text of the caption track `lang` (an automatic track when `automatic`): SRT made from
// YouTube's json3 data, or WebVTT exactly as yt-dlp wrote it. Its run folder is removed
// when the command ends, however it ends. Claims "ytdlp".
Result<std::string> youtube_fetch_transcript(Host& host, AppState& state, const std::string& url,
                                             const std::string& lang, bool automatic);

}  // namespace quillora
