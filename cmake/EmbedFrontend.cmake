# The built front end (frontend/dist, made by `npm run build`) compiled into the program:
# tools/embed_assets turns the folder into a generated source file with each file's path,
# MIME type and bytes, behind src/platform/embedded_assets.h. Modules use it with
# `DEPS platform/assets`. Without a built front end the table is empty and the build
# still works; adding or removing built files re-runs the configuration by itself.
set(QUILLORA_FRONTEND_DIST ${PROJECT_SOURCE_DIR}/frontend/dist CACHE PATH "Built front end to embed in the program")

add_executable(quillora-embed-assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/embed_assets.cpp)

file(GLOB_RECURSE quillora_frontend_files CONFIGURE_DEPENDS ${QUILLORA_FRONTEND_DIST}/*)
set(quillora_embedded_source ${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${quillora_embedded_source}
  COMMAND quillora-embed-assets ${QUILLORA_FRONTEND_DIST} ${quillora_embedded_source}
  DEPENDS quillora-embed-assets ${quillora_frontend_files}
  COMMENT "Embedding the built front end"
  VERBATIM)

add_library(q_platform_assets STATIC ${quillora_embedded_source})
target_include_directories(q_platform_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY QUILLORA_MODULES q_platform_assets)
