// The subtitle readers and format detection: a byte choosing the file name, then the file's
// bytes. The text is parsed as the parse command does (detection, decoding, the reader of the
// detected format); ASS, SSA and MicroDVD files also go through the conversion to SRT.
#include <fstream>
#include <iterator>

#include "core/text.h"
#include "fuzz_support.h"
#include "subtitle_formats.h"
#include "subtitle_formats/reader.h"

using namespace quillora;

namespace {

constexpr const char* kNames[] = {"a.srt", "a.vtt", "a.ass", "a.ssa", "a.sub", "a.txt", "a"};

void convert_as_file(const std::string& name, std::string_view bytes) {
  fuzz::ScratchRun run;
  std::filesystem::path input = run.folder() / name;
  std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::path output = run.folder() / "out.srt";
  ConvertResult result = convert_text_subtitle_file(input.string(), output.string());
  if (result.success) {
    std::ifstream in(output, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)read_srt_text(written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % std::size(kNames)];
  std::string bytes(fuzz::as_text(data + 1, size - 1));

  detect_subtitle_format(name, std::string_view(bytes));
  ParseResult parsed = parse_subtitle_content_native(bytes, name);
  if (parsed.success) {
    for (const SubtitleBlock& block : parsed.subtitles) {
      if (!is_valid_utf8(block.text)) fuzz::broken("a parsed block's text is not UTF-8");
    }
    // The SRT the program writes from it is read again, as the clean-up engine would.
    (void)read_srt_text(export_to_srt_native(parsed.subtitles));
  }
  auto document = subtitle::parse_subtitle_bytes(bytes, subtitle::path_extension(name));
  if (document) {
    for (const subtitle::SubtitleEvent& event : document->events) subtitle::ass_text_to_srt(event.text);
  }
  if (name.ends_with(".ass") || name.ends_with(".ssa") || name.ends_with(".sub")) convert_as_file(name, bytes);
  return 0;
}
