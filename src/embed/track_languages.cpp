// The languages FFmpeg cannot write into Matroska, as mkvpropedit's edits of the result.
#include <fmt/format.h>

#include "core/text.h"
#include "embed.h"

namespace quillora {

namespace {

constexpr std::uint64_t kAudioTrack = 2;
constexpr std::uint64_t kSubtitleTrack = 17;

class Edits {
 public:
  void set(std::size_t track, std::initializer_list<std::pair<std::string_view, std::string_view>> properties) {
    args_.push_back("--edit");
    args_.push_back(fmt::format("track:{}", track));
    for (const auto& [name, value] : properties) {
      args_.push_back("--set");
      args_.push_back(fmt::format("{}={}", name, value));
    }
  }
  // A regional tag in both forms: mkvpropedit derives the old code from it.
  void set_regional(std::size_t track, std::string_view language) {
    std::string_view tag = trim(language);
    if (tag.find('-') != std::string_view::npos) set(track, {{"language", tag}});
  }
  std::vector<std::string> take() { return std::move(args_); }

 private:
  std::vector<std::string> args_;
};

}  // namespace

std::vector<std::string> track_language_edits(const std::optional<std::vector<MatroskaTrackLanguage>>& original,
                                              const StreamSummary& summary, const EmbedRequest& request) {
  const bool drops_audio = !request.audio.empty() && !request.keep_original_audio;
  const bool drops_subtitles = request.options.remove_existing;
  Edits edits;
  std::size_t track = 0;  // mkvpropedit counts tracks from 1
  if (original) {
    // The picture and sound first, then the subtitles, each in the original's order.
    for (bool subtitles : {false, true}) {
      for (const MatroskaTrackLanguage& kept : *original) {
        if ((kept.type == kSubtitleTrack) != subtitles) continue;
        if ((kept.type == kAudioTrack && drops_audio) || (subtitles && drops_subtitles)) continue;
        ++track;
        if (kept.language_ietf) edits.set(track, {{"language", kept.language}, {"language-ietf", *kept.language_ietf}});
      }
    }
  } else {
    track = summary.video_streams + (drops_audio ? 0 : summary.audio_streams) +
            (drops_subtitles ? 0 : summary.subtitle_streams);
  }
  for (const EmbedSubtitle& subtitle : request.subtitles) edits.set_regional(++track, subtitle.language);
  for (const EmbedAudio& audio : request.audio) edits.set_regional(++track, audio.language);
  return edits.take();
}

}  // namespace quillora
