// FFmpeg's subtitle runs: the argument lists, the first run's plan, the one retry and the
// phrases of FFmpeg's error output that steer them.
#include <fmt/format.h>

#include "core/text.h"
#include "subtitles.h"

namespace quillora {
namespace {

// Builds the argument lists for FFmpeg's subtitle runs and reads its error output to choose a
// second attempt. The plan derives the output path and codec argument from the track's codec, and
// the first-run function turns that plan into either a copy run with a set probe size or a plain
// convert run. After a failure, the error text is searched for the phrases below, which select one
// of two fixed retries or none. The ASS and image phrases are lower case because that search runs
// on lowered text.
constexpr std::string_view kAssHints[] = {"codec: ass", "codec: ssa"};
constexpr std::string_view kImageHints[] = {"bitmap to bitmap", "subtitle encoding currently only possible",
                                            "unsupported subtitles codec", "hdmv_pgs_subtitle", "pgssub"};
// These keep FFmpeg's own capitals, since they are compared with the error text as it comes.
constexpr std::string_view kMuxErrors[] = {"Invalid data found when processing input",
                                           "Error submitting a packet to the muxer", "Error muxing a packet",
                                           "Not enough data, skipping"};

// The probe size is the one the first run uses for an unknown codec.
constexpr FfmpegRetry kAssRetry{"ass", "Extracting ASS/SSA subtitle...", kProbeSizeUnknownCodec, false, false};
constexpr FfmpegRetry kImageRetry{"sup", "Retrying as image-based subtitle extraction...", kProbeSizeImageRetry, true,
                                  true};

// The search is case-sensitive and finds a phrase anywhere in the text, so the caller must bring
// text and phrases to the same case.
template <std::size_t N>
bool contains_any(std::string_view text, const std::string_view (&phrases)[N]) {
  for (std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// The options that drop everything but the subtitle stream and the file's own records.
void add_subtitle_only(std::vector<std::string>& args) {
  for (const char* arg : {"-vn", "-an", "-map_chapters", "-1", "-map_metadata", "-1"}) args.emplace_back(arg);
}

}  // namespace

std::string ffmpeg_stream_map(std::int32_t track_index) { return fmt::format("0:{}", track_index); }

// Order matters to FFmpeg: options apply to the next file named, so the probing and error options
// must stand before "-i", and the mapping, codec and drop options between the input and the output
// path.
std::vector<std::string> ffmpeg_subtitle_copy_args(std::string_view video, std::string_view stream_map,
                                                   std::string_view output, std::string_view probe_size,
                                                   bool error_tolerant) {
  std::vector<std::string> args = {"-nostdin",       "-hide_banner",          "-loglevel",  "warning",
                                   "-analyzeduration", std::string(probe_size), "-probesize", std::string(probe_size)};
  if (error_tolerant) {
    for (const char* arg : {"-err_detect", "ignore_err", "-fflags", "+discardcorrupt"}) args.emplace_back(arg);
  }
  for (std::string_view arg : {std::string_view("-i"), video, std::string_view("-map"), stream_map,
                               std::string_view("-c:s"), std::string_view("copy")})
    args.emplace_back(arg);
  add_subtitle_only(args);
  args.emplace_back("-y");
  args.emplace_back(output);
  return args;
}

std::vector<std::string> ffmpeg_subtitle_convert_args(std::string_view video, std::string_view stream_map,
                                                      std::string_view output, std::string_view codec_argument) {
  std::vector<std::string> args = {"-y", "-nostdin", "-hide_banner", "-loglevel", "warning", "-i", std::string(video),
                                   "-map", std::string(stream_map), "-c:s", std::string(codec_argument)};
  // Only a copy run drops the other streams, chapters and metadata explicitly; a run that converts
  // to "srt" goes without these options.
  if (codec_argument == "copy") add_subtitle_only(args);
  args.emplace_back(output);
  return args;
}

// The returned path can differ from the requested one, so later steps must use plan.output. An
// image track asked for as "movie.srt" is planned as "movie.sup", while a text track to be
// converted keeps its path.
SubtitleOutputPlan plan_subtitle_output(const std::optional<std::string>& codec, std::string_view output_path) {
  if (codec) {
    switch (classify_subtitle_codec(*codec)) {
      case SubtitleCodecKind::Image:
        return {path_with_extension(output_path, "sup"), "copy"};
      case SubtitleCodecKind::TextToSrt:
        return {std::string(output_path), "srt"};
      case SubtitleCodecKind::TextCopy:
        // Leaves the switch, not the function, so that the ASS/SSA test below still runs.
        break;
    }
    // Both codecs get the "ass" extension; other copied text codecs keep the requested path, as
    // does an unknown codec.
    if (*codec == "ass" || *codec == "ssa") return {path_with_extension(output_path, "ass"), "copy"};
  }
  return {std::string(output_path), "copy"};
}

// The image case is tested first and tolerates errors in the input. It and the unknown-codec case
// always copy, so plan.codec_argument has an effect only for a known codec that isn't image-based.
std::vector<std::string> ffmpeg_first_run_args(std::string_view video, std::int32_t track_index,
                                               const std::optional<std::string>& codec,
                                               const SubtitleOutputPlan& plan) {
  std::string map = ffmpeg_stream_map(track_index);
  if (codec && is_image_codec(*codec)) return ffmpeg_subtitle_copy_args(video, map, plan.output, kProbeSizeImage, true);
  if (!codec) return ffmpeg_subtitle_copy_args(video, map, plan.output, kProbeSizeUnknownCodec, false);
  return ffmpeg_subtitle_convert_args(video, map, plan.output, plan.codec_argument);
}

std::optional<FfmpegRetry> ffmpeg_retry_for(std::string_view error_output) {
  std::string lower = to_lower_ascii(error_output);
  // ASS is tested before the image phrases, so an output that mentions both "codec: ass" and
  // "pgssub" gets the ASS retry.
  if (contains_any(lower, kAssHints)) return kAssRetry;
  if (contains_any(lower, kImageHints)) return kImageRetry;
  return std::nullopt;
}

// Pass the error text unlowered, because lowered text would match none of these phrases.
bool is_ffmpeg_mux_error(std::string_view error_text) { return contains_any(error_text, kMuxErrors); }

}  // namespace quillora
