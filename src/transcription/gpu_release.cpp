#include "transcription.h"

namespace quillora {

void release_gpu_from_worker(AppState& /*state*/) {}

}  // namespace quillora
