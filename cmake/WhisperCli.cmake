# whisper-cli, the whisper.cpp command-line program, built as part of this build from the
# pinned source that scripts/setup unpacks into build-deps/: Release flags whatever the
# build type, static libraries, no CPU tuning for the build machine (any x86-64 with AVX2
# runs it), no SDL, no tests, only the one program. It lands beside the program as a
# resource, build/whisper.cpp/whisper-cli, and its version and SHA-256 are compiled into the
# program (a generated source of the dependencies module), so `download_whisper` installs exactly this file.
#
# Without the source (scripts/setup not run) the build goes on without whisper-cli, and the
# program says that it was built without whisper.cpp.

set(QUILLORA_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/build-deps/whisper.cpp-1.9.1"
    CACHE PATH "whisper.cpp source folder (unpacked by scripts/setup)")
set(QUILLORA_WHISPER_RESOURCE "whisper.cpp/whisper-cli")
set(QUILLORA_WHISPER_CLI "${PROJECT_BINARY_DIR}/${QUILLORA_WHISPER_RESOURCE}")
set(QUILLORA_WHISPER_BUILD_INFO "${PROJECT_BINARY_DIR}/generated/whisper_build_info.cpp")

# The variables below stay inside this function's scope, so they reach whisper.cpp's
# folders and nothing of ours.
function(quillora_add_whisper_cli)
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "-O3 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_${config} "-O3 -DNDEBUG")
  endforeach()
  set(CMAKE_CXX_STANDARD 17)
  # whisper.cpp's options read these normal variables (its old minimum version would
  # otherwise let option() drop them).
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_NATIVE OFF)
  set(GGML_CCACHE OFF)  # our compiler launcher already runs ccache
  set(WHISPER_BUILD_EXAMPLES ON)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_SDL2 OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(GGML_ALL_WARNINGS OFF)
  # ggml names its build after the commit of the git work tree around its source, which
  # would be ours: it must not change whenever we commit.
  set(saved_ceiling "$ENV{GIT_CEILING_DIRECTORIES}")
  get_filename_component(source_parent ${QUILLORA_WHISPER_SOURCE} DIRECTORY)
  set(ENV{GIT_CEILING_DIRECTORIES} "${source_parent}")
  # Only what whisper-cli needs is built: the folder is left out of "all".
  add_subdirectory(${QUILLORA_WHISPER_SOURCE} ${PROJECT_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL)
  set(ENV{GIT_CEILING_DIRECTORIES} "${saved_ceiling}")
  set_target_properties(whisper-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/whisper.cpp)
endfunction()

if(EXISTS "${QUILLORA_WHISPER_SOURCE}/CMakeLists.txt")
  quillora_add_whisper_cli()
  # The version the program prints and the SHA-256 of the file, written after each link of
  # whisper-cli (the file is rewritten only when they change).
  add_custom_command(
    OUTPUT ${QUILLORA_WHISPER_BUILD_INFO}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:whisper-cli> -DRESOURCE=${QUILLORA_WHISPER_RESOURCE}
            -DOUTPUT=${QUILLORA_WHISPER_BUILD_INFO} -P ${PROJECT_SOURCE_DIR}/cmake/WhisperBuildInfo.cmake
    DEPENDS whisper-cli ${PROJECT_SOURCE_DIR}/cmake/WhisperBuildInfo.cmake
    COMMENT "Recording the version and SHA-256 of whisper-cli")
  # The source is compiled in another folder (src/), which waits for this target.
  add_custom_target(whisper_build_info DEPENDS ${QUILLORA_WHISPER_BUILD_INFO})
else()
  message(WARNING "whisper.cpp source not found at ${QUILLORA_WHISPER_SOURCE} (run scripts/setup): "
                  "building without whisper-cli")
  set(PROGRAM "")
  set(RESOURCE ${QUILLORA_WHISPER_RESOURCE})
  set(OUTPUT ${QUILLORA_WHISPER_BUILD_INFO})
  include(${PROJECT_SOURCE_DIR}/cmake/WhisperBuildInfo.cmake)
  add_custom_target(whisper_build_info)
  # scripts/setup creating build-deps/ changes the source folder: configure again then.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR})
endif()
