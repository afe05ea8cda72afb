# The dubbing engine script ships in the resources folder beside the program
# (build/worker/run_worker.py and its package), so the program finds it from build/ as from an
# install. The copy follows every change of the sources.
file(GLOB_RECURSE QUILLORA_WORKER_SOURCES CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/worker ${PROJECT_SOURCE_DIR}/worker/*.py)
set(QUILLORA_WORKER_OUTPUTS)
foreach(relative IN LISTS QUILLORA_WORKER_SOURCES)
  set(output ${PROJECT_BINARY_DIR}/worker/${relative})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/worker/${relative} ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/worker/${relative}
    VERBATIM)
  list(APPEND QUILLORA_WORKER_OUTPUTS ${output})
endforeach()
add_custom_target(worker_resources ALL DEPENDS ${QUILLORA_WORKER_OUTPUTS})
