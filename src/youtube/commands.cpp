// The three YouTube commands: tool claims, the two "youtube-progress" events, and the steps
// between them.
#include <fmt/format.h>

#include <cstdint>

#include "core/host.h"
#include "core/text.h"
#include "types.h"
#include "youtube.h"
#include "youtube/captions.h"
#include "youtube/links.h"
#include "youtube/run_folders.h"
#include "youtube/video_record.h"
#include "youtube/ytdlp.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::string_view kNoAudioFile =
    "The audio download produced no file. The video may be live, private or unavailable.";

// `percentage` is on a scale to 100; the commands start at 10, 20 or 30 and finish sends 100.
void emit_youtube_progress(Host& host, std::string_view status, std::string_view message, std::uint8_t percentage) {
  host.emit(kYoutubeProgressEvent, Json{{"status", status}, {"message", message}, {"percentage", percentage}});
}

// Sends the closing event of a command that has sent its start event, and answers its result.
template <class T>
Result<T> finish(Host& host, Result<T> result, std::string_view completed_message) {
  // The result is only looked at, then handed back unchanged, so the caller gets the same failure
  // sentence that the event carried.
  if (result) emit_youtube_progress(host, "completed", completed_message, 100);
  else emit_youtube_progress(host, "error", result.error(), 100);
  return result;
}

// The link is cut down to its video id and a watch address is rebuilt from that, so yt-dlp is not
// given the pasted text. The first failing step returns its error, and finish turns it into the
// closing event.
Result<Json> probe(const AppFolders& folders, const std::string& url) {
  auto id = parse_youtube_video_id(url);
  if (!id) return fail(id.error());
  std::string watch_url = youtube_watch_url(*id);
  auto output = run_ytdlp_task(folders, ytdlp_probe_args(watch_url));
  if (!output) return fail(output.error());
  auto description = parse_json(*output);
  if (!description) return fail(fmt::format("Could not read yt-dlp's description of the video: {}", description.error()));
  return youtube_video_record(*description, *id, watch_url);
}

Result<std::string> download_audio(const AppFolders& folders, const std::string& url) {
  auto id = parse_youtube_video_id(url);
  if (!id) return fail(id.error());
  auto folder = youtube_audio_dir(folders, *id);
  if (!folder) return fail(folder.error());
  auto output = run_ytdlp_task(folders, ytdlp_audio_args(*folder, youtube_watch_url(*id)));
  if (!output) return fail(output.error());
  // The folder is kept between runs: a partial or older file in it is never the answer.
  auto file = newest_finished_file(*folder);
  if (!file) return fail(file.error());
  // Two layers are checked: the outer result fails when the search itself fails, while an empty
  // inner value means the search worked but found no finished file.
  if (!*file) return fail(std::string(kNoAudioFile));
  return lossy_utf8((*file)->string());
}

Result<std::string> fetch_transcript(const AppFolders& folders, const std::string& url, const std::string& lang,
                                     bool automatic) {
  auto id = parse_youtube_video_id(url);
  if (!id) return fail(id.error());
  // The language is checked before the run folder is made, so a refused choice leaves nothing to
  // clean up.
  auto code = require_caption_choice(lang);
  if (!code) return fail(code.error());
  auto folder = youtube_temp_dir(folders, "subs");
  if (!folder) return fail(folder.error());
  // Declared as soon as the folder exists, so each later return clears it. The captions are read
  // into the returned text before this object is destroyed, so the answer does not depend on the
  // folder.
  RemovedWhenDone removed(*folder);
  auto output = run_ytdlp_task(folders, ytdlp_transcript_args(*code, automatic, *folder, youtube_watch_url(*id)));
  if (!output) return fail(output.error());
  return read_fetched_captions(*folder);
}

}  // namespace

Result<Json> youtube_probe(Host& host, AppState& state, const std::string& url) {
  // `claim` stays a named local so that it lasts until the function returns, through the yt-dlp
  // run and the closing event. A refusal returns before the start event, which keeps the two
  // events paired.
  auto claim = state.tool_locks.claim_tools({"ytdlp"});
  if (!claim) return fail(claim.error());
  emit_youtube_progress(host, "probing", "Looking up video…", 10);
  // The work is an argument of finish, so it is complete before finish sends the closing event.
  return finish(host, probe(state.folders, url), "Video found");
}

Result<std::string> youtube_download_audio(Host& host, AppState& state, const std::string& url) {
  // All three tools are claimed in one call before the download starts, so a refusal comes before
  // any work is done.
  auto claim = state.tool_locks.claim_tools({"ytdlp", "ffmpeg", "whisper"});
  if (!claim) return fail(claim.error());
  emit_youtube_progress(host, "downloading", "Downloading audio…", 20);
  return finish(host, download_audio(state.folders, url), "Audio ready");
}

Result<std::string> youtube_fetch_transcript(Host& host, AppState& state, const std::string& url,
                                             const std::string& lang, bool automatic) {
  auto claim = state.tool_locks.claim_tools({"ytdlp"});
  if (!claim) return fail(claim.error());
  emit_youtube_progress(host, "fetching", "Fetching transcript…", 30);
  return finish(host, fetch_transcript(state.folders, url, lang, automatic), "Transcript ready");
}

}  // namespace quillora
