// convert_subtitle_file: image subtitles go to OCR, text formats to subtitle_formats' conversions.
#include <filesystem>

#include "core/text.h"
#include "subtitle_ocr.h"
#include "subtitle_ocr/image_convert.h"
#include "utils.h"

namespace quillora {
namespace {

// The path with its last four characters (".sub" in any case) replaced by ".idx".
std::string sibling_idx(const std::string& sub_path) { return sub_path.substr(0, sub_path.size() - 4) + ".idx"; }

bool has_sibling_idx(const std::string& sub_path) {
  std::error_code error;
  return std::filesystem::exists(sibling_idx(sub_path), error);
}

}  // namespace

ConvertResult convert_subtitle_file(const OcrConversion& ocr, const std::string& input_path,
                                    const std::string& output_path) {
  if (auto refused = refuse_output_onto_input(output_path, {input_path}); !refused)
    return {false, output_path, refused.error(), 0};
  const std::string lower = to_lower_ascii(input_path);
  if (lower.ends_with(".sup")) return subtitle::convert_pgs_file(ocr, input_path, output_path);
  if (lower.ends_with(".idx")) return subtitle::convert_vobsub_file(ocr, input_path, output_path);
  if (lower.ends_with(".sub") && has_sibling_idx(input_path))
    return subtitle::convert_vobsub_file(ocr, sibling_idx(input_path), output_path);
  return convert_text_subtitle_file(input_path, output_path);
}

}  // namespace quillora
