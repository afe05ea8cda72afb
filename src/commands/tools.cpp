// Commands of the tool, model and update manager.
#include "commands/answer.h"
#include "commands/bindings.h"
#include "dependencies.h"
#include "download.h"
#include "dependencies/installers.h"
#include "sherpa.h"
#include "types.h"
#include "updates.h"

namespace quillora {

namespace {

// A speech engine counts as installed when its program and every model file are there.
bool speech_engine_complete(std::string_view tool_id, const std::filesystem::path& folder) {
  // Any id other than "qwen3asr" is taken to be Parakeet, so a further engine needs its own case
  // here or it would be judged by Parakeet's files.
  SherpaEngine engine = tool_id == "qwen3asr" ? SherpaEngine::Qwen3Asr : SherpaEngine::Parakeet;
  return sherpa_asr_installed(sherpa_asr_paths(engine, folder));
}

// The answer of a command whose body answers one sentence.
Result<Json> text_answer(Result<std::string> done) {
  // Both the success sentence and the error become the command's answer without change; the two
  // delete commands use this.
  if (!done) return fail(done.error());
  return Json(*done);
}

// The answer of an install, which `cancel_download` may stop.
Outcome<Json> install_answer(Outcome<std::string> done) { return answer(std::move(done), kDownloadCancelled); }

}  // namespace

void bind_tool_commands(CommandBindings& bindings) {
  // install_unavailable_reason is handed over as a function, not called here, so the check can ask
  // it about the tools it goes through. The detailed check below gets the same one.
  bindings.bind<"check_all_dependencies_fast">(
      [](const auto& in) { return check_all_dependencies_fast(in.state.folders, install_unavailable_reason); });
  bindings.bind<"check_all_dependencies_detailed">(
      [](const auto& in) { return check_all_dependencies_detailed(in.state.folders, install_unavailable_reason); });
  bindings.bind<"list_installed_models">([](const auto& in) -> Result<Json> {
    // speech_engine_complete is passed in as the test for speech engines, which consist of several
    // files; a folder that is only partly filled does not pass it.
    auto names = list_installed_models(in.state.folders, speech_engine_complete);
    if (!names) return fail(names.error());
    return Json(*names);
  });

  // The install commands all follow this pattern: the installer gets the state and the host, and
  // install_answer adds the cancellation text. A new installer should take the same way, or a
  // stopped download would be answered without that text.
  bindings.bind<"download_ffmpeg">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_ffmpeg(in.state, in.host));
  });
  bindings.bind<"download_whisper">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_whisper(in.state, in.host, arg<"variant">(in)));
  });
  // Argument names are part of the front end's calls and are not uniform: this command expects
  // model_name, while delete_model expects modelName. Renaming either one breaks its callers.
  bindings.bind<"download_whisper_model">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_whisper_model(in.state, in.host, arg<"model_name">(in)));
  });
  bindings.bind<"download_ytdlp">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_ytdlp(in.state, in.host));
  });
  bindings.bind<"download_mkvextract">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_mkvextract(in.state, in.host));
  });
  bindings.bind<"download_ffsubsync">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_ffsubsync(in.state, in.host));
  });
  bindings.bind<"download_parakeet">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_parakeet(in.state, in.host));
  });
  bindings.bind<"download_qwen3asr">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_qwen3asr(in.state, in.host));
  });
  bindings.bind<"download_diarization">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_diarization(in.state, in.host));
  });
  bindings.bind<"download_dubbing_runtime">([](const auto& in) -> Outcome<Json> {
    return install_answer(download_dubbing_runtime(in.state, in.host));
  });
  bindings.bind<"delete_dependency">([](const auto& in) -> Result<Json> {
    // Deleting a tool takes the whole state, while deleting a model below needs only the folders.
    return text_answer(delete_dependency(in.state, arg<"dependency">(in)));
  });
  bindings.bind<"delete_model">([](const auto& in) -> Result<Json> {
    return text_answer(delete_model(in.state.folders, arg<"modelName">(in)));
  });

  bindings.bind<"check_for_updates">([](const auto& in) -> Result<Json> {
    // The force flag is passed on untouched; when the check fails, its error is answered instead
    // of an update record.
    auto check = check_for_updates(in.state.folders, arg<"force">(in));
    if (!check) return fail(check.error());
    return update_check_json(*check);
  });

  // Asks the running download of that tool or model to stop; answers nothing, also when none runs.
  bindings.bind<"cancel_download">([](const auto& in) -> Result<Json> {
    // Nothing is read back from the call, unlike the cancel commands for previews and workflow
    // tasks, which answer what cancel_job returns. A stopped download shows in the answer of its
    // own download command, by way of install_answer.
    cancel_download(in.state, arg<"dependency">(in));
    return Json(nullptr);
  });
}

}  // namespace quillora
