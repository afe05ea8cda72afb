// FFmpeg's argument list of one embedding run.
#include <fmt/format.h>

#include "core/text.h"
#include "embed.h"

namespace quillora {

namespace {

// The text codec each container takes for an added subtitle.
std::string_view subtitle_codec(EmbedContainer container, std::string_view format) {
  switch (container) {
    case EmbedContainer::Mp4:
    case EmbedContainer::Mov: return "mov_text";
    case EmbedContainer::Webm: return "webvtt";
    case EmbedContainer::Matroska: break;
  }
  return format == "ass" || format == "ssa" ? "ass" : "srt";
}

class ArgList {
 public:
  ArgList& add(std::string_view arg) {
    args_.emplace_back(arg);
    return *this;
  }
  ArgList& add(std::string_view a, std::string_view b) { return add(a).add(b); }
  // A path as its bytes: on this system a path is not re-encoded, or FFmpeg would look for
  // another file.
  ArgList& add_path(const std::filesystem::path& path) { return add(path.native()); }
  std::vector<std::string> take() { return std::move(args_); }

  // "-metadata:s:{kind}:{index}" language=... and title=..., each only when not blank.
  void metadata(char kind, std::uint64_t index, std::string_view language, const std::optional<std::string>& title) {
    const std::string_view lang = trim(language);
    if (!lang.empty()) add(fmt::format("-metadata:s:{}:{}", kind, index), fmt::format("language={}", lang));
    const std::string_view name = title ? trim(*title) : std::string_view();
    if (!name.empty()) add(fmt::format("-metadata:s:{}:{}", kind, index), fmt::format("title={}", name));
  }

  void disposition(char kind, std::uint64_t index, std::string_view flags) {
    add(fmt::format("-disposition:{}:{}", kind, index), flags);
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

std::uint64_t embed_audio_bitrate_kbps(EmbedContainer container, std::uint32_t channels) {
  const std::uint64_t c = channels == 0 ? 1 : channels;
  const bool opus = container == EmbedContainer::Webm;
  if (c == 1) return opus ? 64 : 96;
  if (c == 2) return opus ? 128 : 192;
  return (opus ? 48 : 64) * c;
}

std::vector<std::string> build_embed_ffmpeg_args(const std::filesystem::path& video, const EmbedInputs& inputs,
                                                 const EmbedOptions& options, EmbedContainer container,
                                                 const StreamSummary& original,
                                                 const std::filesystem::path& temp_output) {
  const std::size_t subtitle_count = inputs.subtitle_files.size();
  const std::size_t audio_count = inputs.audio.size();
  const bool matroska = container == EmbedContainer::Matroska;
  const bool mp4_family = container == EmbedContainer::Mp4 || container == EmbedContainer::Mov;
  const bool kept_audio = inputs.keep_original_audio || audio_count == 0;
  // Where the new tracks start among the result's subtitle and audio tracks.
  const std::uint64_t first_subtitle = options.remove_existing ? 0 : original.subtitle_streams;
  const std::uint64_t first_audio = kept_audio ? original.audio_streams : 0;

  // The kept subtitle tracks are read from a second opening of the video. Taken from the
  // first, a track whose last cue comes early would hold FFmpeg to that input until its end,
  // and the new tracks would arrive only then: interleaving them would keep the whole rest of
  // the film in memory. From their own input they are read ahead (they are small) and the
  // muxer writes them at their times.
  const bool kept_subtitles = !options.remove_existing && original.subtitle_streams > 0;
  const std::size_t subtitle_input = subtitle_count + audio_count + 1;

  ArgList list;
  list.add("-hide_banner").add("-nostdin").add("-loglevel", "error").add("-nostats").add("-progress", "pipe:1").add("-y");
  list.add("-i").add_path(video);
  for (const auto& file : inputs.subtitle_files) list.add("-i").add_path(file);
  for (const auto& input : inputs.audio) list.add("-i").add(input.audio.path);
  if (kept_subtitles) list.add("-i").add_path(video);

  if (matroska) {
    list.add("-map", "0").add("-map", "-0:t").add("-map", "-0:s");
  } else {
    list.add("-map", "0:v?").add("-map", "0:a?");
  }
  if (audio_count > 0 && (!inputs.keep_original_audio || original.audio_streams == 0)) list.add("-map", "-0:a");
  if (kept_subtitles) list.add("-map").add(fmt::format("{}:s", subtitle_input));
  for (std::size_t n = 1; n <= subtitle_count; ++n) list.add("-map").add(fmt::format("{}:0", n));
  for (std::size_t j = 0; j < audio_count; ++j) list.add("-map").add(fmt::format("{}:a:0", subtitle_count + 1 + j));
  if (matroska) list.add("-map", "0:t?");
  list.add("-c", "copy");

  for (std::size_t j = 0; j < subtitle_count; ++j) {
    const std::uint64_t index = first_subtitle + j;
    const EmbedSubtitle* subtitle = j < inputs.subtitles.size() ? &inputs.subtitles[j] : nullptr;
    list.add(fmt::format("-c:s:{}", index), subtitle_codec(container, subtitle ? subtitle->format : ""));
    if (subtitle) list.metadata('s', index, subtitle->language, subtitle->title);
    // MP4 and MOV players show a track's handler name as its title.
    if (subtitle && mp4_family && subtitle->title && !trim(*subtitle->title).empty())
      list.add(fmt::format("-metadata:s:s:{}", index), fmt::format("handler_name={}", trim(*subtitle->title)));
    list.disposition('s', index, j == 0 && options.make_default ? "default" : "0");
  }
  if (options.make_default) {
    for (std::uint64_t k = 0; k < first_subtitle; ++k) list.disposition('s', k, "-default");
  }

  bool any_default_audio = false;
  for (std::size_t j = 0; j < audio_count; ++j) {
    const EmbedAudioInput& input = inputs.audio[j];
    const std::uint64_t index = first_audio + j;
    list.add(fmt::format("-c:a:{}", index), container == EmbedContainer::Webm ? "libopus" : "aac");
    list.add(fmt::format("-b:a:{}", index), fmt::format("{}k", embed_audio_bitrate_kbps(container, input.channels)));
    list.metadata('a', index, input.audio.language, input.audio.title);
    list.disposition('a', index, input.audio.make_default ? "default" : "0");
    any_default_audio = any_default_audio || input.audio.make_default;
  }
  if (any_default_audio) {
    for (std::uint64_t k = 0; k < first_audio; ++k) list.disposition('a', k, "-default");
  }

  // The muxer holds packets for at most this long while it waits for a sparse stream (the
  // subtitles) before it writes what it has. Unbounded (0), it held the film between two
  // subtitles in memory, and a whole film after a last cue near its end.
  list.add("-max_interleave_delta", kEmbedInterleaveDeltaUs);
  if (matroska || container == EmbedContainer::Webm) list.add("-default_mode", "passthrough");
  list.add("-f", embed_muxer_name(container)).add_path(temp_output);
  return list.take();
}

}  // namespace quillora
