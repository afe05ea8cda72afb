// Commands of transcription and diarization.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "transcription.h"
#include "types.h"

namespace quillora {

namespace {
// The live phrase's job key: a NUL character cannot start any file path.
const std::string kLivePhraseKey = std::string("\0live-phrase", 12);

template <class T>
std::optional<T> optional_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

TranscribeRequest transcribe_request(const Json& args) {
  TranscribeRequest request;
  request.video_path = args.at("video_path").get<std::string>();
  request.language = args.at("language").get<std::string>();
  request.model = args.at("model").get<std::string>();
  request.use_gpu = optional_arg<bool>(args, "use_gpu");
  request.initial_prompt = optional_arg<std::string>(args, "initial_prompt");
  request.max_chars_per_line = optional_arg<std::uint32_t>(args, "max_chars_per_line");
  request.max_lines_per_subtitle = optional_arg<std::uint32_t>(args, "max_lines_per_subtitle");
  request.split_long_subtitles = optional_arg<bool>(args, "split_long_subtitles");
  request.optimize_whisper_timestamps = optional_arg<bool>(args, "optimize_whisper_timestamps");
  request.use_vad = optional_arg<bool>(args, "use_vad");
  request.post_process_subtitles = optional_arg<bool>(args, "post_process_subtitles");
  request.reduce_hallucinations = optional_arg<bool>(args, "reduce_hallucinations");
  request.parallel_jobs = optional_arg<std::uint32_t>(args, "parallel_jobs");
  request.audio_track = optional_arg<std::uint32_t>(args, "audio_track");
  request.output_path = optional_arg<std::string>(args, "output_path");
  request.engine = optional_arg<std::string>(args, "engine");
  return request;
}
}  // namespace

void bind_transcription_commands(CommandBindings& bindings) {
  bindings.bind("transcribe_video", [](const CommandInput& in) -> Result<Json> {
    return answer(transcribe_video(in.host, in.state, transcribe_request(in.args)), kTranscriptionCancelled);
  });
  bindings.bind("cancel_transcribe", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_transcribe(in.state, in.args["video_path"].get<std::string>()));
  });
  bindings.bind("cancel_diarization", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, "diarize:" + in.args["audio_path"].get<std::string>()));
  });
  bindings.bind("cancel_live_phrase", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, kLivePhraseKey));
  });
}

}  // namespace quillora
