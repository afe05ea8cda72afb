#pragma once
// The image-subtitle branches of convert_subtitle_file: PGS (".sup") and VobSub (".idx" with its
// ".sub") to SRT through OCR.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "subtitle_ocr.h"

namespace quillora::subtitle {

// Everything from the provider label to the written SRT file, for one conversion: answers the
// number of entries written, or the failure text. `input_path` keys every progress event.
struct OcrTaskInput {
  const OcrConversion* conversion = nullptr;
  OcrModelPaths models;
  std::string input_path;
  std::string output_path;
};
Result<std::uint64_t> ocr_pgs_task(const OcrTaskInput& input);

Result<std::uint64_t> ocr_vobsub_task(const OcrTaskInput& input);

// A repaired copy of a VobSub index: a private folder made for one conversion holding
// "{stem}_fix_{pid}.idx" and, when the pair has one, "{stem}_fix_{pid}.sub" (a hard link to the
// ".sub", else a symbolic link, else a copy). The folder is removed when this is dropped.
class RepairedVobSub {
 public:
  RepairedVobSub(std::filesystem::path folder, std::filesystem::path idx, std::optional<std::filesystem::path> sub);
  RepairedVobSub(RepairedVobSub&& other) noexcept;
  RepairedVobSub& operator=(RepairedVobSub&&) = delete;
  ~RepairedVobSub();

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& idx() const { return idx_; }
  const std::optional<std::filesystem::path>& sub() const { return sub_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path idx_;
  std::optional<std::filesystem::path> sub_;
};

// Nothing when the index needs no repair or cannot be repaired (then it is read as it is);
// otherwise the copy in a new folder under `scratch` with ", " after every comma that was
// followed by another character, the lines joined with "\n" and no line end after the last.
std::optional<RepairedVobSub> prepare_vobsub_pair(const std::filesystem::path& idx_path,
                                                  const std::filesystem::path& scratch);

ConvertResult convert_vobsub_file(const OcrConversion& conversion, const std::string& idx_path,
                                  const std::string& output_path);

ConvertResult convert_pgs_file(const OcrConversion& conversion, const std::string& input_path,
                               const std::string& output_path);

}  // namespace quillora::subtitle
