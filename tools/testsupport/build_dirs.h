#pragma once

// The checkout's and the build's folders, for tests that start built programs or read committed
// files. Only build_dirs.cpp is compiled with these absolute paths: every other test source is
// the same text in any clone, so a clone in another folder reuses its compiled objects from the
// compiler cache.
namespace quillora::testsupport {

const char* source_dir();
const char* binary_dir();

}  // namespace quillora::testsupport

#define QUILLORA_SOURCE_DIR (::quillora::testsupport::source_dir())
#define QUILLORA_BINARY_DIR (::quillora::testsupport::binary_dir())
