#pragma once
// The edge where a command body's outcome becomes its answer. Work that can be cancelled
// answers an Outcome (core/result.h); only here does a cancellation get the command's fixed
// sentence. The answer keeps the ending (failed, cancelled, timed out) beside the sentence,
// and the hosts send both, so the page learns a cancellation from the ending, never from
// the words.
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// The answer of an install or download that `cancel_download` stopped.
inline constexpr std::string_view kDownloadCancelled = "Download cancelled";
// The answer of a transcription that `cancel_transcribe` stopped.
inline constexpr std::string_view kTranscriptionCancelled = "Transcription cancelled";
// The answer of a preview copy that `cancel_video_preview` stopped.
inline constexpr std::string_view kPreviewCancelled = "Preview cancelled.";
// The answer of a subtitle extraction that `cancel_extract` stopped.
inline constexpr std::string_view kExtractionCancelled = "Extraction cancelled";
// The answer of a workflow's audio extraction that `cancel_workflow_task` stopped.
inline constexpr std::string_view kAudioExtractionCancelled = "Audio extraction cancelled";
// The answer of a subtitle sync that `cancel_sync` stopped.
inline constexpr std::string_view kSyncCancelled = "Sync cancelled";
// The answer of a speaker detection that `cancel_diarization` (or a newer run of its file) stopped.
inline constexpr std::string_view kDiarizationCancelled = "Speaker detection cancelled";
// The answer (and the error event) of an embedding that `cancel_embed` stopped.
inline constexpr std::string_view kEmbeddingCancelled = "Embedding cancelled";
// The answer of a live phrase that `cancel_live_phrase` (or a newer phrase) stopped.
inline constexpr std::string_view kLivePhraseStopped = "Live transcription stopped";

// The answer (and last event) of a preparation or clip cutting that `cancel_dubbing_media` stopped.
inline constexpr std::string_view kAudioPreparationCancelled = "Audio preparation cancelled";
// The answer (and last event) of a mix that `cancel_dubbing_mix` stopped.
inline constexpr std::string_view kMixingCancelled = "Mixing cancelled";

// The answer of an engine request that `dubbing_worker_cancel` stopped.
inline constexpr std::string_view kDubbingCancelled = "Dubbing cancelled";

// The value as the answer, or the failure with its ending: its own sentence, or
// `cancelled_sentence` for a cancellation.
template <class T>
Outcome<Json> answer(Outcome<T> outcome, std::string_view cancelled_sentence) {
  if (outcome) return Json(std::move(*outcome));
  Failure& failure = outcome.error();
  if (failure.cancelled()) return fail(Failure(Ending::Cancelled, std::string(cancelled_sentence)));
  return fail(std::move(failure));
}

// The same for a value that becomes JSON through `to_json`.
template <class T, class ToJson>
Outcome<Json> answer(Outcome<T> outcome, std::string_view cancelled_sentence, ToJson&& to_json) {
  if (outcome) return to_json(*outcome);
  return answer(Outcome<Json>(std::unexpected(std::move(outcome.error()))), cancelled_sentence);
}

// The value as the answer, or the failure with its ending: for work that has a time limit
// but no cancel command.
template <class T>
Outcome<Json> answer(Outcome<T> outcome) {
  if (outcome) return Json(std::move(*outcome));
  return fail(std::move(outcome.error()));
}

}  // namespace quillora
