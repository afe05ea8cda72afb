/*
 * Gives tests the programs installed in /usr/bin, either linked into a folder of their choice or
 * run directly with a time limit. Failures come back as a sentence, with the end of stderr when a
 * program ran.
 */
#include "testsupport/system_programs.h"

#include <chrono>
#include <string>
#include <system_error>

#include "core/process.h"

namespace quillora::testing {

namespace fs = std::filesystem;

Status link_system_program(std::string_view program, const fs::path& place) {
  const fs::path installed = fs::path("/usr/bin") / program;
  // Checked first, because a symlink to a missing target would be created without an error.
  if (!fs::exists(installed)) return fail(installed.string() + " is missing; scripts/setup installs it");
  std::error_code error;
  fs::create_directories(place.parent_path(), error);
  // An existing file at the place is not replaced; it makes this fail.
  if (!error) fs::create_symlink(installed, place, error);
  if (error) return fail("cannot link " + installed.string() + " at " + place.string() + ": " + error.message());
  return ok();
}

Status link_system_ffmpeg(const fs::path& folder) {
  for (std::string_view program : {"ffmpeg", "ffprobe"}) {
    if (auto linked = link_system_program(program, folder / program); !linked) return linked;
  }
  return ok();
}

Status make_media(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffmpeg";
  // Keeps ffmpeg from reading the terminal or asking before it overwrites, and limits stderr to
  // errors, which the failure message quotes.
  spec.args = {"-nostdin", "-v", "error", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.timeout = std::chrono::seconds(120);
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) return fail("ffmpeg could not make the media: " + result.stderr_tail_text());
  return ok();
}

Result<std::string> system_program_output(std::string_view program, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = fs::path("/usr/bin") / program;
  spec.args = args;
  spec.capture_stdout = true;
  spec.timeout = std::chrono::minutes(3);
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) return fail(std::string(program) + " failed: " + result.stderr_tail_text());
  return result.stdout_text;
}

}  // namespace quillora::testing
