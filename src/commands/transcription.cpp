// Commands of transcription and diarization.
#include "commands/bindings.h"
#include "types.h"

namespace quillora {

namespace {
// The live phrase's job key: a NUL character cannot start any file path.
const std::string kLivePhraseKey = std::string("\0live-phrase", 12);
}  // namespace

void bind_transcription_commands(CommandBindings& bindings) {
  bindings.bind("cancel_transcribe", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, in.args["video_path"].get<std::string>()));
  });
  bindings.bind("cancel_diarization", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, "diarize:" + in.args["audio_path"].get<std::string>()));
  });
  bindings.bind("cancel_live_phrase", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, kLivePhraseKey));
  });
}

}  // namespace quillora
