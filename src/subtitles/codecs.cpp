// Subtitle codecs as tables: the families, the classification, the file extensions, the
// container codec ids, the sample formats and the Matroska reader's output plans.
#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "subtitle_formats.h"
#include "subtitles.h"

namespace quillora {
namespace {

// Answers questions about subtitle codecs by looking names up in small constant tables. Most
// lookups lower-case their input and scan the rows in order, so table keys must be written in
// lower case or they can never match. Unlisted names are handled differently by each function:
// classification falls back to text copy, the file extension to ".sub", and the id, plan and
// format lookups return none. The output plan builds on the PGS and VobSub family tests, and the
// sample lookup on the subtitle parser.
constexpr std::array<std::string_view, 3> kPgsCodecs = {"pgs", "pgssub", "hdmv_pgs_subtitle"};
constexpr std::array<std::string_view, 3> kVobSubCodecs = {"dvdsub", "vobsub", "dvd_subtitle"};
// Holds the PGS and VobSub names as well as XSUB and DVB. The same nine names are marked Image in
// kCodecKinds, so a new image codec has to be added to both tables.
constexpr std::array<std::string_view, 9> kImageCodecs = {
    "pgs", "xsub", "dvdsub", "pgssub", "vobsub", "dvbsub", "dvd_subtitle", "dvb_subtitle", "hdmv_pgs_subtitle"};

struct CodecKindRow {
  std::string_view codec;
  SubtitleCodecKind kind;
};
// Each name appears once, so the order of the rows does not affect the result of the scan.
constexpr CodecKindRow kCodecKinds[] = {
    {"srt", SubtitleCodecKind::TextCopy},
    {"ass", SubtitleCodecKind::TextCopy},
    {"ssa", SubtitleCodecKind::TextCopy},
    {"pjs", SubtitleCodecKind::TextCopy},
    {"stl", SubtitleCodecKind::TextCopy},
    {"sami", SubtitleCodecKind::TextCopy},
    {"mpl2", SubtitleCodecKind::TextCopy},
    {"ttml", SubtitleCodecKind::TextCopy},
    {"subrip", SubtitleCodecKind::TextCopy},
    {"jacosub", SubtitleCodecKind::TextCopy},
    {"microdvd", SubtitleCodecKind::TextCopy},
    {"realtext", SubtitleCodecKind::TextCopy},
    {"subviewer", SubtitleCodecKind::TextCopy},
    {"subviewer1", SubtitleCodecKind::TextCopy},
    {"vtt", SubtitleCodecKind::TextToSrt},
    {"webvtt", SubtitleCodecKind::TextToSrt},
    {"cc_dec", SubtitleCodecKind::TextToSrt},
    {"eia_608", SubtitleCodecKind::TextToSrt},
    {"eia_708", SubtitleCodecKind::TextToSrt},
    {"mov_text", SubtitleCodecKind::TextToSrt},
    {"dvb_teletext", SubtitleCodecKind::TextToSrt},
    {"pgs", SubtitleCodecKind::Image},
    {"xsub", SubtitleCodecKind::Image},
    {"pgssub", SubtitleCodecKind::Image},
    {"dvdsub", SubtitleCodecKind::Image},
    {"vobsub", SubtitleCodecKind::Image},
    {"dvbsub", SubtitleCodecKind::Image},
    {"dvd_subtitle", SubtitleCodecKind::Image},
    {"dvb_subtitle", SubtitleCodecKind::Image},
    {"hdmv_pgs_subtitle", SubtitleCodecKind::Image},
};

struct ExtensionRow {
  std::string_view codec;
  std::string_view extension;
};
// The extensions carry their dot here, while path_with_extension also accepts a bare word such as
// "sub". SSA shares ".ass" with ASS.
constexpr ExtensionRow kExtensions[] = {
    {"pgs", ".sup"}, {"pgssub", ".sup"}, {"hdmv_pgs_subtitle", ".sup"}, {"srt", ".srt"},    {"subrip", ".srt"},
    {"ass", ".ass"}, {"ssa", ".ass"},    {"webvtt", ".vtt"},
};
// Covers every codec without a row above, so "dvd_subtitle" and "microdvd" both end up with
// ".sub".
constexpr std::string_view kOtherExtension = ".sub";

struct CodecIdRow {
  std::string_view codec_id;
  std::string_view codec;
};
// Several ids may lead to one codec: "vobsub" and "dvd_subtitle" both give "dvd_subtitle", and
// "ssa" gives "ass".
constexpr CodecIdRow kCodecIds[] = {
    {"s_text/utf8", "subrip"}, {"ass", "ass"},          {"ssa", "ass"},
    {"vtt", "webvtt"},         {"pgs", "hdmv_pgs_subtitle"}, {"vobsub", "dvd_subtitle"},
    {"dvd_subtitle", "dvd_subtitle"},
};

// The reader's formats by their format word, as extraction names them.
struct SampleFormatRow {
  std::string_view format_word;
  std::string_view name;
};
constexpr SampleFormatRow kSampleFormats[] = {
    {"ass", "ass"}, {"ssa", "ssa"}, {"srt", "subrip"}, {"vtt", "webvtt"}, {"sub", "microdvd"},
};

// Compares exactly, so callers lower-case the codec first; an empty codec is in none of the
// tables.
bool in(std::span<const std::string_view> codecs, std::string_view codec) {
  return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

}  // namespace

bool is_pgs_codec(std::string_view codec) { return in(kPgsCodecs, to_lower_ascii(codec)); }
bool is_vobsub_codec(std::string_view codec) { return in(kVobSubCodecs, to_lower_ascii(codec)); }
bool is_image_codec(std::string_view codec) { return in(kImageCodecs, to_lower_ascii(codec)); }

SubtitleCodecKind classify_subtitle_codec(std::string_view codec) {
  std::string lower = to_lower_ascii(codec);
  for (const CodecKindRow& row : kCodecKinds) {
    if (row.codec == lower) return row.kind;
  }
  // An unknown codec is logged in its original spelling and still gets an answer, so callers have
  // no failure to handle.
  logf("classify_subtitle_codec", "Unknown codec '{}', assuming text copy", codec);
  return SubtitleCodecKind::TextCopy;
}

std::string_view subtitle_file_extension(std::string_view codec) {
  std::string lower = to_lower_ascii(codec);
  for (const ExtensionRow& row : kExtensions) {
    if (row.codec == lower) return row.extension;
  }
  return kOtherExtension;
}

// Matching ignores case: "S_TEXT/UTF8" becomes "s_text/utf8" and returns "subrip". An unlisted id
// returns none rather than the id itself.
std::optional<std::string> normalize_codec_id(std::string_view codec_id) {
  std::string lower = to_lower_ascii(codec_id);
  for (const CodecIdRow& row : kCodecIds) {
    if (row.codec_id == lower) return std::string(row.codec);
  }
  return std::nullopt;
}

// None means the codec has no plan here and the caller must take another road. The PGS and VobSub
// tests ignore case, while the text codecs below must already be in lower case.
std::optional<MkvextractOutputPlan> mkvextract_output_plan(std::string_view codec, std::string_view output_path) {
  if (is_pgs_codec(codec)) return MkvextractOutputPlan{MkvextractOutputKind::Pgs, std::string(output_path)};
  if (is_vobsub_codec(codec))
    return MkvextractOutputPlan{MkvextractOutputKind::VobSub, path_with_extension(output_path, "sub")};
  if (codec == "srt" || codec == "subrip")
    return MkvextractOutputPlan{MkvextractOutputKind::SubRip, std::string(output_path)};
  if (codec == "ass") return MkvextractOutputPlan{MkvextractOutputKind::Ass, std::string(output_path)};
  return std::nullopt;
}

std::string path_with_extension(std::string_view path, std::string_view extension) {
  std::filesystem::path replaced{std::string(path)};
  // Replaces only the last extension and adds the dot if it is missing: "a.en.srt" with "sub"
  // gives "a.en.sub". A path without an extension gains one.
  replaced.replace_extension(std::string(extension));
  return lossy_utf8(replaced.native());
}

// Names the format from the file's content as the parser sees it, not from its extension. A sample
// that fails to parse, or whose format word has no row, gives none.
std::optional<std::string> detected_format_name(const std::filesystem::path& sample) {
  ParseResult parsed = parse_subtitle_native(sample.string());
  if (!parsed.success) return std::nullopt;
  std::string_view word = format_word(parsed.format);
  for (const SampleFormatRow& row : kSampleFormats) {
    if (row.format_word == word) return std::string(row.name);
  }
  return std::nullopt;
}

}  // namespace quillora
