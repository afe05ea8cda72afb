/*
 * Stops a job whose output path names one of its inputs, by file identity when the output exists
 * and by resolved name when it does not.
 */
#include "utils.h"

#include <sys/stat.h>

namespace quillora {
namespace fs = std::filesystem;

namespace {

// The path made absolute with its "." and ".." parts and links resolved as far as it exists.
fs::path normalised(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = fs::absolute(path, error);
  return resolved.lexically_normal();
}

bool same_file(const fs::path& output, const fs::path& input) {
  struct stat out {};
  struct stat in {};
  bool output_exists = ::stat(output.c_str(), &out) == 0;
  // Device and inode together identify a file, so a hard or symbolic link to the input is caught
  // although the two paths differ.
  if (output_exists && ::stat(input.c_str(), &in) == 0) return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
  return !output_exists && normalised(output) == normalised(input);
}

}  // namespace

Status refuse_output_onto_input(const fs::path& output, const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs)
    if (same_file(output, input))
      return fail("The output is the input file itself; choose another name so that the input is not overwritten.");
  return ok();
}

}  // namespace quillora
