#pragma once
// VobSub pairs as a DVD rip gives them, made from a ".sup" of the PGS test writer by Debian's
// FFmpeg (`-fix_sub_duration -copyts -c:s dvdsub` into Matroska) and mkvextract, which keep the source's times.
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/result.h"
#include "testsupport/temp_dir.h"

namespace quillora::vobsub_fixtures {

inline Status run_tool(const std::string& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = "/usr/bin/" + program;
  spec.args = std::move(args);
  spec.timeout = std::chrono::seconds(60);
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) return fail(program + " failed: " + result.stderr_tail_text());
  return ok();
}

// "{stem}.idx" and "{stem}.sub" in `folder`; answers the ".idx" path.
inline Result<std::filesystem::path> make_vobsub_pair(const std::filesystem::path& folder, const std::string& stem,
                                                      const std::string& sup_bytes) {
  testing::TempDir work;
  const std::filesystem::path sup = work / "source.sup", mkv = work / "source.mkv";
  testing::write_file(sup, sup_bytes);
  // -fix_sub_duration ends each picture where the next display set (the clearing one) starts;
  // without it FFmpeg's encoder writes the longest stop time (0xFFFF ticks).
  if (Status made = run_tool("ffmpeg", {"-v", "error", "-y", "-fix_sub_duration", "-copyts", "-i", sup.string(),
                                        "-c:s", "dvdsub", mkv.string()});
      !made)
    return fail(made.error());
  const std::filesystem::path idx = folder / (stem + ".idx");
  if (Status made = run_tool("mkvextract", {mkv.string(), "tracks", "0:" + idx.string()}); !made)
    return fail(made.error());
  return idx;
}

}  // namespace quillora::vobsub_fixtures
