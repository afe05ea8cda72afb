/*
 * Returns the source and build folders from macros fixed at compile time.
 */
#include "testsupport/build_dirs.h"

namespace quillora::testsupport {

const char* source_dir() { return QUILLORA_BUILD_SOURCE_DIR; }
const char* binary_dir() { return QUILLORA_BUILD_BINARY_DIR; }

}  // namespace quillora::testsupport
