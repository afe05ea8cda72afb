// Commands of transcription and diarization.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "diarization.h"
#include "live_transcription.h"
#include "transcription.h"
#include "types.h"

namespace quillora {

namespace {
// Taking the Call of one named command, not a generic one, lets each key be looked up in that
// command's table row while compiling.
LivePhraseRequest live_phrase_request(const Call<"transcribe_live_phrase">& in) {
  LivePhraseRequest request;
  request.audio_hex = arg<"audio_hex">(in);
  request.language = arg<"language">(in);
  request.model = arg<"model">(in);
  request.use_gpu = arg<"use_gpu">(in);
  request.initial_prompt = arg<"initial_prompt">(in);
  return request;
}

// Copies the arguments one for one and applies no defaults: an optional argument that was not
// given arrives as an empty std::optional.
TranscribeRequest transcribe_request(const Call<"transcribe_video">& in) {
  TranscribeRequest request;
  request.video_path = arg<"video_path">(in);
  request.language = arg<"language">(in);
  request.model = arg<"model">(in);
  request.use_gpu = arg<"use_gpu">(in);
  request.initial_prompt = arg<"initial_prompt">(in);
  request.max_chars_per_line = arg<"max_chars_per_line">(in);
  request.max_lines_per_subtitle = arg<"max_lines_per_subtitle">(in);
  request.split_long_subtitles = arg<"split_long_subtitles">(in);
  request.optimize_whisper_timestamps = arg<"optimize_whisper_timestamps">(in);
  request.use_vad = arg<"use_vad">(in);
  request.post_process_subtitles = arg<"post_process_subtitles">(in);
  request.reduce_hallucinations = arg<"reduce_hallucinations">(in);
  request.parallel_jobs = arg<"parallel_jobs">(in);
  request.audio_track = arg<"audio_track">(in);
  request.output_path = arg<"output_path">(in);
  request.engine = arg<"engine">(in);
  return request;
}
}  // namespace

void bind_transcription_commands(CommandBindings& bindings) {
  bindings.bind<"transcribe_video">([](const auto& in) -> Outcome<Json> {
    // The request is built in full before transcribe_video starts, and the outcome goes to answer
    // together with this command's own cancel text.
    return answer(transcribe_video(in.host, in.state, transcribe_request(in)), kTranscriptionCancelled);
  });
  bindings.bind<"cancel_transcribe">([](const auto& in) -> Result<Json> {
    // The video path is the only argument, so it is all cancel_transcribe has, besides the shared
    // state, to tell which job is meant.
    return Json(cancel_transcribe(in.state, arg<"video_path">(in)));
  });
  bindings.bind<"diarize_audio">([](const auto& in) -> Outcome<Json> {
    DiarizeRequest request;
    request.audio_path = arg<"audio_path">(in);
    request.num_speakers = arg<"num_speakers">(in);
    request.threshold = arg<"threshold">(in);
    // Speaker turns need their own conversion, so speaker_turns_json is passed as a third
    // argument; the two transcribing commands do without one.
    return answer(diarize_audio(in.host, in.state, request), kDiarizationCancelled, speaker_turns_json);
  });
  bindings.bind<"cancel_diarization">([](const auto& in) -> Result<Json> {
    return Json(cancel_diarization(in.state, arg<"audio_path">(in)));
  });
  bindings.bind<"transcribe_live_phrase">([](const auto& in) -> Outcome<Json> {
    // Unlike the video job, a live phrase is given the state but not the host.
    return answer(transcribe_live_phrase(in.state, live_phrase_request(in)), kLivePhraseStopped);
  });
  bindings.bind<"cancel_live_phrase">([](const auto& in) -> Result<Json> {
    // There is no argument to pick a phrase by; the shared state alone decides what is stopped.
    return Json(cancel_live_phrase(in.state));
  });
}

}  // namespace quillora
