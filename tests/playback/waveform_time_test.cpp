// The waveform of real files decoded by Debian's FFmpeg: peaks lie on the file's time line, so
// a sound track that mkvmerge delays starts that much later among the peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// The index of the first peak of the tone (100 peaks a second), or the number of peaks.
std::size_t first_loud_peak(const std::vector<std::uint8_t>& peaks) {
  return static_cast<std::size_t>(
      std::find_if(peaks.begin(), peaks.end(), [](std::uint8_t peak) { return peak > 30; }) - peaks.begin());
}

TEST(WaveformTimeLine, ADelayedSoundTrackStartsThatMuchLater) {
  testing::TempAppFolder folder;
  AppState state;
  state.folders = folder.folders();
  ASSERT_TRUE(testing::link_system_ffmpeg(folder.data_path("binaries/ffmpeg")).has_value());
  testing::TempDir media;
  const fs::path plain = media / "plain.mkv";
  ASSERT_TRUE(testing::make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=6", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=6", "-c:v", "mpeg4", "-c:a", "aac", plain.string()})
                  .has_value());

  struct Case {
    const char* name;
    int delay_ms;
  };
  std::optional<std::size_t> plain_start, plain_size;
  for (const Case& c : {Case{"as made", 0}, Case{"delayed by 2.5 s", 2500}, Case{"delayed by 0.7 s", 700}}) {
    SCOPED_TRACE(c.name);
    fs::path file = plain;
    if (c.delay_ms > 0) {
      file = media / ("delayed_" + std::to_string(c.delay_ms) + ".mkv");
      auto muxed = testing::system_program_output(
          "mkvmerge", {"-q", "-o", file.string(), "--sync", "1:" + std::to_string(c.delay_ms), plain.string()});
      ASSERT_TRUE(muxed.has_value()) << muxed.error();
    }
    auto waveform = audio_waveform(state, file.string());
    ASSERT_TRUE(waveform.has_value()) << waveform.error().sentence;
    const std::size_t start = first_loud_peak(waveform->peaks);
    if (!plain_start) {
      plain_start = start;
      plain_size = waveform->peaks.size();
      EXPECT_LT(start, 5u);
      continue;
    }
    const std::size_t shift = static_cast<std::size_t>(c.delay_ms / 10);
    EXPECT_NEAR(static_cast<double>(start), static_cast<double>(*plain_start + shift), 2.0);
    EXPECT_NEAR(static_cast<double>(waveform->peaks.size()), static_cast<double>(*plain_size + shift), 2.0);
  }
}

}  // namespace
}  // namespace quillora
