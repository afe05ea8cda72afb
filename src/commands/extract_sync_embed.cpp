// Commands of subtitle extraction, sync and embedding.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "dependencies/installers.h"
#include "embed.h"
#include "subtitles.h"
#include "types.h"

namespace quillora {

namespace {

// The SyncOptions record as its reader left it: every field, null where not given.
SyncOptions sync_options_from(const std::optional<Json>& record) {
  SyncOptions options;
  if (!record || !record->is_object()) return options;
  auto flag = [&record](const char* key) {
    const Json& value = (*record)[key];
    return value.is_boolean() && value.get<bool>();
  };
  options.no_fix_framerate = flag("no_fix_framerate");
  options.use_gss = flag("use_gss");
  options.use_auditok = flag("use_auditok");
  if (const Json& max = (*record)["max_offset_seconds"]; max.is_number_integer())
    options.max_offset_seconds = max.get<std::int32_t>();
  return options;
}

// The records as their readers left them: every field present, absent optional ones null.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::vector<EmbedSubtitle> embed_subtitles_of(const Json& list) {
  std::vector<EmbedSubtitle> subtitles;
  for (const Json& item : list) {
    subtitles.push_back(EmbedSubtitle{item["content"].get<std::string>(), item["format"].get<std::string>(),
                                      item["language"].get<std::string>(), optional_text(item["title"])});
  }
  return subtitles;
}

std::vector<EmbedAudio> embed_audio_of(const Json& list) {
  std::vector<EmbedAudio> audio;
  for (const Json& item : list) {
    audio.push_back(EmbedAudio{item["path"].get<std::string>(), item["language"].get<std::string>(),
                               optional_text(item["title"]), item["make_default"].get<bool>()});
  }
  return audio;
}

EmbedOptions embed_options_of(const Json& record) {
  EmbedOptions options;
  options.output = record["output"].get<std::string>() == "replace" ? EmbedOutput::Replace : EmbedOutput::NewFile;
  options.make_default = record["make_default"].get<bool>();
  options.remove_existing = record["remove_existing"].get<bool>();
  return options;
}

}  // namespace

void bind_extract_sync_embed_commands(CommandBindings& bindings) {
  bindings.bind<"sync_subtitles">([](const auto& in) -> Outcome<Json> {
    SyncRequest request;
    request.reference = SyncVideoReference{arg<"video_path">(in), arg<"audio_stream">(in).value_or(0)};
    request.subtitle_content = arg<"subtitle_content">(in);
    request.options = sync_options_from(arg<"options">(in));
    request.ffsubsync_unavailable = install_unavailable_reason("ffsubsync");
    return answer(run_subtitle_sync(in.host, in.window, in.state, request), kSyncCancelled);
  });
  bindings.bind<"sync_subtitles_with_reference">([](const auto& in) -> Outcome<Json> {
    SyncRequest request;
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
    return Json(in.state.extract_jobs.wake_job(extract_job_key(arg<"video_path">(in), arg<"track_index">(in))));
  });
  bindings.bind<"cancel_embed">([](const auto& in) -> Result<Json> {
    return Json(in.state.media_jobs.wake_job(arg<"video_path">(in)));
  });
  bindings.bind<"embed_subtitles">([](const auto& in) -> Outcome<Json> {
    EmbedRequest request{arg<"video_path">(in), embed_subtitles_of(arg<"subtitles">(in)), {}, true,
                         embed_options_of(arg<"options">(in))};
    return answer(run_embed_job(in.host, in.state, in.window, request, kEmbeddingCancelled), kEmbeddingCancelled);
  });
  bindings.bind<"embed_dubbed_audio">([](const auto& in) -> Outcome<Json> {
    EmbedRequest request{arg<"video_path">(in), embed_subtitles_of(arg<"subtitles">(in)),
                         embed_audio_of(arg<"audio">(in)), arg<"keep_original_audio">(in),
                         embed_options_of(arg<"options">(in))};
    return answer(run_embed_job(in.host, in.state, in.window, request, kEmbeddingCancelled), kEmbeddingCancelled);
  });
}

}  // namespace quillora
