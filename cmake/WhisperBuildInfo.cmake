# Writes the C++ source that records the whisper-cli shipped with this build: the version it
# prints ("whisper.cpp version: X"), the SHA-256 of the file and its place in the resources
# folder. With PROGRAM empty (built without whisper.cpp) both are empty.
#   cmake -DPROGRAM=<whisper-cli or ""> -DRESOURCE=<relative path> -DOUTPUT=<file.cpp> -P WhisperBuildInfo.cmake
set(version "")
set(sha256 "")
if(PROGRAM)
  execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE printed RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT printed MATCHES "whisper.cpp version: ([0-9]+(\\.[0-9]+)*)")
    message(FATAL_ERROR "${PROGRAM} --version did not print its version (exit ${status}): ${printed}")
  endif()
  set(version ${CMAKE_MATCH_1})
  file(SHA256 ${PROGRAM} sha256)
endif()
set(text "// Written by cmake/WhisperBuildInfo.cmake at build time; not edited by hand.
#include \"dependencies.h\"

namespace quillora {

const ShippedWhisperBuild& shipped_whisper_build() {
  static constexpr ShippedWhisperBuild kBuild{\"${version}\", \"${sha256}\", \"${RESOURCE}\"};
  return kBuild;
}

}  // namespace quillora
")
# Rewritten only when it changes, so an unchanged whisper-cli recompiles nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
