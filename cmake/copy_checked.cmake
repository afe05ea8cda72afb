# cmake -DSOURCE=file -DDESTINATION=file -DSHA256=digest -P copy_checked.cmake
# Copies SOURCE to DESTINATION only when its SHA-256 is the pinned one; a mismatch fails the
# build and leaves no DESTINATION behind. The copy goes to a temporary name first, is checked
# again there, and is renamed over DESTINATION.
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL SHA256)
  file(REMOVE "${DESTINATION}")
  message(FATAL_ERROR "${SOURCE} does not have its pinned SHA-256.\nExpected: ${SHA256}\nActual:   ${actual}")
endif()
get_filename_component(folder "${DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
set(partial "${DESTINATION}.partial")
file(COPY_FILE "${SOURCE}" "${partial}")
file(SHA256 "${partial}" copied)
if(NOT copied STREQUAL SHA256)
  file(REMOVE "${partial}" "${DESTINATION}")
  message(FATAL_ERROR "${SOURCE} changed while it was copied; run the build again")
endif()
file(RENAME "${partial}" "${DESTINATION}")
