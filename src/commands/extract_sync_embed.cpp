// Commands of subtitle extraction, sync and embedding.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "commands/records.h"
#include "dependencies/installers.h"
#include "embed.h"
#include "subtitles.h"
#include "types.h"

namespace quillora {

namespace {

// The records as their readers left them: every field present, absent optional ones null.
SyncOptions sync_options_from(const std::optional<Json>& record) {
  using namespace fields::sync_options;
  // Without a record the defaults of SyncOptions stand. With one, a null switch counts as false: a
  // record that sets just use_gss to true gives no_fix_framerate false, use_gss true and
  // use_auditok false.
  SyncOptions options;
  if (!record) return options;
  options.no_fix_framerate = field_value(*record, no_fix_framerate).value_or(false);
  options.use_gss = field_value(*record, use_gss).value_or(false);
  options.use_auditok = field_value(*record, use_auditok).value_or(false);
  // Passed on as read, with no fallback here, so a missing limit is not turned into a number such
  // as 0.
  options.max_offset_seconds = field_value(*record, max_offset_seconds);
  return options;
}

// One entry per list item, in list order; an empty list gives an empty vector.
std::vector<EmbedSubtitle> embed_subtitles_of(const Json& list) {
  using namespace fields::embed_subtitle;
  std::vector<EmbedSubtitle> subtitles;
  for (const Json& item : list) {
    subtitles.push_back(EmbedSubtitle{field_value(item, content), field_value(item, format),
                                      field_value(item, language), field_value(item, title)});
  }
  return subtitles;
}

std::vector<EmbedAudio> embed_audio_of(const Json& list) {
  using namespace fields::embed_audio;
  std::vector<EmbedAudio> audio;
  for (const Json& item : list) {
    audio.push_back(EmbedAudio{field_value(item, path), field_value(item, language), field_value(item, title),
                               field_value(item, make_default)});
  }
  return audio;
}

EmbedOptions embed_options_of(const Json& record) {
  EmbedOptions options;
  // Just the exact word "replace" selects Replace. Any other value ends as NewFile, so replacing
  // has to be asked for explicitly.
  options.output = field_value(record, fields::embed_options::output) == "replace" ? EmbedOutput::Replace : EmbedOutput::NewFile;
  options.make_default = field_value(record, fields::embed_options::make_default);
  options.remove_existing = field_value(record, fields::embed_options::remove_existing);
  return options;
}

}  // namespace

void bind_extract_sync_embed_commands(CommandBindings& bindings) {
  bindings.bind<"sync_subtitles">([](const auto& in) -> Outcome<Json> {
    SyncRequest request;
    // A null audio_stream means stream 0. The kind of reference stored here is what separates this
    // command from sync_subtitles_with_reference; the rest of the request is built alike.
    request.reference = SyncVideoReference{arg<"video_path">(in), arg<"audio_stream">(in).value_or(0)};
    request.subtitle_content = arg<"subtitle_content">(in);
    request.options = sync_options_from(arg<"options">(in));
    // Looked up on each call and carried in the request, so the sync run has the reason at hand.
    request.ffsubsync_unavailable = install_unavailable_reason("ffsubsync");
    return answer(run_subtitle_sync(in.host, in.window, in.state, request), kSyncCancelled);
  });
  bindings.bind<"sync_subtitles_with_reference">([](const auto& in) -> Outcome<Json> {
    SyncRequest request;
    // The reference is subtitle text, so there is no video path or audio stream to pass.
    request.reference = SyncSubtitleReference{arg<"reference_content">(in)};
    request.subtitle_content = arg<"subtitle_content">(in);
    request.options = sync_options_from(arg<"options">(in));
    request.ffsubsync_unavailable = install_unavailable_reason("ffsubsync");
    return answer(run_subtitle_sync(in.host, in.window, in.state, request), kSyncCancelled);
  });
  bindings.bind<"cancel_sync">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.sync_jobs, arg<"sync_id">(in)));
  });
  bindings.bind<"extract_subtitle">([](const auto& in) -> Outcome<Json> {
    ExtractRequest request{arg<"video_path">(in), arg<"track_index">(in), arg<"output_path">(in)};
    return answer(extract_subtitle_track(in.host, in.window, in.state, request), kExtractionCancelled);
  });
  // Extraction and embedding jobs are woken and remove their own keys when they end.
  bindings.bind<"cancel_extract">([](const auto& in) -> Result<Json> {
    // The key joins the video and the track, so a cancel has to name the same pair that
    // extract_subtitle was given; the video path alone does not identify the job.
    return Json(in.state.extract_jobs.wake_job(extract_job_key(arg<"video_path">(in), arg<"track_index">(in))));
  });
  bindings.bind<"cancel_embed">([](const auto& in) -> Result<Json> {
    // Embedding jobs are looked up by the video path exactly as given, with no normalising here.
    // The registry is shared with dubbing's media and mix jobs, whose cancels build their keys
    // with media_job_key and mix_job_key.
    return Json(in.state.media_jobs.wake_job(arg<"video_path">(in)));
  });
  bindings.bind<"embed_subtitles">([](const auto& in) -> Outcome<Json> {
    // The same job as embed_dubbed_audio with two values fixed: no added audio tracks, and the
    // original audio kept. A change to run_embed_job therefore affects both commands.
    EmbedRequest request{arg<"video_path">(in), embed_subtitles_of(arg<"subtitles">(in)), {}, true,
                         embed_options_of(arg<"options">(in))};
    return answer(run_embed_job(in.host, in.state, in.window, request, kEmbeddingCancelled), kEmbeddingCancelled);
  });
  bindings.bind<"embed_dubbed_audio">([](const auto& in) -> Outcome<Json> {
    // Here the caller decides whether the original audio stays. The subtitles go through the same
    // conversion as above and may be an empty list when just audio is added.
    EmbedRequest request{arg<"video_path">(in), embed_subtitles_of(arg<"subtitles">(in)),
                         embed_audio_of(arg<"audio">(in)), arg<"keep_original_audio">(in),
                         embed_options_of(arg<"options">(in))};
    return answer(run_embed_job(in.host, in.state, in.window, request, kEmbeddingCancelled), kEmbeddingCancelled);
  });
}

}  // namespace quillora
