#include "dependencies/installers.h"

#include "dependencies.h"
#include "dependencies/installers/platform.h"

namespace quillora {

Outcome<std::string> download_whisper(AppState&, Host&, std::string_view) {
  static_assert(this_release_platform() == ReleasePlatform::Linux,
                "the Windows installer of whisper.cpp builds is not part of this build");
  return fail(*linux_build_missing_message(*lookup_tool("whisper")));
}

}  // namespace quillora
