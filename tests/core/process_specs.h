#pragma once
// Process specs the process tests start from: a program with arguments, or a shell script.
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

namespace quillora::testing {

inline ProcessSpec program(std::string name, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = std::move(name);
  spec.args = std::move(args);
  return spec;
}

inline ProcessSpec shell(std::string script) { return program("/bin/sh", {"-c", std::move(script)}); }

}  // namespace quillora::testing
