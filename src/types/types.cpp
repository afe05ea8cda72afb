/*
 * Maps an open action to its name, answering "open" for unlisted values too.
 */
#include "types.h"

namespace quillora {

const char* open_action_name(OpenAction action) {
  switch (action) {
    case OpenAction::Transcribe: return "transcribe";
    case OpenAction::Extract: return "extract";
    case OpenAction::Open: break;
  }
  return "open";
}

}  // namespace quillora
